// SystemCodec on glibc's iconv.

#include <iconv.h>

#include <array>
#include <cstdint>
#include <string>

#include "lib/text/system_codec.h"

namespace qorvel::text {

struct SystemCodec::Converter {
  iconv_t cd;
};

namespace {

const auto kNoConverter = reinterpret_cast<iconv_t>(-1);  // NOLINT: iconv's failure value

// The single code point of `utf8`, or 0 when it holds none or several.
char32_t only_code_point(const char* utf8, std::size_t size) {
  const auto lead = size == 0 ? 0U : static_cast<std::uint8_t>(utf8[0]);
  const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  if (size == 0 || size != length) {
    return 0;
  }
  char32_t cp = length == 1 ? lead : lead & (0x7FU >> length);
  for (std::size_t k = 1; k < length; ++k) {
    cp = (cp << 6) | (static_cast<std::uint8_t>(utf8[k]) & 0x3FU);
  }
  return cp;
}

}  // namespace

SystemCodec::SystemCodec(std::string_view name)
    : converter_(new Converter{iconv_open("UTF-8", std::string(name).c_str())}) {}

SystemCodec::~SystemCodec() {
  if (ok()) {
    iconv_close(converter_->cd);
  }
}

bool SystemCodec::ok() const { return converter_->cd != kNoConverter; }

char32_t SystemCodec::code_point(std::string_view bytes) {
  if (!ok()) {
    return 0;
  }
  iconv(converter_->cd, nullptr, nullptr, nullptr, nullptr);  // back to the initial state
  std::array<char, 32> out{};
  char* in = const_cast<char*>(bytes.data());  // NOLINT: iconv's API is not const-correct
  std::size_t in_left = bytes.size();
  char* dst = out.data();
  std::size_t dst_left = out.size();
  if (iconv(converter_->cd, &in, &in_left, &dst, &dst_left) == static_cast<std::size_t>(-1) ||
      in_left != 0 ||
      iconv(converter_->cd, nullptr, nullptr, &dst, &dst_left) == static_cast<std::size_t>(-1)) {
    return 0;
  }
  return only_code_point(out.data(), out.size() - dst_left);
}

}  // namespace qorvel::text
