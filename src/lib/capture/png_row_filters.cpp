#include "lib/capture/png_row_filters.h"

#include <algorithm>
#include <array>
#include <cstring>

#if defined(__SSE2__) && (defined(__x86_64__) || defined(_M_X64))
#include <emmintrin.h>
#define QORVEL_ROW_FILTERS_SSE2 1
#endif

namespace qorvel {
namespace {

enum Filter : std::uint8_t { kSub = 1, kUp = 2 };

// |d| for a difference read as a signed byte: how far it is from zero for the compressor.
unsigned magnitude(std::uint8_t d) { return d < 128 ? d : 256U - d; }

#ifdef QORVEL_ROW_FILTERS_SSE2
// Four pixels of a row (`cur`), the same of the row above (`up`), and the current pixels'
// left neighbours (`left`).
struct Group {
  __m128i cur, up, left;
};

__m128i difference(Filter filter, const Group& g) {
  return _mm_sub_epi8(g.cur, filter == kSub ? g.left : g.up);
}

// Sum of the bytes' magnitudes, in two 64-bit lanes.
__m128i magnitudes(__m128i d) {
  const __m128i zero = _mm_setzero_si128();
  return _mm_sad_epu8(_mm_min_epu8(d, _mm_sub_epi8(zero, d)), zero);
}

// Calls `visit(group)` for each whole group of four pixels; returns the pixels visited.
template <typename Visit>
std::uint32_t for_each_group(const std::uint8_t* cur, const std::uint8_t* up, std::uint32_t width,
                             const Visit& visit) {
  __m128i carry = _mm_setzero_si128();
  std::uint32_t x = 0;
  for (; x + 4 <= width; x += 4) {
    Group g;
    g.cur = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cur + std::size_t{x} * 4));
    g.up = _mm_loadu_si128(reinterpret_cast<const __m128i*>(up + std::size_t{x} * 4));
    g.left = _mm_or_si128(_mm_slli_si128(g.cur, 4), _mm_srli_si128(carry, 12));
    visit(g);
    carry = g.cur;
  }
  return x;
}

// Every `kSampleStride`-th group of four pixels, with its own left neighbours.
constexpr std::uint32_t kSampleStride = 4;

template <typename Visit>
void for_sampled_groups(const std::uint8_t* cur, const std::uint8_t* up, std::uint32_t width,
                        const Visit& visit) {
  for (std::uint32_t x = 4; x + 4 <= width; x += 4 * kSampleStride) {
    Group g;
    const std::size_t at = std::size_t{x} * 4;
    g.cur = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cur + at));
    g.up = _mm_loadu_si128(reinterpret_cast<const __m128i*>(up + at));
    g.left = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cur + at - 4));
    visit(g);
  }
}

// Sixteen bytes of four pixels out as `Channels` bytes a pixel.
template <std::size_t Channels>
void store(std::uint8_t* out, __m128i diff) {
  if constexpr (Channels == 4) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), diff);
  } else {
    // Twelve bytes out of sixteen, packed in two general registers (SSE2 has no byte
    // shuffle): pixels 0 and 1 with red and green of 2, then blue of 2 and pixel 3.
    const auto lo = static_cast<std::uint64_t>(_mm_cvtsi128_si64(diff));
    const auto hi = static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_srli_si128(diff, 8)));
    const std::uint64_t head = (lo & 0xffffffU) | ((lo >> 8) & 0xffffff000000U) | (hi << 48);
    const auto tail = static_cast<std::uint32_t>(((hi >> 16) & 0xffU) | ((hi >> 24) & 0xffffff00U));
    std::memcpy(out, &head, 8);
    std::memcpy(out + 8, &tail, 4);
  }
}
#endif

// The filter with the smaller sum of magnitudes over a sample of the row's bytes (every
// fourth group of four pixels: a quarter of the work for nearly the same choice), the fourth
// byte included (255 everywhere in an opaque picture, so it adds nothing there). Rows too
// narrow for a sample are measured whole.
Filter choose(const std::uint8_t* cur, const std::uint8_t* up, std::uint32_t width) {
#ifdef QORVEL_ROW_FILTERS_SSE2
  if (width >= 8) {
    __m128i sub_sums = _mm_setzero_si128();
    __m128i up_sums = _mm_setzero_si128();
    for_sampled_groups(cur, up, width, [&](const Group& g) {
      sub_sums = _mm_add_epi64(sub_sums, magnitudes(difference(kSub, g)));
      up_sums = _mm_add_epi64(up_sums, magnitudes(difference(kUp, g)));
    });
    auto total = [](__m128i v) {
      return static_cast<std::uint64_t>(_mm_cvtsi128_si64(v)) +
             static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_srli_si128(v, 8)));
    };
    return total(sub_sums) <= total(up_sums) ? kSub : kUp;
  }
#endif
  std::uint64_t sub = 0;
  std::uint64_t vertical = 0;
  for (std::size_t i = 0; i < std::size_t{width} * 4; ++i) {
    sub += magnitude(static_cast<std::uint8_t>(cur[i] - (i >= 4 ? cur[i - 4] : 0)));
    vertical += magnitude(static_cast<std::uint8_t>(cur[i] - up[i]));
  }
  return sub <= vertical ? kSub : kUp;
}

template <std::size_t Channels>
void write_row(Filter filter, const std::uint8_t* cur, const std::uint8_t* up, std::uint32_t width,
               std::uint8_t* out) {
  *out++ = filter;
  std::uint32_t x = 0;
#ifdef QORVEL_ROW_FILTERS_SSE2
  x = for_each_group(cur, up, width, [&](const Group& g) {
    store<Channels>(out, difference(filter, g));
    out += 4 * Channels;
  });
#endif
  for (; x < width; ++x, out += Channels) {
    for (std::size_t c = 0; c < Channels; ++c) {
      const std::size_t i = std::size_t{x} * 4 + c;
      const std::uint8_t predicted = filter == kUp ? up[i] : x > 0 ? cur[i - 4] : 0;
      out[c] = static_cast<std::uint8_t>(cur[i] - predicted);
    }
  }
}

}  // namespace

RowFilter::RowFilter(std::uint32_t width, std::size_t channels, const std::uint8_t* above,
                     bool in_place)
    : width_(width),
      channels_(channels),
      in_place_(in_place),
      above_(std::size_t{width} * 4),
      current_(in_place ? std::size_t{width} * 4 : 0) {
  if (above != nullptr) {
    std::memcpy(above_.data(), above, above_.size());
  }
  above_row_ = above_.data();
}

void RowFilter::filter(const std::uint8_t* src, std::uint32_t rows, std::uint8_t* out) {
  const std::size_t row_in = std::size_t{width_} * 4;
  const std::size_t row_out = 1 + std::size_t{width_} * channels_;
  for (std::uint32_t y = 0; y < rows; ++y, src += row_in, out += row_out) {
    const std::uint8_t* row = src;
    if (in_place_) {  // the scanline may cover this row and the one above: work on copies
      std::memcpy(current_.data(), src, row_in);
      row = current_.data();
    }
    const Filter filter = choose(row, above_row_, width_);
    if (channels_ == 4) {
      write_row<4>(filter, row, above_row_, width_, out);
    } else {
      write_row<3>(filter, row, above_row_, width_, out);
    }
    if (in_place_) {
      std::swap(above_, current_);
      above_row_ = above_.data();
    } else {
      above_row_ = src;
    }
  }
}

}  // namespace qorvel
