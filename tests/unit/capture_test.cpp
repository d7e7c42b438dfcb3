// capture_screen's command logic over a scripted capture facility, and its PNG and base64
// encoders checked against libpng and RFC 4648.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lib/capture/base64.h"
#include "lib/capture/png_writer.h"
#include "lib/capture/whole_desktop_capture.h"
#include "lib/commands/capture_screen.h"
#include "png_decoding.h"

namespace qorvel {
namespace {

class ScriptedCapture final : public DisplayCapture {
 public:
  Result<std::vector<DisplayEntry>> listing = std::vector<DisplayEntry>{};
  std::optional<Result<CapturedPicture>> picture;
  std::vector<std::string> captured;  // device names asked for

  Result<std::vector<DisplayEntry>> list_displays() override { return listing; }
  Result<CapturedPicture> capture(const DisplayEntry& display) override {
    captured.push_back(display.device_name);
    return *picture;
  }
};

using png_test::decode_base64;
using png_test::decode_png;
using png_test::Decoded;

CapturedPicture noise_picture(std::uint32_t w, std::uint32_t h, bool has_alpha) {
  CapturedPicture p{.width = w,
                    .height = h,
                    .pixels = std::vector<std::uint8_t>(w * h * 4),
                    .has_alpha = has_alpha};
  std::uint32_t state = 12345;
  for (std::size_t i = 0; i < p.pixels.size(); ++i) {
    state = state * 1103515245U + 12345U;
    p.pixels[i] = (i % 4 == 3 && !has_alpha) ? 255 : static_cast<std::uint8_t>(state >> 16);
  }
  return p;
}

constexpr std::string_view kPrefix = "data:image/png;base64,";

TEST(CaptureScreen, FailuresAnswerTheirTextsAndNeverAUrl) {
  const std::vector<DisplayEntry> one = {{.device_name = "A", .right = 2, .bottom = 2}};
  CapturedPicture short_buffer{.width = 2, .height = 2, .pixels = std::vector<std::uint8_t>(15)};
  CapturedPicture overflowing{
      .width = 0xffffffff, .height = 0xffffffff, .pixels = std::vector<std::uint8_t>(16)};
  const CapturedPicture empty_picture{};
  struct Case {
    const char* name;
    Result<std::vector<DisplayEntry>> listing;
    std::optional<Result<CapturedPicture>> picture;
    std::string text;
  } cases[] = {
      {"listing fails", Error{"X connection broken"}, std::nullopt,
       "Error obteniendo pantallas: X connection broken"},
      {"no display", std::vector<DisplayEntry>{}, std::nullopt, "No se encontraron pantallas"},
      {"capture fails", one, Result<CapturedPicture>{Error{"X error BadMatch"}},
       "Error al capturar la pantalla: X error BadMatch"},
      {"buffer one byte short", one, Result<CapturedPicture>{short_buffer},
       "Error al convertir la imagen"},
      {"size overflows 64 bits", one, Result<CapturedPicture>{overflowing},
       "Error al convertir la imagen"},
      {"encoder refuses", one, Result<CapturedPicture>{empty_picture},
       "Error al convertir imagen a PNG: a PNG needs at least one pixel"},
  };
  for (auto& c : cases) {
    ScriptedCapture capture;
    capture.listing = c.listing;
    capture.picture = c.picture;
    const CommandAnswer answer = capture_screen(capture);
    EXPECT_FALSE(answer.ok) << c.name;
    EXPECT_EQ(answer.value, c.text) << c.name;
  }
}

TEST(CaptureScreen, CapturesTheFirstListedDisplayAsPixelExactDataUrl) {
  struct Case {
    std::uint32_t w, h;
    bool has_alpha;
  } cases[] = {// Odd sizes so rows are not multiples of 3 bytes and base64 needs padding
               // sometimes; the larger files are base64-encoded in two halves.
               {37, 11, false},
               {37, 11, true},
               {301, 197, false},
               {301, 197, true}};
  for (const auto [w, h, has_alpha] : cases) {
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h) + (has_alpha ? " RGBA" : " RGB"));
    ScriptedCapture capture;
    capture.listing = std::vector<DisplayEntry>{{.device_name = "second-in-space", .left = 1920},
                                                {.device_name = "primary"}};
    const CapturedPicture picture = noise_picture(w, h, has_alpha);
    capture.picture = Result<CapturedPicture>{picture};

