#include "lib/text/cjk_decoders.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "lib/text/gb18030_ranges.h"
#include "lib/text/utf8_out.h"

namespace qorvel::text {
namespace {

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

}  // namespace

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

}  // namespace qorvel::text
