#pragma once
// The whole desktop as one picture: where each display goes in the rectangle that bounds
// them all, and the pictures put together there. Shared by every backend: they differ only
// in how one display is read.

#include <cstdint>
#include <span>
#include <vector>

#include "lib/platform/display_capture.h"
#include "lib/result.h"

namespace qorvel {

struct DisplayPlace {
  std::uint32_t x = 0, y = 0;           // top-left corner in the desktop picture
  std::uint32_t width = 0, height = 0;  // device pixels
  bool operator==(const DisplayPlace&) const = default;
};

struct DesktopLayout {
  std::int32_t left = 0, top = 0;       // the bounding rectangle's corner, system coordinates
  std::uint32_t width = 0, height = 0;  // the bounding rectangle, device pixels
  std::vector<DisplayPlace> places;     // one per display, in the listing's order
};

// Displays at their system coordinates (origins may be negative) with their device sizes.
// Fails for an empty list, a display without area, or a desktop too large for one picture.
Result<DesktopLayout> lay_out_desktop(std::span<const DisplayEntry> displays);

// A desktop picture of the layout's size built in `memory` (reused when large enough): the
// areas no display covers are opaque black, the displays' places are left for place_display.
CapturedPicture blank_desktop(const DesktopLayout& layout, std::vector<std::uint8_t> memory);

// Copies `display` to `place` in `desktop`. A picture of another size than the place is
// clipped to it, and the part of the place it does not cover is black. A display with alpha
// makes the desktop's fourth byte alpha too.
void place_display(CapturedPicture& desktop, const DisplayPlace& place,
                   const CapturedPicture& display);

}  // namespace qorvel
