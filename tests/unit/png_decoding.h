#pragma once
// Test helpers: base64 and PNG decoding by independent means (libpng, a plain base64 loop),
// so a fault of the host's encoders shows up as a decode error or a mismatch.

#include <png.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace qorvel::png_test {

inline constexpr std::string_view kPngDataUrlPrefix = "data:image/png;base64,";

inline std::vector<std::uint8_t> decode_base64(std::string_view text) {
  std::vector<std::uint8_t> out;
  std::uint32_t bits = 0;
  int count = 0;
  for (const char c : text) {
    if (c == '=') break;
    const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const char* at = std::strchr(alphabet, c);
    if (at == nullptr || c == '\0') throw std::runtime_error("not base64");
    bits = (bits << 6) | static_cast<std::uint32_t>(at - alphabet);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out.push_back(static_cast<std::uint8_t>(bits >> count));
    }
  }
  return out;
}

struct Decoded {
  std::uint32_t width = 0, height = 0;
  int bit_depth = -1, colour_type = -1;
  std::size_t palette_size = 0;  // PLTE entries, for colour type 3
  std::vector<std::uint8_t> rgba;
};

inline std::uint32_t read_u32(const std::vector<std::uint8_t>& file, std::size_t at) {
  return std::uint32_t{file.at(at)} << 24 | std::uint32_t{file.at(at + 1)} << 16 |
         std::uint32_t{file.at(at + 2)} << 8 | file.at(at + 3);
}

// libpng, not our writer's inverse: any PNG fault shows up as a decode error or a mismatch.
inline Decoded decode_png(const std::vector<std::uint8_t>& file) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_memory(&image, file.data(), file.size()) == 0) {
    throw std::runtime_error(image.message);
  }
  Decoded out;
  out.width = image.width;
  out.height = image.height;
  out.bit_depth = file.size() > 24 ? file[24] : -1;
  out.colour_type = file.size() > 25 ? file[25] : -1;
  // Chunks after IHDR: length, type, data, CRC.
  for (std::size_t at = 33; at + 8 <= file.size();) {
    const std::uint32_t length = read_u32(file, at);
    if (std::memcmp(&file[at + 4], "PLTE", 4) == 0) out.palette_size = length / 3;
    at += 12 + std::size_t{length};
  }
  image.format = PNG_FORMAT_RGBA;
  out.rgba.resize(PNG_IMAGE_SIZE(image));
  if (png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr) == 0) {
    throw std::runtime_error(image.message);
  }
  return out;
}

inline Decoded decode_data_url(std::string_view url) {
  if (!url.starts_with(kPngDataUrlPrefix)) throw std::runtime_error("not a PNG data URL");
  return decode_png(decode_base64(url.substr(kPngDataUrlPrefix.size())));
}

}  // namespace qorvel::png_test
