#pragma once
// PNG scanlines from RGBA rows, a filter chosen for each row: Sub or Up, whichever leaves the
// smaller sum of absolute differences on a sample of the row (the usual heuristic: flat areas
// and vertical edges favour Up, text on flat colour Sub). Paeth would make photos some 7 %
// smaller, but its rows took the compressors about 10 % longer.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qorvel {

class RowFilter {
 public:
  // `channels`: 4 (RGBA), or 3 (RGB: the fourth byte dropped). `above`: the input row just above
  // the first one filtered, or nullptr at the top of the picture; it is copied. `in_place`: the
  // scanlines go over the input rows, so each row is copied before its scanline is written.
  RowFilter(std::uint32_t width, std::size_t channels, const std::uint8_t* above, bool in_place);

  // Filters `rows` consecutive input rows (4 bytes a pixel) at `src` into scanlines at `out`
  // (a filter byte, then width * channels bytes each): elsewhere, or, in place, starting where
  // `src` does (each scanline is shorter than its input row). Rows of later calls follow on.
  void filter(const std::uint8_t* src, std::uint32_t rows, std::uint8_t* out);

 private:
  std::uint32_t width_;
  std::size_t channels_;
  bool in_place_;
  std::vector<std::uint8_t> above_, current_;  // copies: the row above, the row being filtered
  const std::uint8_t* above_row_ = nullptr;    // the unfiltered row above the next one
};

}  // namespace qorvel
