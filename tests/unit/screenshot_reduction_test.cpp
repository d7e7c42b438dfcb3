// The screenshot's reduction: the area-average downscaler and the palette quantizer on small
// fixtures, the palette PNG decoded by libpng, and capture_screen's byte budget as a table.

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lib/capture/area_downscale.h"
#include "lib/capture/data_url.h"
#include "lib/capture/palette_png.h"
#include "lib/capture/palette_quantizer.h"
#include "lib/capture/png_writer.h"
#include "lib/capture/reduction_ladder.h"
#include "lib/commands/capture_screen.h"
#include "png_decoding.h"

namespace qorvel {
namespace {

using png_test::decode_data_url;
using png_test::decode_png;
using png_test::Decoded;

std::vector<std::uint8_t> rgba_of(std::initializer_list<Rgb> pixels) {
  std::vector<std::uint8_t> out;
  for (const Rgb& p : pixels) {
    out.insert(out.end(), {p.r, p.g, p.b, 255});
  }
  return out;
}

std::vector<std::uint8_t> file_of(const PngFile& png) {
  return {png.bytes().begin(), png.bytes().end()};
}

TEST(AreaDownscale, HalfSizeAveragesEachTwoByTwoBlock) {
  // 4x2: two blocks; the second block's channels average to x.25 and x.75 (rounded to nearest).
  const std::vector<std::uint8_t> src = rgba_of({{0, 10, 200},
                                                 {4, 20, 200},
                                                 {1, 0, 0},
                                                 {2, 0, 0},
                                                 {8, 30, 200},
                                                 {12, 40, 200},
                                                 {0, 3, 0},
                                                 {2, 0, 0}});
  const RgbaPicture out = downscale_area(src, 4, 2, 2, 1);
  ASSERT_EQ(out.width, 2U);
  ASSERT_EQ(out.height, 1U);
  EXPECT_EQ(out.rgba, rgba_of({{6, 25, 200}, {1, 1, 0}}));
}

// Independent reference for any size: each source pixel blown up to an out x out block, each
// output pixel the rounded mean of its in x in block of that (exact integers throughout).
std::vector<std::uint8_t> supersampled_mean(const std::vector<std::uint8_t>& src, std::uint32_t w,
                                            std::uint32_t h, std::uint32_t ow, std::uint32_t oh) {
  std::vector<std::uint8_t> out(std::size_t{ow} * oh * 4);
  for (std::uint32_t oy = 0; oy < oh; ++oy) {
    for (std::uint32_t ox = 0; ox < ow; ++ox) {
      for (std::size_t c = 0; c < 3; ++c) {
        std::uint64_t sum = 0;
        for (std::uint32_t sy = oy * h; sy < (oy + 1) * h; ++sy) {
          for (std::uint32_t sx = ox * w; sx < (ox + 1) * w; ++sx) {
            sum += src[(std::size_t{sy / oh} * w + sx / ow) * 4 + c];
          }
        }
        const std::uint64_t n = std::uint64_t{w} * h;
        out[(std::size_t{oy} * ow + ox) * 4 + c] =
            static_cast<std::uint8_t>((2 * sum + n) / (2 * n));
      }
      out[(std::size_t{oy} * ow + ox) * 4 + 3] = 255;
    }
  }
  return out;
}

TEST(AreaDownscale, FractionalScalesWeighThePartOfEachPixelCovered) {
  const struct {
    std::uint32_t w, h, ow, oh;
  } cases[] = {{4, 4, 3, 3}, {8, 6, 6, 4}, {7, 5, 3, 2}, {5, 3, 2, 1}, {3, 1, 1, 1}, {9, 9, 9, 9}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " to " + std::to_string(c.ow) +
                 "x" + std::to_string(c.oh));
    std::vector<std::uint8_t> src(std::size_t{c.w} * c.h * 4);
    std::uint32_t state = 99;
    for (auto& byte : src) {
      state = state * 1103515245U + 12345U;
      byte = static_cast<std::uint8_t>(state >> 16);  // alpha too: the result is opaque anyway
    }
    const RgbaPicture out = downscale_area(src, c.w, c.h, c.ow, c.oh);
    EXPECT_EQ(out.rgba, supersampled_mean(src, c.w, c.h, c.ow, c.oh));
  }
}

TEST(AreaDownscale, AOnePixelStrokeBecomesGreyInsteadOfVanishing) {
  // A black vertical line one pixel wide on white, halved: sampling every other column could
  // drop it; averaging keeps it as mid grey in every row.
  std::vector<std::uint8_t> src;
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 6; ++x) {
      const std::uint8_t v = x == 3 ? 0 : 255;
      src.insert(src.end(), {v, v, v, 255});
    }
  }
  const RgbaPicture out = downscale_area(src, 6, 4, 3, 2);
  for (std::size_t y = 0; y < 2; ++y) {
    EXPECT_EQ(out.rgba[(y * 3 + 1) * 4], 128) << "row " << y;
    EXPECT_EQ(out.rgba[(y * 3 + 0) * 4], 255) << "row " << y;
  }
}

