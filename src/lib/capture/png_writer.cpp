#include "lib/capture/png_writer.h"

#include <libdeflate.h>

#include <array>
#include <cstring>
#include <memory>

namespace qorvel {
namespace {

constexpr std::array<std::uint8_t, 8> kSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
constexpr std::uint32_t kMaxDimension = 0x7fffffff;  // PNG's limit for width and height
constexpr std::size_t kMaxChunkData = 0x7fffffff;
constexpr std::uint8_t kFilterSub = 1;

void put_u32(std::uint8_t* at, std::uint32_t v) {
  at[0] = static_cast<std::uint8_t>(v >> 24);
  at[1] = static_cast<std::uint8_t>(v >> 16);
  at[2] = static_cast<std::uint8_t>(v >> 8);
  at[3] = static_cast<std::uint8_t>(v);
}

// Writes length, type, `data_size` bytes already placed after the type, and the CRC.
// `chunk` points at the chunk's start; returns the chunk's total size.
std::size_t seal_chunk(std::uint8_t* chunk, const char (&type)[5], std::size_t data_size) {
  put_u32(chunk, static_cast<std::uint32_t>(data_size));
  std::memcpy(chunk + 4, type, 4);
  const auto crc = static_cast<std::uint32_t>(libdeflate_crc32(0, chunk + 4, data_size + 4));
  put_u32(chunk + 8 + data_size, crc);
  return data_size + 12;
}

// Filtered scanlines: each row is the filter byte, then every byte minus the byte of the
// pixel to its left. The RGB form drops the fourth byte on the way, which lets it write
// over its own input: output row y starts at y * (1 + 3w), never past input row y at
// y * 4w, and each pixel is read before anything is written where it lies.
template <std::size_t Channels>
void sub_filter_rows(const std::uint8_t* src, std::uint32_t width, std::uint32_t height,
                     std::uint8_t* out) {
  for (std::uint32_t y = 0; y < height; ++y) {
    std::array<std::uint8_t, Channels> pixel{};
    std::array<std::uint8_t, Channels> left{};
    std::memcpy(pixel.data(), src, Channels);
    *out++ = kFilterSub;
    for (std::uint32_t x = 0; x < width; ++x, out += Channels) {
      if (x > 0) {
        std::memcpy(pixel.data(), src, Channels);
      }
      src += 4;
      for (std::size_t c = 0; c < Channels; ++c) {
        out[c] = static_cast<std::uint8_t>(pixel[c] - left[c]);
      }
      left = pixel;
    }
  }
}

struct CompressorDeleter {
  void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};

}  // namespace

Result<PngFile> encode_png(const PngPicture& picture, int level) {
  const std::uint32_t w = picture.width;
  const std::uint32_t h = picture.height;
  if (w == 0 || h == 0) {
    return Error{"a PNG needs at least one pixel"};
  }
  if (w > kMaxDimension || h > kMaxDimension) {
    return Error{"picture too large for PNG"};
  }
  if (picture.rgba.size() / 4 / w < h) {
    return Error{"pixel buffer shorter than the picture"};
  }

  // RGB rows are filtered in place (a fresh buffer's page faults cost more than the
  // filter); RGBA rows are one byte per row longer than the input, so they get their own.
  const std::size_t channels = picture.has_alpha ? 4 : 3;
  const std::size_t filtered_size = (1 + std::size_t{w} * channels) * h;
  std::unique_ptr<std::uint8_t[]> own_rows;
  std::uint8_t* filtered = picture.rgba.data();
  if (picture.has_alpha) {
    own_rows = std::make_unique_for_overwrite<std::uint8_t[]>(filtered_size);
    filtered = own_rows.get();
    sub_filter_rows<4>(picture.rgba.data(), w, h, filtered);
  } else {
    sub_filter_rows<3>(picture.rgba.data(), w, h, filtered);
  }

  const std::unique_ptr<libdeflate_compressor, CompressorDeleter> compressor(
      libdeflate_alloc_compressor(level));
  if (!compressor) {
    return Error{"cannot create the deflate compressor"};
  }
  const std::size_t bound = libdeflate_zlib_compress_bound(compressor.get(), filtered_size);

  // Signature, IHDR, then the zlib stream compressed straight into the IDAT chunk.
  constexpr std::size_t kHeaderSize = kSignature.size() + 12 + 13;
  PngFile png{std::make_unique_for_overwrite<std::uint8_t[]>(kHeaderSize + 12 + bound + 12)};
  std::uint8_t* at = png.data.get();
  std::memcpy(at, kSignature.data(), kSignature.size());
  at += kSignature.size();

  std::uint8_t* ihdr = at + 8;
  put_u32(ihdr, w);
  put_u32(ihdr + 4, h);
  ihdr[8] = 8;                          // bit depth
  ihdr[9] = picture.has_alpha ? 6 : 2;  // colour type: RGBA or RGB
  ihdr[10] = ihdr[11] = ihdr[12] = 0;   // deflate, adaptive filtering, no interlace
  at += seal_chunk(at, "IHDR", 13);

  std::uint8_t* idat = at;
  const std::size_t compressed =
      libdeflate_zlib_compress(compressor.get(), filtered, filtered_size, idat + 8, bound);
  if (compressed == 0) {
    return Error{"deflate compression failed"};
  }
  if (compressed > kMaxChunkData) {
    return Error{"compressed picture too large for one chunk"};
  }
  at += seal_chunk(idat, "IDAT", compressed);

  at += seal_chunk(at, "IEND", 0);
  png.size = static_cast<std::size_t>(at - png.data.get());
  return png;
}

}  // namespace qorvel
