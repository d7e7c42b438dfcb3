// Writes a Windows icon file (.ico) from PNG pictures, in the order given: each image is
// stored as the PNG itself (32-bit RGBA), as icons of Windows Vista and later may be.
//   qorvel_make_ico OUTPUT.ico A.png [B.png ...]

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

std::uint32_t big_endian_32(const std::vector<std::uint8_t>& bytes, std::size_t at) {
  return (std::uint32_t{bytes[at]} << 24) | (std::uint32_t{bytes[at + 1]} << 16) |
         (std::uint32_t{bytes[at + 2]} << 8) | std::uint32_t{bytes[at + 3]};
}

void put_16(std::vector<std::uint8_t>& out, std::uint32_t value) {
  out.push_back(static_cast<std::uint8_t>(value & 0xff));
  out.push_back(static_cast<std::uint8_t>((value >> 8) & 0xff));
}

void put_32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  put_16(out, value & 0xffff);
  put_16(out, value >> 16);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fputs("usage: qorvel_make_ico OUTPUT.ico A.png [B.png ...]\n", stderr);
    return 2;
  }
  std::vector<std::vector<std::uint8_t>> pictures;
  for (int i = 2; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                    std::istreambuf_iterator<char>());
    // Signature, then IHDR: width, height, bit depth 8, colour type 6 (RGBA).
    static constexpr std::uint8_t kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    if (bytes.size() < 33 ||
        !std::equal(std::begin(kSignature), std::end(kSignature), bytes.begin()) ||
        bytes[24] != 8 || bytes[25] != 6) {
      std::fprintf(stderr, "%s: not an 8-bit RGBA PNG\n", argv[i]);
      return 1;
    }
    const std::uint32_t width = big_endian_32(bytes, 16);
    const std::uint32_t height = big_endian_32(bytes, 20);
    if (width == 0 || width > 256 || height == 0 || height > 256) {
      std::fprintf(stderr, "%s: icons are 1 to 256 pixels a side\n", argv[i]);
      return 1;
    }
    pictures.push_back(std::move(bytes));
  }

  std::vector<std::uint8_t> out;
  put_16(out, 0);  // reserved
  put_16(out, 1);  // icon
  put_16(out, static_cast<std::uint32_t>(pictures.size()));
  std::uint32_t offset = 6 + 16 * static_cast<std::uint32_t>(pictures.size());
  for (const auto& png : pictures) {
    // 256 is written as 0.
    out.push_back(static_cast<std::uint8_t>(big_endian_32(png, 16) & 0xff));
    out.push_back(static_cast<std::uint8_t>(big_endian_32(png, 20) & 0xff));
    out.push_back(0);  // no palette
    out.push_back(0);
    put_16(out, 1);   // planes
    put_16(out, 32);  // bits per pixel
    put_32(out, static_cast<std::uint32_t>(png.size()));
    put_32(out, offset);
    offset += static_cast<std::uint32_t>(png.size());
  }
  for (const auto& png : pictures) {
    out.insert(out.end(), png.begin(), png.end());
  }
  std::ofstream file(argv[1], std::ios::binary);
  file.write(reinterpret_cast<const char*>(
                 out.data()),  // NOLINT(cppcoreguidelines-pro-type-reinterpret-cast)
             static_cast<std::streamsize>(out.size()));
  return file ? 0 : 1;
}