// A screen-like fixture: white page, black text strokes, two accent colours, and a band of a
// few hundred mid-range colours (none sharing a 5-bit bin with the flat colours).
std::vector<std::uint8_t> screen_fixture(std::uint32_t w, std::uint32_t h) {
  std::vector<std::uint8_t> rgba(std::size_t{w} * h * 4);
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      std::uint8_t* px = &rgba[(std::size_t{y} * w + x) * 4];
      Rgb c{255, 255, 255};
      if (y < h / 4) {
        c = {static_cast<std::uint8_t>(64 + x * 127 / w), static_cast<std::uint8_t>(64 + y * 8),
             static_cast<std::uint8_t>(191 - x * 100 / w)};
      } else if ((x / 3 + y / 5) % 7 == 0) {
        c = {0, 0, 0};
      } else if (x > w - 8) {
        c = y % 2 == 0 ? Rgb{200, 16, 16} : Rgb{16, 96, 232};
      }
      px[0] = c.r;
      px[1] = c.g;
      px[2] = c.b;
      px[3] = 255;
    }
  }
  return rgba;
}

TEST(PaletteQuantizer, FewColoursComeBackExactly) {
  const std::vector<std::uint8_t> src =
      rgba_of({{0, 0, 0}, {255, 255, 255}, {200, 16, 16}, {16, 96, 232}, {0, 0, 0}, {200, 16, 16}});
  const ColourHistogram histogram(src);
  const std::vector<Rgb> palette = histogram.palette(16);
  ASSERT_EQ(palette.size(), 4U);
  const std::vector<std::uint8_t> indices = histogram.map(src, palette);
  ASSERT_EQ(indices.size(), 6U);
  for (std::size_t i = 0; i < indices.size(); ++i) {
    const Rgb& got = palette.at(indices[i]);
    EXPECT_EQ(got, (Rgb{src[i * 4], src[i * 4 + 1], src[i * 4 + 2]})) << "pixel " << i;
  }
}

TEST(PaletteQuantizer, KeepsFlatColoursExactAndMapsEveryPixelNearby) {
  constexpr std::uint32_t kW = 96;
  constexpr std::uint32_t kH = 64;
  const std::vector<std::uint8_t> src = screen_fixture(kW, kH);
  const ColourHistogram histogram(src);
  for (const std::size_t colours : {256U, 64U, 16U}) {
    SCOPED_TRACE(std::to_string(colours) + " colours");
    const std::vector<Rgb> palette = histogram.palette(colours);
    EXPECT_EQ(palette.size(), colours);
    const std::vector<std::uint8_t> indices = histogram.map(src, palette);
    std::set<std::uint8_t> used(indices.begin(), indices.end());
    EXPECT_EQ(used.size(), palette.size()) << "a palette entry no pixel uses";
    for (std::size_t i = 0; i < indices.size(); ++i) {
      const Rgb want{src[i * 4], src[i * 4 + 1], src[i * 4 + 2]};
      const Rgb& got = palette.at(indices[i]);
      const bool page_or_text = (want == Rgb{255, 255, 255} || want == Rgb{0, 0, 0});
      const bool accent = i / kW >= kH / 4 && !page_or_text;
      if (page_or_text || (accent && colours > 16)) {
        ASSERT_EQ(got, want) << "pixel " << i;
      } else {
        const int worst = std::max(
            {std::abs(got.r - want.r), std::abs(got.g - want.g), std::abs(got.b - want.b)});
        ASSERT_LE(worst, colours == 16 ? 48 : 24) << "pixel " << i;
      }
    }
  }
}

TEST(PalettePng, DecodesToThePaletteColoursAtEachDepth) {
  const struct {
    std::uint32_t w, h;
    std::size_t colours;
    int depth;
  } cases[] = {{1, 1, 1, 4}, {7, 3, 16, 4}, {8, 2, 5, 4}, {5, 4, 17, 8}, {33, 9, 256, 8}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + ", " +
                 std::to_string(c.colours) + " colours");
    std::vector<Rgb> palette;
    for (std::size_t i = 0; i < c.colours; ++i) {
      palette.push_back({static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(255 - i),
                         static_cast<std::uint8_t>(i * 7)});
    }
    std::vector<std::uint8_t> indices(std::size_t{c.w} * c.h);
    for (std::size_t i = 0; i < indices.size(); ++i) {
      indices[i] = static_cast<std::uint8_t>((i * 5 + i / c.w) % c.colours);
    }
    const auto png = encode_palette_png(c.w, c.h, indices, palette);
    ASSERT_TRUE(png.ok()) << png.error();
    const Decoded decoded = decode_png(file_of(png.value()));
    EXPECT_EQ(decoded.colour_type, 3);
    EXPECT_EQ(decoded.bit_depth, c.depth);
    EXPECT_EQ(decoded.palette_size, c.colours);
    ASSERT_EQ(decoded.width, c.w);
    ASSERT_EQ(decoded.height, c.h);
    std::vector<std::uint8_t> expected;
    for (const std::uint8_t i : indices) {
      expected.insert(expected.end(), {palette[i].r, palette[i].g, palette[i].b, 255});
    }
    EXPECT_EQ(decoded.rgba, expected);
  }
  EXPECT_FALSE(encode_palette_png(2, 2, std::vector<std::uint8_t>(3), std::vector<Rgb>(2)).ok());
  EXPECT_FALSE(encode_palette_png(1, 1, std::vector<std::uint8_t>(1), {}).ok());
}

}  // namespace
}  // namespace qorvel
