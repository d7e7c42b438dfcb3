#include "lib/capture/palette_quantizer.h"

#include <algorithm>
#include <limits>

namespace qorvel {
namespace {

std::uint32_t bin_key(const std::uint8_t* px) {
  return (std::uint32_t{px[0]} >> 3) << 10 | (std::uint32_t{px[1]} >> 3) << 5 |
         (std::uint32_t{px[2]} >> 3);
}

using Bin = ColourHistogram::Bin;

double mean(const Bin& bin, std::size_t c) { return static_cast<double>(bin.sums[c]) / bin.count; }

// A box of bins; `begin`/`end` index the working copy of the bin list.
struct Box {
  std::size_t begin = 0, end = 0;
  double error = 0;      // the pixels' squared distance to the box's mean, summed
  std::size_t axis = 0;  // the channel with the largest spread
};

void measure(Box& box, std::span<const Bin> bins) {
  std::array<double, 3> sum{};
  std::array<double, 3> sum_sq{};
  double count = 0;
  for (std::size_t i = box.begin; i < box.end; ++i) {
    const Bin& bin = bins[i];
    count += bin.count;
    for (std::size_t c = 0; c < 3; ++c) {
      const double m = mean(bin, c);
      sum[c] += m * bin.count;
      sum_sq[c] += m * m * bin.count;
    }
  }
  box.error = 0;
  double widest = -1;
  for (std::size_t c = 0; c < 3; ++c) {
    const double spread = sum_sq[c] - sum[c] * sum[c] / count;
    box.error += spread;
    if (spread > widest) {
      widest = spread;
      box.axis = c;
    }
  }
}

Rgb box_mean(const Box& box, std::span<const Bin> bins) {
  std::array<std::uint64_t, 3> sum{};
  std::uint64_t count = 0;
  for (std::size_t i = box.begin; i < box.end; ++i) {
    count += bins[i].count;
    for (std::size_t c = 0; c < 3; ++c) {
      sum[c] += bins[i].sums[c];
    }
  }
  auto channel = [&](std::size_t c) {
    return static_cast<std::uint8_t>((sum[c] + count / 2) / count);
  };
  return {channel(0), channel(1), channel(2)};
}

double distance(const Rgb& a, double r, double g, double b) {
  const double dr = a.r - r;
  const double dg = a.g - g;
  const double db = a.b - b;
  return dr * dr + dg * dg + db * db;
}

}  // namespace

ColourHistogram::ColourHistogram(std::span<const std::uint8_t> rgba) {
  std::vector<Bin> all(kBins);
  for (std::size_t i = 0; i + 4 <= rgba.size(); i += 4) {
    Bin& bin = all[bin_key(&rgba[i])];
    ++bin.count;
    bin.sums[0] += rgba[i];
    bin.sums[1] += rgba[i + 1];
    bin.sums[2] += rgba[i + 2];
  }
  for (std::uint32_t key = 0; key < kBins; ++key) {
    if (all[key].count > 0) {
      all[key].key = key;
      bins_.push_back(all[key]);
    }
  }
}

std::vector<Rgb> ColourHistogram::palette(std::size_t max_colours) const {
  std::vector<Bin> bins = bins_;
  std::vector<Box> boxes;
  if (bins.empty()) {
    return {};
  }
  boxes.push_back({0, bins.size()});
  measure(boxes.back(), bins);
  // Split the box whose pixels are furthest from its mean, at the median pixel of its widest
  // channel, until there are enough boxes or none can be split.
  while (boxes.size() < max_colours) {
    Box* worst = nullptr;
    for (Box& box : boxes) {
      if (box.end - box.begin > 1 && box.error > 0 &&
          (worst == nullptr || box.error > worst->error)) {
        worst = &box;
      }
    }
    if (worst == nullptr) {
      break;
    }
    const std::size_t axis = worst->axis;
    const auto first = bins.begin() + static_cast<std::ptrdiff_t>(worst->begin);
    const auto last = bins.begin() + static_cast<std::ptrdiff_t>(worst->end);
    std::sort(first, last, [axis](const Bin& a, const Bin& b) {
      return a.sums[axis] * b.count < b.sums[axis] * a.count;  // by mean, without dividing
    });
    std::uint64_t total = 0;
    for (auto it = first; it != last; ++it) {
      total += it->count;
    }
    std::uint64_t below = 0;
    std::size_t cut = worst->begin;
    // At least one bin on each side.
    while (cut + 1 < worst->end && (below + bins[cut].count) * 2 <= total) {
      below += bins[cut++].count;
    }
    if (cut == worst->begin) {
      ++cut;
    }
    Box upper{cut, worst->end};
    worst->end = cut;
    measure(*worst, bins);
    measure(upper, bins);
    boxes.push_back(upper);
  }
  std::vector<Rgb> colours;
  colours.reserve(boxes.size());
  for (const Box& box : boxes) {
    colours.push_back(box_mean(box, bins));
  }
  return colours;
}

std::vector<std::uint8_t> ColourHistogram::map(std::span<const std::uint8_t> rgba,
                                               std::span<const Rgb> palette) const {
  std::vector<std::uint8_t> lut(kBins);
  for (const Bin& bin : bins_) {
    const double r = mean(bin, 0);
    const double g = mean(bin, 1);
    const double b = mean(bin, 2);
    double best = std::numeric_limits<double>::max();
    for (std::size_t i = 0; i < palette.size(); ++i) {
      const double d = distance(palette[i], r, g, b);
      if (d < best) {
        best = d;
        lut[bin.key] = static_cast<std::uint8_t>(i);
      }
    }
  }
  std::vector<std::uint8_t> indices(rgba.size() / 4);
  for (std::size_t i = 0; i < indices.size(); ++i) {
    indices[i] = lut[bin_key(&rgba[i * 4])];
  }
  return indices;
}

}  // namespace qorvel
