#pragma once
// The pieces of a PNG file that every writer here shares: the signature and the chunk frame
// (length, type, data, CRC-32).

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include <libdeflate.h>

namespace qorvel::png {

inline constexpr std::array<std::uint8_t, 8> kSignature = {0x89, 'P',  'N',  'G',
                                                           '\r', '\n', 0x1a, '\n'};
inline constexpr std::uint32_t kMaxDimension = 0x7fffffff;  // PNG's limit for width and height
inline constexpr std::size_t kMaxChunkData = 0x7fffffff;
// Chunk length, type and CRC around the data.
inline constexpr std::size_t kChunkFrame = 12;
inline constexpr std::size_t kIhdrChunk = kChunkFrame + 13;

inline void put_u32(std::uint8_t* at, std::uint32_t v) {
  at[0] = static_cast<std::uint8_t>(v >> 24);
  at[1] = static_cast<std::uint8_t>(v >> 16);
  at[2] = static_cast<std::uint8_t>(v >> 8);
  at[3] = static_cast<std::uint8_t>(v);
}

// Writes length, type, `data_size` bytes already placed after the type, and the CRC.
// `chunk` points at the chunk's start; returns the chunk's total size.
inline std::size_t seal_chunk(std::uint8_t* chunk, const char (&type)[5], std::size_t data_size) {
  put_u32(chunk, static_cast<std::uint32_t>(data_size));
  std::memcpy(chunk + 4, type, 4);
  const auto crc = static_cast<std::uint32_t>(libdeflate_crc32(0, chunk + 4, data_size + 4));
  put_u32(chunk + 8 + data_size, crc);
  return data_size + kChunkFrame;
}

// The signature and the IHDR chunk (deflate, adaptive filtering, no interlace); returns the
// bytes written.
inline std::size_t write_header(std::uint8_t* at, std::uint32_t width, std::uint32_t height,
                                std::uint8_t bit_depth, std::uint8_t colour_type) {
  std::memcpy(at, kSignature.data(), kSignature.size());
  std::uint8_t* ihdr = at + kSignature.size();
  put_u32(ihdr + 8, width);
  put_u32(ihdr + 12, height);
  ihdr[16] = bit_depth;
  ihdr[17] = colour_type;
  ihdr[18] = ihdr[19] = ihdr[20] = 0;
  return kSignature.size() + seal_chunk(ihdr, "IHDR", 13);
}

// The thread's compressor for `level` (0-12), kept: its tables are large, and allocating them
// for each picture pays their page faults. nullptr for another level or without memory.
inline libdeflate_compressor* compressor_for(int level) {
  struct Deleter {
    void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
  };
  thread_local std::array<std::unique_ptr<libdeflate_compressor, Deleter>, 13> cache;
  if (level < 0 || static_cast<std::size_t>(level) >= cache.size()) {
    return nullptr;
  }
  auto& compressor = cache[static_cast<std::size_t>(level)];
  if (!compressor) {
    compressor.reset(libdeflate_alloc_compressor(level));
  }
  return compressor.get();
}

}  // namespace qorvel::png
