#include "lib/text/encoding.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "lib/text/gb18030_ranges.h"
#include "lib/text/media_type.h"
#include "lib/platform/text_codec.h"

namespace qorvel::text {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

enum class Kind { kSingleByte, kMultiByte };

// The system converter behind each legacy encoding (named as glibc's iconv names it). The
// multi-byte ones are the supersets browsers actually decode (GBK as gb18030, Shift_JIS as
// windows-31j, EUC-KR as windows-949, Big5 with HKSCS).
struct Legacy {
  std::string_view encoding;
  const char* codec_name;
  Kind kind;
};
constexpr Legacy kLegacy[] = {
    {"IBM866", "IBM866", Kind::kSingleByte},
    {"ISO-8859-2", "ISO-8859-2", Kind::kSingleByte},
    {"ISO-8859-3", "ISO-8859-3", Kind::kSingleByte},
    {"ISO-8859-4", "ISO-8859-4", Kind::kSingleByte},
    {"ISO-8859-5", "ISO-8859-5", Kind::kSingleByte},
    {"ISO-8859-6", "ISO-8859-6", Kind::kSingleByte},
    {"ISO-8859-7", "ISO-8859-7", Kind::kSingleByte},
    {"ISO-8859-8", "ISO-8859-8", Kind::kSingleByte},
    {"ISO-8859-8-I", "ISO-8859-8", Kind::kSingleByte},
    {"ISO-8859-10", "ISO-8859-10", Kind::kSingleByte},
    {"ISO-8859-13", "ISO-8859-13", Kind::kSingleByte},
    {"ISO-8859-14", "ISO-8859-14", Kind::kSingleByte},
    {"ISO-8859-15", "ISO-8859-15", Kind::kSingleByte},
    {"ISO-8859-16", "ISO-8859-16", Kind::kSingleByte},
    {"KOI8-R", "KOI8-R", Kind::kSingleByte},
    {"KOI8-U", "KOI8-U", Kind::kSingleByte},
    {"macintosh", "MACINTOSH", Kind::kSingleByte},
    {"windows-874", "CP874", Kind::kSingleByte},
    {"windows-1250", "CP1250", Kind::kSingleByte},
    {"windows-1251", "CP1251", Kind::kSingleByte},
    {"windows-1252", "CP1252", Kind::kSingleByte},
    {"windows-1253", "CP1253", Kind::kSingleByte},
    {"windows-1254", "CP1254", Kind::kSingleByte},
    {"windows-1255", "CP1255", Kind::kSingleByte},
    {"windows-1256", "CP1256", Kind::kSingleByte},
    {"windows-1257", "CP1257", Kind::kSingleByte},
    {"windows-1258", "CP1258", Kind::kSingleByte},
    {"x-mac-cyrillic", "MAC-CYRILLIC", Kind::kSingleByte},
    {"GBK", "GB18030", Kind::kMultiByte},
    {"gb18030", "GB18030", Kind::kMultiByte},
    {"Big5", "BIG5-HKSCS", Kind::kMultiByte},
    {"EUC-JP", "EUC-JP", Kind::kMultiByte},
    {"ISO-2022-JP", "CP932", Kind::kMultiByte},
    {"Shift_JIS", "CP932", Kind::kMultiByte},
    {"EUC-KR", "CP949", Kind::kMultiByte},
};

void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// One U+FFFD for each maximal invalid subpart, as the standard's UTF-8 decoder does.
std::string decode_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  char32_t cp = 0;
  int needed = 0;
  int seen = 0;
  std::uint8_t lower = 0x80;
  std::uint8_t upper = 0xBF;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto b = static_cast<std::uint8_t>(bytes[i]);
    if (needed == 0) {
      if (b <= 0x7F) {
        out.push_back(static_cast<char>(b));
      } else if (b >= 0xC2 && b <= 0xDF) {
        needed = 1;
        cp = b & 0x1Fu;
      } else if (b >= 0xE0 && b <= 0xEF) {
        if (b == 0xE0) {
          lower = 0xA0;
        }
        if (b == 0xED) {
          upper = 0x9F;
        }
        needed = 2;
        cp = b & 0x0Fu;
      } else if (b >= 0xF0 && b <= 0xF4) {
        if (b == 0xF0) {
          lower = 0x90;
        }
        if (b == 0xF4) {
          upper = 0x8F;
        }
        needed = 3;
        cp = b & 0x07u;
      } else {
        append_utf8(out, kReplacement);
      }
      continue;
    }
    if (b < lower || b > upper) {
      // The sequence broke off: replace what was seen and read this byte afresh.
      cp = 0;
      needed = seen = 0;
      lower = 0x80;
      upper = 0xBF;
      append_utf8(out, kReplacement);
      --i;
      continue;
    }
    lower = 0x80;
    upper = 0xBF;
    cp = (cp << 6) | (b & 0x3Fu);
    if (++seen == needed) {
      append_utf8(out, cp);
      cp = 0;
      needed = seen = 0;
    }
  }
  if (needed != 0) {
    append_utf8(out, kReplacement);
  }
  return out;
}

