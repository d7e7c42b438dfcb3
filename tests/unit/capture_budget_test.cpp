// capture_screen's byte budget: the exact picture when it fits, else the first rung of the
// reduction ladder that fits, the last rung when none does, and the deployment's cap and
// no-reduction setting; lengths count "+" as the "%2B" the page sends.

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lib/capture/data_url.h"
#include "lib/capture/png_writer.h"
#include "lib/capture/reduction_ladder.h"
#include "lib/commands/capture_screen.h"
#include "png_decoding.h"

namespace qorvel {
namespace {

using png_test::decode_data_url;
using png_test::Decoded;

constexpr std::size_t kUnlimited = std::numeric_limits<std::size_t>::max();

// One display showing the same picture at every capture.
class StillDisplay final : public DisplayCapture {
 public:
  explicit StillDisplay(CapturedPicture picture) : picture_(std::move(picture)) {}
  Result<std::vector<DisplayEntry>> list_displays() override {
    return std::vector<DisplayEntry>{{.device_name = "only"}};
  }
  Result<CapturedPicture> capture(const DisplayEntry& /*display*/) override { return picture_; }

 private:
  CapturedPicture picture_;
};

// Photo-like: smooth gradients under noise, so every rung has its own size.
CapturedPicture photo_like(std::uint32_t w, std::uint32_t h, bool has_alpha) {
  CapturedPicture p{.width = w,
                    .height = h,
                    .pixels = std::vector<std::uint8_t>(std::size_t{w} * h * 4),
                    .has_alpha = has_alpha};
  std::uint32_t state = 7;
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      std::uint8_t* px = &p.pixels[(std::size_t{y} * w + x) * 4];
      state = state * 1103515245U + 12345U;
      const std::uint32_t noise = state >> 16;
      px[0] = static_cast<std::uint8_t>(x * 200 / w + (noise & 31));
      px[1] = static_cast<std::uint8_t>(y * 200 / h + (noise >> 5 & 31));
      px[2] = static_cast<std::uint8_t>((x + y) * 100 / (w + h) + (noise >> 10 & 31));
      px[3] = has_alpha ? static_cast<std::uint8_t>(x) : 255;
    }
  }
  return p;
}

struct Ladder {
  std::string exact;
  std::vector<std::string> rungs;  // one data URL per rung of kReductionLadder
};

Ladder every_rung(const CapturedPicture& picture) {
  Ladder out;
  std::vector<std::uint8_t> pixels = picture.pixels;
  const auto exact = encode_png({.width = picture.width,
                                 .height = picture.height,
                                 .rgba = pixels,
                                 .has_alpha = picture.has_alpha});
  out.exact = png_data_url(exact.value().bytes());
  ReductionLadder ladder(picture.pixels, picture.width, picture.height);
  for (const Rung& rung : kReductionLadder) {
    out.rungs.push_back(png_data_url(ladder.encode(rung).value().bytes()));
  }
  return out;
}

// The first rung whose URL fits `limit`, else the last one.
std::size_t first_fitting(const Ladder& ladder, std::size_t limit) {
  for (std::size_t i = 0; i < ladder.rungs.size(); ++i) {
    if (escaped_length(ladder.rungs[i]) <= limit) {
      return i;
    }
  }
  return ladder.rungs.size() - 1;
}

