#pragma once
// Writes bytes as C++ string literals, for the generated sources of the build tools.

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <span>

namespace qorvel::tools {

// Adjacent literals, 64 bytes a line; octal escapes for anything not plainly printable
// (octal stops after three digits, so no following character can extend an escape).
inline void write_string_literal(std::ostream& out, std::span<const std::uint8_t> bytes) {
  static constexpr std::size_t kPerLine = 64;
  if (bytes.empty()) {
    out << "\"\"";
    return;
  }
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i % kPerLine == 0) out << (i == 0 ? "\"" : "\"\n    \"");
    const auto c = bytes[i];
    if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\' && c != '?') {
      out << static_cast<char>(c);
    } else {
      out << '\\' << static_cast<char>('0' + ((c >> 6) & 7))
          << static_cast<char>('0' + ((c >> 3) & 7)) << static_cast<char>('0' + (c & 7));
    }
  }
  out << '"';
}

}  // namespace qorvel::tools