std::string decode_utf16(std::string_view bytes, bool big_endian) {
  std::string out;
  out.reserve(bytes.size());
  std::optional<char16_t> lead_surrogate;
  const std::size_t pairs = bytes.size() / 2;
  for (std::size_t i = 0; i < pairs; ++i) {
    const auto b0 = static_cast<std::uint8_t>(bytes[2 * i]);
    const auto b1 = static_cast<std::uint8_t>(bytes[(2 * i) + 1]);
    const auto unit = static_cast<char16_t>(big_endian ? (b0 << 8) | b1 : (b1 << 8) | b0);
    if (lead_surrogate) {
      const char16_t lead = *lead_surrogate;
      lead_surrogate.reset();
      if (unit >= 0xDC00 && unit <= 0xDFFF) {
        append_utf8(out, 0x10000 + ((lead - 0xD800u) << 10) + (unit - 0xDC00u));
        continue;
      }
      append_utf8(out, kReplacement);  // unpaired lead; the unit is read on its own below
    }
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      lead_surrogate = unit;
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      append_utf8(out, kReplacement);
    } else {
      append_utf8(out, unit);
    }
  }
  if (lead_surrogate || bytes.size() % 2 != 0) {
    append_utf8(out, kReplacement);
  }
  return out;
}

std::string decode_x_user_defined(std::string_view bytes) {
  std::string out;
  for (const char c : bytes) {
    const auto b = static_cast<std::uint8_t>(c);
    append_utf8(out, b < 0x80 ? char32_t{b} : char32_t{0xF780u + (b - 0x80u)});
  }
  return out;
}

// The standard's replacement decoder: one U+FFFD for any non-empty input.
std::string decode_replacement(std::string_view bytes) {
  std::string out;
  if (!bytes.empty()) {
    append_utf8(out, kReplacement);
  }
  return out;
}

struct IndexFix {
  std::string_view encoding;
  unsigned byte;
  char32_t cp;
};
constexpr IndexFix kIndexFixes[] = {
    {"KOI8-U", 0xAE, 0x045E},    {"KOI8-U", 0xBE, 0x040E},       {"macintosh", 0xC6, 0x2206},
    {"macintosh", 0xF0, 0xF8FF}, {"windows-1255", 0xCA, 0x05BA}, {"x-mac-cyrillic", 0xFF, 0x20AC},
};

using ByteTable = std::array<char32_t, 128>;  // bytes 0x80..0xFF; 0 marks an unmapped byte

