#include "lib/text/encoding.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "lib/platform/text_codec.h"
#include "lib/text/cjk_decoders.h"
#include "lib/text/media_type.h"
#include "lib/text/utf8_out.h"

namespace qorvel::text {
namespace {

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
