#include "lib/capture/desktop_layout.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <utility>

namespace qorvel {
namespace {

// X11 coordinates are 16-bit, and GDI's virtual screen stays far below this too: a larger
// rectangle is a wrong listing, not a desktop.
constexpr std::int64_t kMaxSide = 32767;

std::int64_t device_extent(std::int32_t from, std::int32_t to, double scale) {
  return static_cast<std::int64_t>(
      std::trunc(static_cast<double>(std::int64_t{to} - from) * scale));
}

// Opaque black over [from, to) of row y.
void fill_black(CapturedPicture& desktop, std::uint32_t y, std::uint32_t from, std::uint32_t to) {
  constexpr std::array<std::uint8_t, 4> kBlack = {0, 0, 0, 0xff};
  std::uint8_t* out = desktop.pixels.data() + std::size_t{y} * desktop.width * 4;
  for (std::uint32_t x = from; x < to; ++x) {
    std::memcpy(out + std::size_t{x} * 4, kBlack.data(), 4);
  }
}

}  // namespace

Result<DesktopLayout> lay_out_desktop(std::span<const DisplayEntry> displays) {
  if (displays.empty()) {
    return Error{"no displays to lay out"};
  }
  // Origins are system coordinates; sizes are device pixels. Both agree on X11 and on a
  // per-monitor aware Windows thread, where every display reports its scale as 1.
  std::int64_t left = std::numeric_limits<std::int64_t>::max();
  std::int64_t top = std::numeric_limits<std::int64_t>::max();
  std::int64_t right = std::numeric_limits<std::int64_t>::min();
  std::int64_t bottom = std::numeric_limits<std::int64_t>::min();
  std::vector<std::pair<std::int64_t, std::int64_t>> sizes;
  for (const DisplayEntry& d : displays) {
    const std::int64_t width = d.scale > 0 ? device_extent(d.left, d.right, d.scale) : 0;
    const std::int64_t height = d.scale > 0 ? device_extent(d.top, d.bottom, d.scale) : 0;
    if (width <= 0 || height <= 0) {
      return Error{"display " + d.device_name + " has no area"};
    }
    left = std::min<std::int64_t>(left, d.left);
    top = std::min<std::int64_t>(top, d.top);
    right = std::max(right, d.left + width);
    bottom = std::max(bottom, d.top + height);
    sizes.emplace_back(width, height);
  }
  if (right - left > kMaxSide || bottom - top > kMaxSide) {
    return Error{"the desktop spans " + std::to_string(right - left) + "x" +
                 std::to_string(bottom - top) + " pixels, more than one picture can hold"};
  }
  DesktopLayout layout{.left = static_cast<std::int32_t>(left),
                       .top = static_cast<std::int32_t>(top),
                       .width = static_cast<std::uint32_t>(right - left),
                       .height = static_cast<std::uint32_t>(bottom - top),
                       .places = {}};
  for (std::size_t i = 0; i < displays.size(); ++i) {
    layout.places.push_back({.x = static_cast<std::uint32_t>(displays[i].left - left),
                             .y = static_cast<std::uint32_t>(displays[i].top - top),
                             .width = static_cast<std::uint32_t>(sizes[i].first),
                             .height = static_cast<std::uint32_t>(sizes[i].second)});
  }
  return layout;
}

CapturedPicture blank_desktop(const DesktopLayout& layout, std::vector<std::uint8_t> memory) {
  CapturedPicture desktop{.width = layout.width,
                          .height = layout.height,
                          .pixels = std::move(memory),
                          .has_alpha = false};
  desktop.pixels.resize(std::size_t{layout.width} * layout.height * 4);
  // Only the gaps are written here: the places are filled by the displays' own pictures, and
  // writing a whole desktop twice costs a few milliseconds a picture.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> covered;  // [from, to) of one row
  for (std::uint32_t y = 0; y < layout.height; ++y) {
    covered.clear();
    for (const DisplayPlace& p : layout.places) {
      if (y >= p.y && y - p.y < p.height) {
        covered.emplace_back(p.x, p.x + p.width);
      }
    }
    std::sort(covered.begin(), covered.end());
    std::uint32_t x = 0;
    covered.emplace_back(layout.width, layout.width);
    for (const auto& [from, to] : covered) {
      if (from > x) {
        fill_black(desktop, y, x, from);
      }
      x = std::max(x, to);
    }
  }
  return desktop;
}

void place_display(CapturedPicture& desktop, const DisplayPlace& place,
                   const CapturedPicture& display) {
  if (place.x >= desktop.width || place.y >= desktop.height ||
      display.pixels.size() < std::size_t{display.width} * display.height * 4) {
    return;
  }
  const std::uint32_t place_width = std::min(place.width, desktop.width - place.x);
  const std::uint32_t place_height = std::min(place.height, desktop.height - place.y);
  const std::uint32_t width = std::min(place_width, display.width);
  const std::uint32_t height = std::min(place_height, display.height);
  for (std::uint32_t row = 0; row < place_height; ++row) {
    const std::uint32_t y = place.y + row;
    if (row < height) {
      std::memcpy(desktop.pixels.data() + (std::size_t{y} * desktop.width + place.x) * 4,
                  display.pixels.data() + std::size_t{row} * display.width * 4,
                  std::size_t{width} * 4);
      fill_black(desktop, y, place.x + width, place.x + place_width);
    } else {
      fill_black(desktop, y, place.x, place.x + place_width);
    }
  }
  desktop.has_alpha = desktop.has_alpha || display.has_alpha;
}

}  // namespace qorvel