// Single-byte encodings decode through a table taken from the system converter once per encoding,
// so each byte stands alone (no composition or state, as the standard's single-byte decoder has).
ByteTable build_byte_table(const Legacy& legacy, const SystemCodecs& codecs) {
  ByteTable table{};
  const std::unique_ptr<SystemCodec> codec = codecs.open(legacy.codec_name);
  if (!codec) {
    return table;
  }
  for (unsigned b = 0x80; b <= 0xFF; ++b) {
    const char32_t cp = codec->code_point(std::string(1, static_cast<char>(b)));
    if (cp != kReplacement) {
      table[b - 0x80] = cp;
    }
  }
  // The Windows code pages leave a few bytes of 0x80..0x9F undefined; browsers read those
  // as the C1 control of the same value.
  if (legacy.encoding.starts_with("windows-")) {
    for (unsigned b = 0x80; b <= 0x9F; ++b) {
      if (table[b - 0x80] == 0) {
        table[b - 0x80] = b;
      }
    }
  }
  // Where glibc's tables and the standard's indexes disagree, the standard wins.
  for (const auto& [encoding, byte, cp] : kIndexFixes) {
    if (encoding == legacy.encoding) {
      table[byte - 0x80] = cp;
    }
  }
  return table;
}

// Kept for the process: it has one system's converters.
const ByteTable& byte_table(const Legacy& legacy, const SystemCodecs& codecs) {
  static std::mutex mutex;
  static std::map<std::string_view, ByteTable> tables;
  const std::lock_guard lock(mutex);
  auto it = tables.find(legacy.encoding);
  if (it == tables.end()) {
    it = tables.emplace(legacy.encoding, build_byte_table(legacy, codecs)).first;
  }
  return it->second;
}

std::string decode_single_byte(std::string_view bytes, const ByteTable& table) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const char c : bytes) {
    const auto b = static_cast<std::uint8_t>(c);
    if (b < 0x80) {
      out.push_back(c);
    } else {
      const char32_t cp = table[b - 0x80];
      append_utf8(out, cp == 0 ? kReplacement : cp);
    }
  }
  return out;
}

// The multi-byte decoders follow the standard's state machines, which decide how many bytes
// an invalid sequence swallows; glibc is consulted only for the code point of a complete,
// well-formed sequence.
class IndexLookup {
 public:
  IndexLookup(const SystemCodecs& codecs, const char* codec_name)
      : codec_(codecs.open(codec_name)) {}
  [[nodiscard]] bool ok() const { return codec_ != nullptr; }

  // The one code point `bytes` stand for, or 0 when they stand for none.
  char32_t operator()(std::string_view bytes) {
    const char32_t cp = codec_->code_point(bytes);
    return cp == kReplacement ? 0 : cp;
  }

  char32_t operator()(std::initializer_list<unsigned> bytes) {
    std::string s;
    for (const unsigned b : bytes) {
      s.push_back(static_cast<char>(b));
    }
    return (*this)(std::string_view(s));
  }

 private:
  std::unique_ptr<SystemCodec> codec_;
};

// Pairs where glibc's tables and the standard's indexes disagree.
struct PairFix {
  unsigned lead, trail;
  char32_t cp;
};
constexpr PairFix kGb18030Fixes[] = {
    {0xA3, 0xA0, 0x3000}, {0xFE, 0x51, 0xE816}, {0xFE, 0x52, 0xE817}, {0xFE, 0x53, 0xE818},
    {0xFE, 0x6C, 0xE831}, {0xFE, 0x76, 0xE83B}, {0xFE, 0x91, 0xE855},
};
constexpr PairFix kBig5Fixes[] = {
    {0xA1, 0x45, 0x2027}, {0xA1, 0x4E, 0xFE51}, {0xA1, 0xC2, 0x00AF}, {0xA1, 0xE3, 0xFF5E},
    {0xA1, 0xF2, 0x2295}, {0xA1, 0xF3, 0x2299}, {0xA2, 0x41, 0x2215}, {0xA2, 0x42, 0xFE68},
    {0xA2, 0x44, 0xFFE5}, {0xA2, 0x46, 0xFFE0}, {0xA2, 0x47, 0xFFE1},
};

