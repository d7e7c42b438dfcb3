// The legacy text converters on glibc's iconv.

#include <iconv.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/text_codec.h"

namespace qorvel::text {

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

class IconvCodec final : public SystemCodec {
 public:
  explicit IconvCodec(iconv_t cd) : cd_(cd) {}
  ~IconvCodec() override { iconv_close(cd_); }
  IconvCodec(const IconvCodec&) = delete;
  IconvCodec& operator=(const IconvCodec&) = delete;

  char32_t code_point(std::string_view bytes) override {
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);  // back to the initial state
    std::array<char, 32> out{};
    char* in = const_cast<char*>(bytes.data());  // NOLINT: iconv's API is not const-correct
    std::size_t in_left = bytes.size();
    char* dst = out.data();
    std::size_t dst_left = out.size();
    if (iconv(cd_, &in, &in_left, &dst, &dst_left) == static_cast<std::size_t>(-1) ||
        in_left != 0 ||
        iconv(cd_, nullptr, nullptr, &dst, &dst_left) == static_cast<std::size_t>(-1)) {
      return 0;
    }
    return only_code_point(out.data(), out.size() - dst_left);
  }

 private:
  iconv_t cd_;
};

class IconvCodecs final : public SystemCodecs {
 public:
  [[nodiscard]] std::unique_ptr<SystemCodec> open(std::string_view name) const override {
    const iconv_t cd = iconv_open("UTF-8", std::string(name).c_str());
    if (cd == kNoConverter) {
      return nullptr;
    }
    return std::make_unique<IconvCodec>(cd);
  }
};

}  // namespace
}  // namespace qorvel::text

namespace qorvel {

std::unique_ptr<text::SystemCodecs> create_system_codecs() {
  return std::make_unique<text::IconvCodecs>();
}

}  // namespace qorvel
