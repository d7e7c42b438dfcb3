#include "lib/capture/png_writer.h"

#include "lib/capture/png_chunks.h"
#include "lib/capture/png_row_filters.h"
#include "lib/helper_thread.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

namespace qorvel {
namespace {

// Memory kept by the thread between pictures. On this kind of machine the first touch of a
// fresh page costs more than filtering or copying it, and pictures come every few seconds.
class Scratch {
 public:
  std::uint8_t* get(std::size_t size) {
    if (size > size_) {
      data_ = std::make_unique_for_overwrite<std::uint8_t[]>(size);
      size_ = size;
    }
    return data_.get();
  }

 private:
  std::unique_ptr<std::uint8_t[]> data_;
  std::size_t size_ = 0;
};

// Pictures at least this large are compressed in two parts on two threads.
constexpr std::size_t kSplitMinBytes = std::size_t{512} * 1024;

// Room for zlib's raw deflate of `size` bytes plus the empty stored block of a sync flush.
// zlib's compressBound formula, computed in size_t: its uLong is 32 bits on Windows.
std::size_t zlib_part_bound(std::size_t size) {
  return size + (size >> 12) + (size >> 14) + (size >> 25) + 13 + 64;
}

// The thread's raw deflate stream, reset rather than set up again for each picture: setting
// up allocates and first-touches a few hundred KiB.
class LeadingDeflater {
 public:
  LeadingDeflater() = default;
  LeadingDeflater(const LeadingDeflater&) = delete;
  LeadingDeflater& operator=(const LeadingDeflater&) = delete;
  ~LeadingDeflater() {
    if (ready_) {
      deflateEnd(&z_);
    }
  }

  z_stream* reset() {
    if (ready_) {
      return deflateReset(&z_) == Z_OK ? &z_ : nullptr;
    }
    ready_ = deflateInit2(&z_, 2, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) == Z_OK;
    return ready_ ? &z_ : nullptr;
  }

 private:
  z_stream z_{};
  bool ready_ = false;
};

// The first part: its rows are filtered a slice at a time, each slice deflated while still in
// cache. zlib at level 2, ended by a sync flush: the last block is not final and the data
// ends on a byte boundary, so the second part's raw deflate stream (libdeflate, which only
// writes whole streams) can follow it directly. On screen content level 2 is as fast as
// libdeflate at level 6 (photos: much faster) and compresses nearly as well; higher levels
// cost more than they save.
struct LeadingPart {
  const std::uint8_t* rgba;  // the part's input rows
  std::uint32_t width, rows;
  std::size_t channels;
  std::uint8_t* filtered;  // where its filtered rows go (may be `rgba`, for RGB)
  std::uint8_t* out;
  std::size_t capacity;
  std::size_t written = 0;  // 0 on failure
  std::uint32_t adler = 1;