TEST(CaptureBudget, AnswersTheExactPictureOrTheFirstRungThatFits) {
  const CapturedPicture picture = photo_like(192, 128, false);
  const Ladder ladder = every_rung(picture);
  const std::size_t exact = escaped_length(ladder.exact);
  ASSERT_GT(exact, ladder.exact.size()) << "the fixture's URL needs a \"+\"";
  std::vector<std::size_t> sizes;
  for (const std::string& url : ladder.rungs) {
    sizes.push_back(escaped_length(url));
  }
  const std::size_t floor = sizes.back();
  ASSERT_LT(floor, sizes.front());

  struct Case {
    std::string what;
    CaptureLimits limits;
    std::optional<std::size_t> rung;  // none: the exact picture
  };
  std::vector<Case> cases = {
      {"no budget", {}, std::nullopt},
      {"budget of exactly the exact picture", {.max_bytes = exact}, std::nullopt},
      {"one character less", {.max_bytes = exact - 1}, first_fitting(ladder, exact - 1)},
      {"the unescaped length is not the length",
       {.max_bytes = ladder.exact.size()},
       first_fitting(ladder, ladder.exact.size())},
      {"nothing fits: the floor", {.max_bytes = 1}, sizes.size() - 1},
      {"the floor at the deployment's cap",
       {.max_bytes = 1, .deployment_max = floor},
       sizes.size() - 1},
      {"the deployment's cap alone",
       {.max_bytes = std::nullopt, .deployment_max = exact - 1},
       first_fitting(ladder, exact - 1)},
      {"the smaller of budget and cap",
       {.max_bytes = exact, .deployment_max = sizes[1]},
       first_fitting(ladder, sizes[1])},
      {"no reduction: exact under the cap", {.max_bytes = 1, .reduce = false}, std::nullopt},
      {"no reduction: exact at the cap",
       {.max_bytes = std::nullopt, .deployment_max = exact, .reduce = false},
       std::nullopt},
  };
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    cases.push_back({"budget of rung " + std::to_string(i),
                     {.max_bytes = sizes[i]},
                     first_fitting(ladder, sizes[i])});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StillDisplay display(picture);
    const CommandAnswer answer = capture_screen(display, c.limits);
    ASSERT_TRUE(answer.ok) << answer.value;
    const auto& url = answer.value.get_ref<const std::string&>();
    if (!c.rung) {
      EXPECT_EQ(url, ladder.exact);  // byte for byte the encoder's output
      EXPECT_EQ(decode_data_url(url).rgba, picture.pixels);
      continue;
    }
    const Rung& rung = kReductionLadder.at(*c.rung);
    EXPECT_TRUE(url == ladder.rungs[*c.rung])
        << "expected rung " << *c.rung << " (" << rung.quarters << "/4, " << rung.colours
        << " colours), got " << escaped_length(url) << " characters";
    const Decoded decoded = decode_data_url(url);
    EXPECT_EQ(decoded.colour_type, 3);
    EXPECT_EQ(decoded.width, picture.width * rung.quarters / 4);
    EXPECT_LE(decoded.palette_size, rung.colours);
  }
}

TEST(CaptureBudget, FailsRatherThanGoOverTheDeploymentsCap) {
  const CapturedPicture picture = photo_like(96, 64, false);
  const Ladder ladder = every_rung(picture);
  const std::size_t exact = escaped_length(ladder.exact);
  const std::size_t floor = escaped_length(ladder.rungs.back());
  const struct {
    const char* what;
    CaptureLimits limits;
  } cases[] = {
      {"no reduction, exact over the cap",
       {.max_bytes = std::nullopt, .deployment_max = exact - 1, .reduce = false}},
      {"no reduction, a budget does not matter",
       {.max_bytes = kUnlimited, .deployment_max = exact - 1, .reduce = false}},
      {"even the floor over the cap", {.max_bytes = 1, .deployment_max = floor - 1}},
  };
  for (const auto& c : cases) {
    StillDisplay display(picture);
    const CommandAnswer answer = capture_screen(display, c.limits);
    EXPECT_FALSE(answer.ok) << c.what;
    EXPECT_TRUE(answer.value.get<std::string>().starts_with("Error al convertir imagen a PNG: "))
        << c.what << ": " << answer.value;
  }
}

TEST(CaptureBudget, AReducedPictureIsOpaque) {
  // The fourth byte of a screen is no colour: reduced pictures carry none of it.
  const CapturedPicture picture = photo_like(64, 48, true);
  StillDisplay display(picture);
  const CommandAnswer answer = capture_screen(display, {.max_bytes = 1});
  ASSERT_TRUE(answer.ok) << answer.value;
  const Decoded decoded = decode_data_url(answer.value.get<std::string>());
  EXPECT_EQ(decoded.colour_type, 3);
  for (std::size_t i = 3; i < decoded.rgba.size(); i += 4) {
    ASSERT_EQ(decoded.rgba[i], 255);
  }
}

TEST(CaptureBudget, MaxBytesIsAPositiveIntegerOrNoBudget) {
  const struct {
    const char* args;
    std::optional<std::size_t> budget;
  } cases[] = {
      {R"({})", std::nullopt},
      {R"({"max_bytes": 120000})", 120000},
      {R"({"max_bytes": 1})", 1},
      {R"({"max_bytes": 2.0})", 2},
      {R"({"max_bytes": 1e+21})", kUnlimited},  // how JavaScript writes such integers
      {R"({"max_bytes": 0})", std::nullopt},
      {R"({"max_bytes": -5})", std::nullopt},
      {R"({"max_bytes": 1.5})", std::nullopt},
      {R"({"max_bytes": "120000"})", std::nullopt},
      {R"({"max_bytes": true})", std::nullopt},
      {R"({"max_bytes": null})", std::nullopt},
      {R"({"max_bytes": [5]})", std::nullopt},
      {R"([{"max_bytes": 5}])", std::nullopt},
      {R"(null)", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(max_bytes_argument(nlohmann::json::parse(c.args)), c.budget) << c.args;
  }
}

}  // namespace
}  // namespace qorvel