template <std::size_t N>
char32_t pair_code_point(IndexLookup& lookup, const PairFix (&fixes)[N], unsigned lead,
                         unsigned trail) {
  for (const PairFix& fix : fixes) {
    if (fix.lead == lead && fix.trail == trail) {
      return fix.cp;
    }
  }
  return lookup({lead, trail});
}

// The JIS X 0208 index is shared with Shift_JIS, whose windows-31j table in glibc matches the
// standard's; a pointer is looked up there through its Shift_JIS bytes.
char32_t jis0208(IndexLookup& windows31j, unsigned pointer) {
  const unsigned lead = pointer / 188;
  const unsigned trail = pointer % 188;
  const char32_t cp =
      windows31j({lead + (lead < 0x1F ? 0x81 : 0xC1), trail + (trail < 0x3F ? 0x40 : 0x41)});
  return (cp >= 0xE000 && cp <= 0xF8FF) ? 0 : cp;  // user-defined rows are not in the index
}

bool in(int b, int lo, int hi) { return b >= lo && b <= hi; }

constexpr int kEnd = -1;       // the end of input, fed to a decoder once
constexpr int kFinished = 99;  // returned by a step when decoding is over

// Runs a decoder step over every byte and then the end of input. A step returns how far to
// move: 1 to go on, 0 to read the byte again, negative to read earlier bytes again (the
// standard's "prepend to the queue").
template <typename Step>
std::string run_decoder(std::string_view bytes, Step step) {
  std::string out;
  out.reserve(bytes.size() * 2);
  std::ptrdiff_t i = 0;
  const auto n = static_cast<std::ptrdiff_t>(bytes.size());
  for (;;) {
    const int b = i < n ? static_cast<std::uint8_t>(bytes[static_cast<std::size_t>(i)]) : kEnd;
    const int move = step(b, out);
    if (move == kFinished) {
      break;
    }
    i += move;
  }
  return out;
}

// Common ending of a failed pair: U+FFFD, and an ASCII second byte is read again.
int pair_error(int b, std::string& out) {
  append_utf8(out, kReplacement);
  return b < 0x80 ? 0 : 1;
}

std::string decode_gb18030(std::string_view bytes, IndexLookup& lookup) {
  int first = 0;
  int second = 0;
  int third = 0;
  return run_decoder(bytes, [&](int b, std::string& out) -> int {
    if (b == kEnd) {
      if (first != 0 || second != 0 || third != 0) {
        append_utf8(out, kReplacement);
      }
      return kFinished;
    }
    if (third != 0) {
      const std::array<int, 3> seq{first, second, third};
      first = second = third = 0;
      if (!in(b, 0x30, 0x39)) {
        append_utf8(out, kReplacement);
        return -2;  // second, third and this byte are read again
      }
      // Four bytes map by ranges, the same everywhere: no system converter is asked.
      const auto pointer = static_cast<unsigned>(
          ((((seq[0] - 0x81) * 10 + (seq[1] - 0x30)) * 126 + (seq[2] - 0x81)) * 10) + (b - 0x30));
      const char32_t cp = gb18030_ranges_code_point(pointer);
      append_utf8(out, cp == 0 ? kReplacement : cp);
      return 1;
    }
    if (second != 0) {
      if (in(b, 0x81, 0xFE)) {
        third = b;
        return 1;
      }
      first = second = 0;
      append_utf8(out, kReplacement);
      return -1;  // second and this byte are read again
    }
    if (first != 0) {
      if (in(b, 0x30, 0x39)) {
        second = b;
        return 1;
      }
      const int lead = first;
      first = 0;
      char32_t cp = 0;
      if (in(b, 0x40, 0x7E) || in(b, 0x80, 0xFE)) {
        cp = pair_code_point(lookup, kGb18030Fixes, static_cast<unsigned>(lead),
                             static_cast<unsigned>(b));
      }
      if (cp == 0) {
        return pair_error(b, out);
      }
      append_utf8(out, cp);
      return 1;
    }
    if (b < 0x80) {
      out.push_back(static_cast<char>(b));
    } else if (b == 0x80) {
      append_utf8(out, 0x20AC);
    } else if (b != 0xFF) {
      first = b;
    } else {
      append_utf8(out, kReplacement);
    }
    return 1;
  });
}