  void run() {
    thread_local LeadingDeflater deflater;
    z_stream* z = deflater.reset();
    if (z == nullptr) {
      return;
    }
    constexpr std::size_t kSliceBytes = std::size_t{128} * 1024;
    constexpr std::size_t kMaxStep = std::size_t{1} << 30;  // zlib counts in 32 bits
    const std::size_t row_in = std::size_t{width} * 4;
    const std::size_t row_out = 1 + std::size_t{width} * channels;
    const auto slice_rows =
        static_cast<std::uint32_t>(std::max<std::size_t>(1, kSliceBytes / row_out));
    z->next_out = out;
    RowFilter filter(width, channels, nullptr, filtered == rgba);
    for (std::uint32_t y = 0; y < rows;) {
      const std::uint32_t n = std::min(slice_rows, rows - y);
      std::uint8_t* slice = filtered + row_out * y;
      filter.filter(rgba + row_in * y, n, slice);
      y += n;
      std::size_t left = row_out * n;
      adler = static_cast<std::uint32_t>(libdeflate_adler32(adler, slice, left));
      while (true) {
        const std::size_t step = std::min(left, kMaxStep);
        z->next_in = slice;
        z->avail_in = static_cast<uInt>(step);
        slice += step;
        left -= step;
        const bool last = left == 0 && y == rows;
        bool ok = true;
        do {
          const std::size_t room = capacity - z->total_out;
          z->avail_out = static_cast<uInt>(std::min(room, kMaxStep));
          ok = room > 0 && deflate(z, last ? Z_SYNC_FLUSH : Z_NO_FLUSH) == Z_OK;
        } while (ok && (z->avail_in > 0 || z->avail_out == 0));
        if (!ok) {
          return;
        }
        if (left == 0) {
          break;
        }
      }
    }
    written = z->total_out;
  }
};

}  // namespace

Result<PngFile> encode_png(const PngPicture& picture, int level) {
  const std::uint32_t w = picture.width;
  const std::uint32_t h = picture.height;
  if (w == 0 || h == 0) {
    return Error{"a PNG needs at least one pixel"};
  }
  if (w > png::kMaxDimension || h > png::kMaxDimension) {
    return Error{"picture too large for PNG"};
  }
  if (picture.rgba.size() / 4 / w < h) {
    return Error{"pixel buffer shorter than the picture"};
  }
  libdeflate_compressor* compressor = png::compressor_for(level);
  if (compressor == nullptr) {
    return Error{"cannot create the deflate compressor"};
  }

  // RGB rows are filtered in place unless the input is to be kept; RGBA rows are one byte per
  // row longer than the input, so they go to the thread's scratch memory. Each part's filtered
  // rows start where its input does, so the two threads filter at the same time without
  // meeting.
  const std::size_t channels = picture.has_alpha ? 4 : 3;
  const std::size_t row_size = 1 + std::size_t{w} * channels;
  const std::size_t filtered_size = row_size * h;
  const std::uint32_t rows_first = filtered_size >= kSplitMinBytes ? h / 2 : 0;
  const std::size_t size_first = row_size * rows_first;
  const std::size_t size_second = filtered_size - size_first;
  thread_local Scratch rgba_rows;
  thread_local Scratch second_part;
  std::uint8_t* const input = picture.rgba.data();
  const bool in_place = !picture.has_alpha && !picture.keep_input;
  std::uint8_t* const filtered = in_place ? input : rgba_rows.get(filtered_size);
  const std::size_t input_first = std::size_t{w} * 4 * rows_first;
  std::uint8_t* const filtered_second = in_place ? input + input_first : filtered + size_first;

  // The zlib stream: header, the first half of the rows (when split), the rest, Adler-32.
  const std::size_t bound_first = rows_first > 0 ? zlib_part_bound(size_first) : 0;
  const std::size_t bound_second = libdeflate_deflate_compress_bound(compressor, size_second);

  constexpr std::size_t kHeaderSize = png::kSignature.size() + png::kIhdrChunk;
  PngFile png{std::make_unique_for_overwrite<std::uint8_t[]>(kHeaderSize + 8 + 2 + bound_first +
                                                             bound_second + 4 + 4 + 12)};
  std::uint8_t* at = png.data.get();
  at += png::write_header(at, w, h, 8, picture.has_alpha ? 6 : 2);  // RGBA or RGB

  std::uint8_t* idat = at;
  std::uint8_t* stream = idat + 8;
  stream[0] = 0x78;  // deflate, 32 KiB window
  stream[1] = 0x9c;  // no dictionary, default level; (0x78 << 8 | 0x9c) % 31 == 0

  LeadingPart first{.rgba = input,
                    .width = w,
                    .rows = rows_first,
                    .channels = channels,
                    .filtered = filtered,
                    .out = stream + 2,
                    .capacity = bound_first};
  // The second part goes to scratch memory while the first part's size is unknown.
  std::uint8_t* second_out = rows_first > 0 ? second_part.get(bound_second) : stream + 2;
  std::size_t written_second = 0;
  std::uint32_t adler_second = 1;
  // The row above the second part is read before the first part may write over it.
  RowFilter second_filter(
      w, channels, rows_first > 0 ? input + input_first - std::size_t{w} * 4 : nullptr, in_place);
  const auto compress_second = [&] {
    second_filter.filter(input + input_first, h - rows_first, filtered_second);
    written_second = libdeflate_deflate_compress(compressor, filtered_second, size_second,
                                                 second_out, bound_second);
    adler_second = static_cast<std::uint32_t>(libdeflate_adler32(1, filtered_second, size_second));
  };
  if (rows_first > 0) {
    run_side_by_side([&first] { first.run(); }, compress_second);
  } else {
    compress_second();
  }
  const std::size_t written_first = first.written;
  const std::uint32_t adler_first = first.adler;
  if (written_second == 0 || (rows_first > 0 && written_first == 0)) {
    return Error{"deflate compression failed"};
  }
  if (rows_first > 0) {
    std::memcpy(stream + 2 + written_first, second_out, written_second);
  }
  const auto adler = rows_first > 0
                         ? static_cast<std::uint32_t>(adler32_combine(
                               adler_first, adler_second, static_cast<z_off_t>(size_second)))
                         : adler_second;
  const std::size_t stream_size = 2 + written_first + written_second + 4;
  png::put_u32(stream + stream_size - 4, adler);
  if (stream_size > png::kMaxChunkData) {
    return Error{"compressed picture too large for one chunk"};
  }
  at += png::seal_chunk(idat, "IDAT", stream_size);

  at += png::seal_chunk(at, "IEND", 0);
  png.size = static_cast<std::size_t>(at - png.data.get());
  return png;
}

}  // namespace qorvel
