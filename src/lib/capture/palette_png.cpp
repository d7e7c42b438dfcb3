#include "lib/capture/palette_png.h"

#include <cstring>
#include <vector>

#include "lib/capture/png_chunks.h"

namespace qorvel {
Result<PngFile> encode_palette_png(std::uint32_t width, std::uint32_t height,
                                   std::span<const std::uint8_t> indices,
                                   std::span<const Rgb> palette, int level) {
  if (width == 0 || height == 0) {
    return Error{"a PNG needs at least one pixel"};
  }
  if (width > png::kMaxDimension || height > png::kMaxDimension) {
    return Error{"picture too large for PNG"};
  }
  if (indices.size() / width < height) {
    return Error{"index buffer shorter than the picture"};
  }
  if (palette.empty() || palette.size() > 256) {
    return Error{"a palette needs 1 to 256 colours"};
  }
  libdeflate_compressor* const compressor = png::compressor_for(level);
  if (compressor == nullptr) {
    return Error{"cannot create the deflate compressor"};
  }

  // Scanlines: filter byte 0 (None), then the indices, two to a byte at depth 4.
  const bool nibbles = palette.size() <= 16;
  const std::size_t row_bytes = nibbles ? (std::size_t{width} + 1) / 2 : width;
  std::vector<std::uint8_t> rows((1 + row_bytes) * height);
  std::uint8_t* out = rows.data();
  for (std::uint32_t y = 0; y < height; ++y) {
    const std::uint8_t* in = indices.data() + std::size_t{y} * width;
    *out++ = 0;
    if (nibbles) {
      for (std::uint32_t x = 0; x + 1 < width; x += 2) {
        *out++ = static_cast<std::uint8_t>(in[x] << 4 | in[x + 1]);
      }
      if (width % 2 != 0) {
        *out++ = static_cast<std::uint8_t>(in[width - 1] << 4);
      }
    } else {
      std::memcpy(out, in, width);
      out += width;
    }
  }

  const std::size_t bound = libdeflate_zlib_compress_bound(compressor, rows.size());
  const std::size_t plte_size = palette.size() * 3;
  PngFile png{std::make_unique_for_overwrite<std::uint8_t[]>(
      png::kSignature.size() + png::kIhdrChunk + png::kChunkFrame * 3 + plte_size + bound)};
  std::uint8_t* at = png.data.get();
  at += png::write_header(at, width, height, nibbles ? 4 : 8, 3);
  std::uint8_t* plte = at + 8;
  for (const Rgb& c : palette) {
    *plte++ = c.r;
    *plte++ = c.g;
    *plte++ = c.b;
  }
  at += png::seal_chunk(at, "PLTE", plte_size);
  const std::size_t stream =
      libdeflate_zlib_compress(compressor, rows.data(), rows.size(), at + 8, bound);
  if (stream == 0 || stream > png::kMaxChunkData) {
    return Error{"deflate compression failed"};
  }
  at += png::seal_chunk(at, "IDAT", stream);
  at += png::seal_chunk(at, "IEND", 0);
  png.size = static_cast<std::size_t>(at - png.data.get());
  return png;
}

}  // namespace qorvel