std::string decode_big5(std::string_view bytes, IndexLookup& lookup) {
  int lead = 0;
  return run_decoder(bytes, [&](int b, std::string& out) -> int {
    if (b == kEnd) {
      if (lead != 0) {
        append_utf8(out, kReplacement);
      }
      return kFinished;
    }
    if (lead != 0) {
      const int l = lead;
      lead = 0;
      char32_t cp = 0;
      if (in(b, 0x40, 0x7E) || in(b, 0xA1, 0xFE)) {
        // Four pointers stand for a letter and a combining mark.
        if (l == 0x88 && (b == 0x62 || b == 0x64 || b == 0xA3 || b == 0xA5)) {
          append_utf8(out, b < 0x80 ? 0x00CA : 0x00EA);
          append_utf8(out, (b == 0x62 || b == 0xA3) ? 0x0304 : 0x030C);
          return 1;
        }
        if (l >= 0x87) {  // the index starts at lead byte 0x87
          cp = pair_code_point(lookup, kBig5Fixes, static_cast<unsigned>(l),
                               static_cast<unsigned>(b));
        }
      }
      if (cp == 0) {
        return pair_error(b, out);
      }
      append_utf8(out, cp);
      return 1;
    }
    if (b < 0x80) {
      out.push_back(static_cast<char>(b));
    } else if (in(b, 0x81, 0xFE)) {
      lead = b;
    } else {
      append_utf8(out, kReplacement);
    }
    return 1;
  });
}

std::string decode_euc_jp(std::string_view bytes, IndexLookup& lookup, IndexLookup& windows31j) {
  int lead = 0;
  bool jis0212 = false;
  return run_decoder(bytes, [&](int b, std::string& out) -> int {
    if (b == kEnd) {
      if (lead != 0) {
        append_utf8(out, kReplacement);
      }
      return kFinished;
    }
    if (lead == 0x8E && in(b, 0xA1, 0xDF)) {
      lead = 0;
      append_utf8(out, 0xFF61u - 0xA1u + static_cast<unsigned>(b));
      return 1;
    }
    if (lead == 0x8F && in(b, 0xA1, 0xFE)) {
      jis0212 = true;
      lead = b;
      return 1;
    }
    if (lead != 0) {
      const auto l = static_cast<unsigned>(lead);
      lead = 0;
      char32_t cp = 0;
      if (in(static_cast<int>(l), 0xA1, 0xFE) && in(b, 0xA1, 0xFE)) {
        cp = jis0212 ? lookup({0x8F, l, static_cast<unsigned>(b)})
                     : jis0208(windows31j, ((l - 0xA1) * 94) + static_cast<unsigned>(b) - 0xA1);
      }
      jis0212 = false;
      if (cp == 0) {
        return pair_error(b, out);
      }
      append_utf8(out, cp);
      return 1;
    }
    if (b < 0x80) {
      out.push_back(static_cast<char>(b));
    } else if (b == 0x8E || b == 0x8F || in(b, 0xA1, 0xFE)) {
      lead = b;
    } else {
      append_utf8(out, kReplacement);
    }
    return 1;
  });
}

