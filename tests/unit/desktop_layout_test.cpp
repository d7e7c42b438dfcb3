// The desktop picture every backend's "all displays" capture is built from: the bounding
// rectangle, each display's place in it, and the black left between displays.

#include "lib/capture/desktop_layout.h"

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace qorvel {

// gtest prints a place as an X geometry: WIDTHxHEIGHT+X+Y.
void PrintTo(const DisplayPlace& p, std::ostream* out) {
  *out << p.width << "x" << p.height << "+" << p.x << "+" << p.y;
}

namespace {

DisplayEntry display(const char* name, std::int32_t left, std::int32_t top, std::int32_t width,
                     std::int32_t height, double scale = 1.0) {
  return {.device_name = name,
          .left = left,
          .top = top,
          .right = left + width,
          .bottom = top + height,
          .scale = scale};
}

TEST(DesktopLayout, PlacesEveryDisplayInTheBoundingRectangle) {
  struct Case {
    const char* name;
    std::vector<DisplayEntry> displays;
    std::uint32_t width, height;
    std::vector<DisplayPlace> places;
  } cases[] = {
      {"one display away from the origin",
       {display("A", 100, 50, 640, 480)},
       640,
       480,
       {{0, 0, 640, 480}}},
      {"second display left of the first, negative origin, taller",
       {display("laptop", 0, 0, 1920, 1080), display("left", -1280, -200, 1280, 1440)},
       3200,
       1440,
       {{1280, 200, 1920, 1080}, {0, 0, 1280, 1440}}},
      {"three of different sizes in a row, bottoms not aligned",
       {display("A", 0, 0, 800, 600), display("B", 800, 0, 1024, 768),
        display("C", -640, 100, 640, 480)},
       2464,
       768,
       {{640, 0, 800, 600}, {1440, 0, 1024, 768}, {0, 100, 640, 480}}},
      {"a gap between two displays",
       {display("A", 0, 0, 100, 100), display("B", 300, 0, 100, 100)},
       400,
       100,
       {{0, 0, 100, 100}, {300, 0, 100, 100}}},
      {"stacked above with negative top",
       {display("A", 0, 0, 100, 100), display("B", 20, -60, 50, 60)},
       100,
       160,
       {{0, 60, 100, 100}, {20, 0, 50, 60}}},
      {"overlapping (mirrored part)",
       {display("A", 0, 0, 100, 100), display("B", 50, 50, 100, 100)},
       150,
       150,
       {{0, 0, 100, 100}, {50, 50, 100, 100}}},
      {"a scaled display's device size",
       {display("A", 0, 0, 100, 50, 2.0), display("B", 200, 0, 100, 50)},
       300,
       100,
       {{0, 0, 200, 100}, {200, 0, 100, 50}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto layout = lay_out_desktop(c.displays);
    ASSERT_TRUE(layout.ok()) << layout.error();
    EXPECT_EQ(layout.value().width, c.width);
    EXPECT_EQ(layout.value().height, c.height);
    EXPECT_EQ(layout.value().places, c.places);
  }
}

TEST(DesktopLayout, RefusesListingsThatMakeNoPicture) {
  struct Case {
    const char* name;
    std::vector<DisplayEntry> displays;
    std::string error;
  } cases[] = {
      {"no displays", {}, "no displays to lay out"},
      {"a display without area",
       {display("A", 0, 0, 10, 10), display("B", 10, 0, 0, 10)},
       "display B has no area"},
      {"a display with no scale", {display("A", 0, 0, 10, 10, 0.0)}, "display A has no area"},
      {"wider than a picture can hold",
       {display("A", -2147483000, 0, 10, 10), display("B", 2147483000, 0, 10, 10)},
       "the desktop spans 4294966010x10 pixels, more than one picture can hold"},
  };
  for (const auto& c : cases) {
    const auto layout = lay_out_desktop(c.displays);
    ASSERT_FALSE(layout.ok()) << c.name;
    EXPECT_EQ(layout.error(), c.error) << c.name;
  }
}

CapturedPicture filled(std::uint32_t w, std::uint32_t h, std::uint8_t value, bool alpha) {
  CapturedPicture p{.width = w,
                    .height = h,
                    .pixels = std::vector<std::uint8_t>(std::size_t{w} * h * 4),
                    .has_alpha = alpha};
  for (std::size_t i = 0; i < p.pixels.size(); i += 4) {
    p.pixels[i] = value;
    p.pixels[i + 1] = static_cast<std::uint8_t>(value + 1);
    p.pixels[i + 2] = static_cast<std::uint8_t>(value + 2);
    p.pixels[i + 3] = alpha ? 0x80 : 0xff;
  }
  return p;
}

// The desktop as one character a pixel: '.' opaque black, else the red value's letter.
std::vector<std::string> sketch(const CapturedPicture& p) {
  std::vector<std::string> rows;
  for (std::uint32_t y = 0; y < p.height; ++y) {
    std::string row;
    for (std::uint32_t x = 0; x < p.width; ++x) {
      const std::uint8_t* px = &p.pixels[(std::size_t{y} * p.width + x) * 4];
      if (px[0] == 0 && px[1] == 0 && px[2] == 0 && px[3] == 0xff) {
        row += '.';
      } else if (px[1] == px[0] + 1 && px[2] == px[0] + 2) {
        row += static_cast<char>(px[0]);
      } else {
        row += '?';
      }
    }
    rows.push_back(row);
  }
  return rows;
}

TEST(DesktopLayout, DisplaysAtTheirPlacesAndBlackBetween) {
  // Left display 2x3 at (-2,0), right 3x2 at (1,1): a one-column gap and a black corner.
  const std::vector<DisplayEntry> displays = {display("R", 1, 1, 3, 2), display("L", -2, 0, 2, 3)};
  const auto layout = lay_out_desktop(displays);
  ASSERT_TRUE(layout.ok()) << layout.error();
  // Recycled memory full of stale bytes: the gaps must still come out black.
  CapturedPicture desktop = blank_desktop(layout.value(), std::vector<std::uint8_t>(200, 0x55));
  place_display(desktop, layout.value().places[0], filled(3, 2, 'r', false));
  place_display(desktop, layout.value().places[1], filled(2, 3, 'l', false));
  EXPECT_EQ(sketch(desktop), (std::vector<std::string>{"ll....",  //
                                                       "ll.rrr",  //
                                                       "ll.rrr"}));
  EXPECT_FALSE(desktop.has_alpha);
  EXPECT_EQ(desktop.pixels.size(), std::size_t{6} * 3 * 4);
}

TEST(DesktopLayout, APictureOfAnotherSizeIsClippedToItsPlaceAndTheRestIsBlack) {
  const std::vector<DisplayEntry> displays = {display("A", 0, 0, 3, 3), display("B", 3, 0, 2, 3)};
  const auto layout = lay_out_desktop(displays);
  ASSERT_TRUE(layout.ok());
  CapturedPicture desktop = blank_desktop(layout.value(), std::vector<std::uint8_t>(60, 0x55));
  place_display(desktop, layout.value().places[0], filled(2, 2, 'a', false));  // smaller
  place_display(desktop, layout.value().places[1], filled(4, 4, 'b', true));   // larger
  EXPECT_EQ(sketch(desktop), (std::vector<std::string>{"aa.bb",                //
                                                       "aa.bb",                //
                                                       "...bb"}));
  EXPECT_TRUE(desktop.has_alpha);  // one display's fourth byte is alpha
}

}  // namespace
}  // namespace qorvel