    const CommandAnswer answer = capture_screen(capture);
    ASSERT_TRUE(answer.ok) << answer.value;
    EXPECT_EQ(capture.captured, std::vector<std::string>{"second-in-space"});
    const std::string url = answer.value.get<std::string>();
    ASSERT_TRUE(url.starts_with(kPrefix));
    const std::string b64 = url.substr(kPrefix.size());
    EXPECT_EQ(b64.size() % 4, 0U);
    EXPECT_EQ(b64.find_first_of("\r\n"), std::string::npos);

    const Decoded png = decode_png(decode_base64(b64));
    EXPECT_EQ(png.width, w);
    EXPECT_EQ(png.height, h);
    EXPECT_EQ(png.colour_type, has_alpha ? 6 : 2);
    EXPECT_EQ(png.rgba, picture.pixels);
  }
}

// Each display answers its own picture, or fails; pictures handed back are counted.
class DisplaysByName final : public DisplayCapture {
 public:
  std::vector<DisplayEntry> listing;
  std::map<std::string, Result<CapturedPicture>> pictures;
  std::vector<std::string> captured;
  int recycled = 0;

  Result<std::vector<DisplayEntry>> list_displays() override { return listing; }
  Result<CapturedPicture> capture(const DisplayEntry& display) override {
    captured.push_back(display.device_name);
    return pictures.at(display.device_name);
  }
  void recycle(std::vector<std::uint8_t> /*pixels*/) override { ++recycled; }
};

// The whole-desktop facility over `displays`, which the test keeps looking at.
std::unique_ptr<DisplayCapture> whole_desktop_of(DisplaysByName*& displays) {
  auto owned = std::make_unique<DisplaysByName>();
  displays = owned.get();
  return capture_whole_desktop(std::move(owned));
}

TEST(CaptureScreen, WholeDesktopIsOnePictureWithEachDisplayAtItsPlace) {
  DisplaysByName* displays = nullptr;
  const auto capture = whole_desktop_of(displays);
  // The first display is right of the second, which sits higher: the gap below it is black.
  displays->listing = {{.device_name = "laptop", .left = 0, .top = 0, .right = 37, .bottom = 11},
                       {.device_name = "left", .left = -23, .top = -3, .right = 0, .bottom = 5}};
  const CapturedPicture laptop = noise_picture(37, 11, false);
  CapturedPicture left = noise_picture(23, 8, false);
  std::reverse(left.pixels.begin(), left.pixels.end());
  for (std::size_t i = 3; i < left.pixels.size(); i += 4) {
    left.pixels[i] = 255;
  }
  displays->pictures.emplace("laptop", laptop);
  displays->pictures.emplace("left", left);

  const CommandAnswer answer = capture_screen(*capture);
  ASSERT_TRUE(answer.ok) << answer.value;
  EXPECT_EQ(displays->captured, (std::vector<std::string>{"laptop", "left"}));
  const Decoded png =
      decode_png(decode_base64(answer.value.get<std::string>().substr(kPrefix.size())));
  ASSERT_EQ(png.width, 60U);
  ASSERT_EQ(png.height, 14U);
  EXPECT_EQ(png.colour_type, 2);
  static constexpr std::uint8_t kBlack[4] = {0, 0, 0, 255};
  for (std::uint32_t y = 0; y < 14; ++y) {
    for (std::uint32_t x = 0; x < 60; ++x) {
      const std::uint8_t* expected = kBlack;
      if (x < 23 && y < 8) {
        expected = &left.pixels[(std::size_t{y} * 23 + x) * 4];
      } else if (x >= 23 && y >= 3) {
        expected = &laptop.pixels[(std::size_t{y - 3} * 37 + (x - 23)) * 4];
      }
      ASSERT_EQ(0, std::memcmp(&png.rgba[(std::size_t{y} * 60 + x) * 4], expected, 4))
          << "pixel " << x << "," << y;
    }
  }
  // Each display's picture went back to the platform's facility; the desktop's is kept.
  EXPECT_EQ(displays->recycled, 2);
}