std::string decode_shift_jis(std::string_view bytes, IndexLookup& windows31j) {
  int lead = 0;
  return run_decoder(bytes, [&](int b, std::string& out) -> int {
    if (b == kEnd) {
      if (lead != 0) {
        append_utf8(out, kReplacement);
      }
      return kFinished;
    }
    if (lead != 0) {
      const auto l = static_cast<unsigned>(lead);
      lead = 0;
      char32_t cp = 0;
      if (in(b, 0x40, 0x7E) || in(b, 0x80, 0xFC)) {
        const unsigned offset = b < 0x7F ? 0x40 : 0x41;
        const unsigned lead_offset = l < 0xA0 ? 0x81 : 0xC1;
        const unsigned pointer = ((l - lead_offset) * 188) + static_cast<unsigned>(b) - offset;
        cp = (pointer >= 8836 && pointer <= 10715) ? 0xE000 - 8836 + pointer  // user-defined
                                                   : windows31j({l, static_cast<unsigned>(b)});
      }
      if (cp == 0) {
        return pair_error(b, out);
      }
      append_utf8(out, cp);
      return 1;
    }
    if (b <= 0x80) {
      append_utf8(out, static_cast<char32_t>(b));
    } else if (in(b, 0xA1, 0xDF)) {
      append_utf8(out, 0xFF61u - 0xA1u + static_cast<unsigned>(b));
    } else if (in(b, 0x81, 0x9F) || in(b, 0xE0, 0xFC)) {
      lead = b;
    } else {
      append_utf8(out, kReplacement);
    }
    return 1;
  });
}

std::string decode_euc_kr(std::string_view bytes, IndexLookup& lookup) {
  int lead = 0;
  return run_decoder(bytes, [&](int b, std::string& out) -> int {
    if (b == kEnd) {
      if (lead != 0) {
        append_utf8(out, kReplacement);
      }
      return kFinished;
    }
    if (lead != 0) {
      const auto l = static_cast<unsigned>(lead);
      lead = 0;
      const char32_t cp = in(b, 0x41, 0xFE) ? lookup({l, static_cast<unsigned>(b)}) : 0;
      if (cp == 0) {
        return pair_error(b, out);
      }
      append_utf8(out, cp);
      return 1;
    }
    if (b < 0x80) {
      out.push_back(static_cast<char>(b));
    } else if (in(b, 0x81, 0xFE)) {
      lead = b;
    } else {
      append_utf8(out, kReplacement);
    }
    return 1;
  });
}

std::string decode_iso_2022_jp(std::string_view bytes, IndexLookup& windows31j) {
  enum class State { kAscii, kRoman, kKatakana, kLeadByte, kTrailByte, kEscapeStart, kEscape };
  State state = State::kAscii;
  State output_state = State::kAscii;
  int lead = 0;
  bool output_flag = false;
  return run_decoder(bytes, [&](int b, std::string& out) -> int {
    switch (state) {
      case State::kAscii:
      case State::kRoman:
      case State::kKatakana:
      case State::kLeadByte:
        if (b == kEnd) {
          return kFinished;
        }
        if (b == 0x1B) {
          state = State::kEscapeStart;
          return 1;
        }
        output_flag = false;
        if (state == State::kAscii && b <= 0x7F && b != 0x0E && b != 0x0F) {
          out.push_back(static_cast<char>(b));
        } else if (state == State::kRoman && b <= 0x7F && b != 0x0E && b != 0x0F) {
          append_utf8(out, b == 0x5C ? 0x00A5 : b == 0x7E ? 0x203E : static_cast<char32_t>(b));
        } else if (state == State::kKatakana && in(b, 0x21, 0x5F)) {
          append_utf8(out, 0xFF61u - 0x21u + static_cast<unsigned>(b));
        } else if (state == State::kLeadByte && in(b, 0x21, 0x7E)) {
          lead = b;
          state = State::kTrailByte;
        } else {
          append_utf8(out, kReplacement);
        }
        return 1;
      case State::kTrailByte: {
        if (b == 0x1B) {
          state = State::kEscapeStart;
          append_utf8(out, kReplacement);
          return 1;
        }
        state = State::kLeadByte;
        if (b == kEnd) {
          append_utf8(out, kReplacement);
          return 0;
        }
        char32_t cp = 0;
        if (in(b, 0x21, 0x7E)) {
          cp = jis0208(windows31j,
                       (static_cast<unsigned>(lead - 0x21) * 94) + static_cast<unsigned>(b - 0x21));
        }
        append_utf8(out, cp == 0 ? kReplacement : cp);
        return 1;
      }
      case State::kEscapeStart:
        if (b == 0x24 || b == 0x28) {
          lead = b;
          state = State::kEscape;
          return 1;
        }
        output_flag = false;
        state = output_state;
        append_utf8(out, kReplacement);
        return 0;
      case State::kEscape: {
        const int l = lead;
        lead = 0;
        std::optional<State> next;
        if (l == 0x28 && b == 0x42) {
          next = State::kAscii;
        }
        if (l == 0x28 && b == 0x4A) {
          next = State::kRoman;
        }
        if (l == 0x28 && b == 0x49) {
          next = State::kKatakana;
        }
        if (l == 0x24 && (b == 0x40 || b == 0x42)) {
          next = State::kLeadByte;
        }
        if (next) {
          state = output_state = *next;
          const bool output = output_flag;
          output_flag = true;
          if (output) {
            append_utf8(out, kReplacement);  // two escapes in a row
          }
          return 1;
        }
        output_flag = false;
        state = output_state;
        append_utf8(out, kReplacement);
        return -1;  // the escape's second byte and this one are read again
      }
    }
    return kFinished;
  });
}

}  // namespace

