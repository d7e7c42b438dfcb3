#pragma once
// Fewer colours for a picture that must get smaller: median cut over a histogram of 5 bits a
// channel, each pixel mapped to the nearest palette colour through a lookup table over the
// same bins. No dithering, so text and flat areas stay clean.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace qorvel {

struct Rgb {
  std::uint8_t r = 0, g = 0, b = 0;
  bool operator==(const Rgb&) const = default;
};

// The colours of an RGBA picture (the fourth byte ignored), counted once and asked for
// palettes of several sizes.
class ColourHistogram {
 public:
  static constexpr std::size_t kBins = std::size_t{1} << 15;

  explicit ColourHistogram(std::span<const std::uint8_t> rgba);

  // At most `max_colours` (1-256) colours, each the mean of the pixels it stands for. Fewer
  // when the picture has fewer distinct bins.
  [[nodiscard]] std::vector<Rgb> palette(std::size_t max_colours) const;

  // Each pixel's index into `palette`: its bin's nearest palette colour.
  [[nodiscard]] std::vector<std::uint8_t> map(std::span<const std::uint8_t> rgba,
                                              std::span<const Rgb> palette) const;

  struct Bin {
    std::uint32_t key = 0;  // r5 << 10 | g5 << 5 | b5
    std::uint32_t count = 0;
    std::array<std::uint64_t, 3> sums{};  // of the exact channel values
  };

 private:
  std::vector<Bin> bins_;  // the populated ones
};

}  // namespace qorvel