TEST(CaptureScreen, WholeDesktopKeepsTheCommandsAnswersAndErrors) {
  const CapturedPicture one = noise_picture(5, 4, true);
  {  // a desktop of one display is that display's picture
    DisplaysByName* displays = nullptr;
    const auto capture = whole_desktop_of(displays);
    displays->listing = {{.device_name = "only", .left = 40, .top = 0, .right = 45, .bottom = 4}};
    displays->pictures.emplace("only", one);
    const CommandAnswer whole = capture_screen(*capture);
    const CommandAnswer first = capture_screen(*displays);
    ASSERT_TRUE(whole.ok) << whole.value;
    EXPECT_EQ(whole.value, first.value);
    EXPECT_EQ(displays->recycled, 2);  // both pictures went back to the platform's facility
  }
  struct Case {
    const char* name;
    std::vector<DisplayEntry> listing;
    std::optional<Result<CapturedPicture>> second;
    std::string text;
  } cases[] = {
      {"no display", {}, std::nullopt, "No se encontraron pantallas"},
      {"a display failing fails the picture",
       {{.device_name = "A", .right = 5, .bottom = 4},
        {.device_name = "B", .left = 5, .right = 10, .bottom = 4}},
       Result<CapturedPicture>{Error{"display B is no longer present"}},
       "Error al capturar la pantalla: display B is no longer present"},
      {"a listing that makes no desktop",
       {{.device_name = "A", .right = 5, .bottom = 4},
        {.device_name = "B", .left = 5, .right = 5, .bottom = 4}},
       std::nullopt,
       "Error obteniendo pantallas: display B has no area"},
  };
  for (const auto& c : cases) {
    DisplaysByName* displays = nullptr;
    const auto capture = whole_desktop_of(displays);
    displays->listing = c.listing;
    displays->pictures.emplace("A", one);
    if (c.second) {
      displays->pictures.emplace("B", *c.second);
    }
    const CommandAnswer answer = capture_screen(*capture);
    EXPECT_FALSE(answer.ok) << c.name;
    EXPECT_EQ(answer.value, c.text) << c.name;
  }
}

TEST(CaptureScreen, ExtraBytesAfterThePictureAreNotEncoded) {
  ScriptedCapture capture;
  capture.listing = std::vector<DisplayEntry>{{.device_name = "A"}};
  CapturedPicture picture = noise_picture(3, 2, true);
  const std::vector<std::uint8_t> exact = picture.pixels;
  picture.pixels.resize(picture.pixels.size() + 5, 7);
  capture.picture = Result<CapturedPicture>{picture};

  const CommandAnswer answer = capture_screen(capture);
  ASSERT_TRUE(answer.ok) << answer.value;
  EXPECT_EQ(decode_png(decode_base64(answer.value.get<std::string>().substr(kPrefix.size()))).rgba,
            exact);
}

TEST(PngWriter, DecodesToTheSamePixelsAcrossShapesAndContents) {
  struct Case {
    std::uint32_t w, h;
    bool has_alpha;
    bool flat;  // one colour: compresses to almost nothing, exercises long matches
  } cases[] = {{1, 1, true, false},
               {1, 1, false, false},
               {1, 300, false, false},
               {300, 1, true, false},
               {640, 480, false, true},
               {257, 129, true, false},
               {257, 129, false, false},
               // Rows filtered four pixels at a time, with every remainder and no full group.
               {3, 5, false, false},
               {4, 3, false, false},
               {6, 7, true, false},
               {7, 5, false, false},
               {11, 4, false, false},
               // Large enough to be compressed in two parts; odd heights give unequal parts,
               // and growing, shrinking and growing again reuses the encoder's memory.
               {701, 401, false, false},
               {513, 301, true, true},
               {300, 200, true, false},
               {1025, 257, true, false},
               {1, 200001, false, false},
               {4, 40400, false, false},
               {6, 22000, true, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) +
                 (c.has_alpha ? " RGBA" : " RGB"));
    CapturedPicture p = noise_picture(c.w, c.h, c.has_alpha);
    if (c.flat) {
      for (std::size_t i = 0; i < p.pixels.size(); ++i) p.pixels[i] = i % 4 == 3 ? 255 : 0x40;
    }
    std::vector<std::uint8_t> scratch = p.pixels;  // the encoder writes over its input
    const auto png =
        encode_png({.width = c.w, .height = c.h, .rgba = scratch, .has_alpha = c.has_alpha});
    ASSERT_TRUE(png.ok()) << png.error();
    const std::vector<std::uint8_t> file(png.value().bytes().begin(), png.value().bytes().end());
    const Decoded decoded = decode_png(file);
    EXPECT_EQ(decoded.width, c.w);
    EXPECT_EQ(decoded.height, c.h);
    EXPECT_EQ(decoded.rgba, p.pixels);
  }
}

TEST(Base64, MatchesRfc4648Vectors) {
  const std::pair<std::string, std::string> vectors[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {"\xfb\xff\xbf", "+/+/"},  // both non-alphanumeric characters of the alphabet
  };
  for (const auto& [plain, encoded] : vectors) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(plain.data());
    EXPECT_EQ(base64_encode({bytes, plain.size()}), encoded) << plain;
    EXPECT_EQ(base64_length(plain.size()), encoded.size()) << plain;
  }
}

}  // namespace
}  // namespace qorvel