std::string decode(std::string_view bytes, std::string_view encoding, const SystemCodecs& codecs) {
  if (encoding == "UTF-8") {
    return decode_utf8(bytes);
  }
  if (encoding == "UTF-16LE") {
    return decode_utf16(bytes, false);
  }
  if (encoding == "UTF-16BE") {
    return decode_utf16(bytes, true);
  }
  if (encoding == "replacement") {
    return decode_replacement(bytes);
  }
  if (encoding == "x-user-defined") {
    return decode_x_user_defined(bytes);
  }
  for (const Legacy& legacy : kLegacy) {
    if (legacy.encoding != encoding) {
      continue;
    }
    if (legacy.kind == Kind::kSingleByte) {
      return decode_single_byte(bytes, byte_table(legacy, codecs));
    }
    IndexLookup lookup(codecs, legacy.codec_name);
    if (!lookup.ok()) {
      break;
    }
    if (legacy.encoding == "Big5") {
      return decode_big5(bytes, lookup);
    }
    if (legacy.encoding == "Shift_JIS") {
      return decode_shift_jis(bytes, lookup);
    }
    if (legacy.encoding == "ISO-2022-JP") {
      return decode_iso_2022_jp(bytes, lookup);
    }
    if (legacy.encoding == "EUC-JP") {
      IndexLookup windows31j(codecs, "CP932");
      return decode_euc_jp(bytes, lookup, windows31j);
    }
    if (legacy.encoding == "EUC-KR") {
      return decode_euc_kr(bytes, lookup);
    }
    return decode_gb18030(bytes, lookup);
  }
  return decode_utf8(bytes);
}

std::string decode_body(std::string_view body, std::optional<std::string_view> content_type,
                        const SystemCodecs& codecs) {
  std::string_view encoding = "UTF-8";
  if (content_type) {
    if (const auto charset = charset_of(*content_type)) {
      if (const auto named = encoding_for_label(*charset)) {
        encoding = *named;
      }
    }
  }
  if (body.starts_with("\xEF\xBB\xBF")) {
    return decode_utf8(body.substr(3));
  }
  if (body.starts_with("\xFF\xFE")) {
    return decode_utf16(body.substr(2), false);
  }
  if (body.starts_with("\xFE\xFF")) {
    return decode_utf16(body.substr(2), true);
  }
  return decode(body, encoding, codecs);
}

}  // namespace qorvel::text
