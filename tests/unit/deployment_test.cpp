#include "lib/deployment.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>

namespace qorvel {
namespace {

nlohmann::json good_deployment() {
  return nlohmann::json::parse(R"({
    "plataforms": [
      {"name": "Moodle Presencial", "url": "https://lms.example/presencial/moodle/", "token": "--"},
      {"name": "Moodle Virtual", "url": "https://lms.example/virtual/moodle/",
       "token": "0123456789abcdef0123456789abcdef"}
    ],
    "ip_lookup_url": "https://lms.example/virtual/moodle/blocks/qorvel/get_ip.php",
    "app_identifier": "edu.example.Proctoring",
    "company_name": "Example"
  })");
}

TEST(Deployment, ReadsAWellFormedFile) {
  const auto parsed = parse_deployment(good_deployment().dump());
  ASSERT_TRUE(parsed.ok()) << parsed.error();
  const Deployment& d = parsed.value();
  ASSERT_EQ(d.plataforms.size(), 2U);
  EXPECT_EQ(d.plataforms[0].name, "Moodle Presencial");
  EXPECT_EQ(d.plataforms[0].token, "--");
  EXPECT_EQ(d.plataforms[1].url, "https://lms.example/virtual/moodle/");
  EXPECT_EQ(d.ip_lookup_url, "https://lms.example/virtual/moodle/blocks/qorvel/get_ip.php");
  EXPECT_EQ(d.app_identifier, "edu.example.Proctoring");
  EXPECT_EQ(d.company_name, "Example");
}

TEST(Deployment, ScreenshotDisplaysDefaultsToTheFirst) {
  const std::pair<std::optional<const char*>, ScreenshotDisplays> cases[] = {
      {std::nullopt, ScreenshotDisplays::first},
      {"first", ScreenshotDisplays::first},
      {"all", ScreenshotDisplays::all},
  };
  for (const auto& [value, expected] : cases) {
    auto j = good_deployment();
    if (value) {
      j["screenshot_displays"] = *value;
    }
    const auto parsed = parse_deployment(j.dump());
    ASSERT_TRUE(parsed.ok()) << parsed.error();
    EXPECT_EQ(parsed.value().screenshot_displays, expected) << value.value_or("(absent)");
  }
}

TEST(Deployment, ScreenshotLimitsDefaultToPhpsPostSizeAndReducing) {
  const struct {
    const char* what;
    nlohmann::json max_bytes, reduce;  // null: key absent
    std::size_t expected_max;
    bool expected_reduce;
  } cases[] = {
      {"both absent", nullptr, nullptr, 7'500'000, true},
      {"a smaller cap, exact only", 2'000'000, false, 2'000'000, false},
      {"a cap above 32 bits", 5'000'000'000ULL, true, 5'000'000'000ULL, true},
      {"one character", 1, nullptr, 1, true},
  };
  for (const auto& c : cases) {
    auto j = good_deployment();
    if (!c.max_bytes.is_null()) j["screenshot_max_bytes"] = c.max_bytes;
    if (!c.reduce.is_null()) j["screenshot_reduce"] = c.reduce;
    const auto parsed = parse_deployment(j.dump());
    ASSERT_TRUE(parsed.ok()) << c.what << ": " << parsed.error();
    EXPECT_EQ(parsed.value().screenshot_max_bytes, c.expected_max) << c.what;
    EXPECT_EQ(parsed.value().screenshot_reduce, c.expected_reduce) << c.what;
  }
}

TEST(Deployment, PageSettingsCarryOnlyThePlatformList) {
  const auto parsed = parse_deployment(good_deployment().dump());
  ASSERT_TRUE(parsed.ok());
  const auto settings = page_settings_json(parsed.value());
  EXPECT_EQ(settings, nlohmann::json::parse(R"({"plataforms": [
      {"name": "Moodle Presencial", "url": "https://lms.example/presencial/moodle/", "token": "--"},
      {"name": "Moodle Virtual", "url": "https://lms.example/virtual/moodle/",
       "token": "0123456789abcdef0123456789abcdef"}]})"));
}

TEST(Deployment, AcceptsTwoCharacterPlaceholdersThatCannotBeMistakenForHex) {
  for (const char* token : {"--", "??", "xx", "__"}) {
    auto j = good_deployment();
    j["plataforms"][0]["token"] = token;
    EXPECT_TRUE(parse_deployment(j.dump()).ok()) << token;
  }
}

struct BadCase {
  const char* what;
  std::function<void(nlohmann::json&)> edit;
  const char* error_prefix;  // the field, then the start of the problem
};

TEST(Deployment, RefusesBadFilesNamingTheField) {
  const BadCase cases[] = {
      {"no platform list", [](auto& j) { j.erase("plataforms"); }, "plataforms: missing"},
      {"list of wrong type", [](auto& j) { j["plataforms"] = "x"; },
       "plataforms: must be an array"},
      {"empty list", [](auto& j) { j["plataforms"] = nlohmann::json::array(); },
       "plataforms: must list at least one platform"},
      {"entry not an object", [](auto& j) { j["plataforms"][1] = 3; },
       "plataforms[1]: must be an object"},
      {"url without final slash",
       [](auto& j) { j["plataforms"][1]["url"] = "https://lms.example/virtual/moodle"; },
       "plataforms[1].url: must end with \"/\""},
      {"url not https", [](auto& j) { j["plataforms"][0]["url"] = "http://lms.example/m/"; },
       "plataforms[0].url: must be an https:// address"},
      {"duplicate url", [](auto& j) { j["plataforms"][1]["url"] = j["plataforms"][0]["url"]; },
       "plataforms[1].url: duplicate"},
      {"upper-case token",
       [](auto& j) { j["plataforms"][1]["token"] = "0123456789ABCDEF0123456789ABCDEF"; },
       "plataforms[1].token: must be 32 lower-case hex"},
      {"token one digit short",
       [](auto& j) { j["plataforms"][1]["token"] = "0123456789abcdef0123456789abcde"; },
       "plataforms[1].token: must be 32 lower-case hex"},
      {"two hex digits are no placeholder", [](auto& j) { j["plataforms"][0]["token"] = "ab"; },
       "plataforms[0].token: must be 32 lower-case hex"},
      {"missing token", [](auto& j) { j["plataforms"][0].erase("token"); },
       "plataforms[0].token: missing"},
      {"name not a string", [](auto& j) { j["plataforms"][0]["name"] = 7; },
       "plataforms[0].name: must be a string"},
      {"empty name", [](auto& j) { j["plataforms"][1]["name"] = ""; },
       "plataforms[1].name: must not be empty"},
      {"lookup over http", [](auto& j) { j["ip_lookup_url"] = "http://lms.example/get_ip.php"; },
       "ip_lookup_url: must be an https:// address"},
      {"no lookup url", [](auto& j) { j.erase("ip_lookup_url"); }, "ip_lookup_url: missing"},
      {"no identifier", [](auto& j) { j.erase("app_identifier"); }, "app_identifier: missing"},
      {"identifier of one element", [](auto& j) { j["app_identifier"] = "proctoring"; },
       "app_identifier: must be a dotted identifier"},
      {"identifier element starting with a digit",
       [](auto& j) { j["app_identifier"] = "edu.9lives.app"; },
       "app_identifier: must be a dotted identifier"},
      {"company of wrong type", [](auto& j) { j["company_name"] = nullptr; },
       "company_name: must be a string"},
      {"not an object", [](auto& j) { j = nlohmann::json::array(); },
       "(file): must be a JSON object"},
      {"unknown display choice", [](auto& j) { j["screenshot_displays"] = "second"; },
       "screenshot_displays: must be \"first\" or \"all\""},
      {"display choice of wrong case", [](auto& j) { j["screenshot_displays"] = "All"; },
       "screenshot_displays: must be \"first\" or \"all\""},
      {"display choice not a string", [](auto& j) { j["screenshot_displays"] = 2; },
       "screenshot_displays: must be \"first\" or \"all\""},
      {"screenshot cap of zero", [](auto& j) { j["screenshot_max_bytes"] = 0; },
       "screenshot_max_bytes: must be a positive integer"},
      {"negative screenshot cap", [](auto& j) { j["screenshot_max_bytes"] = -5; },
       "screenshot_max_bytes: must be a positive integer"},
      {"fractional screenshot cap", [](auto& j) { j["screenshot_max_bytes"] = 1000.5; },
       "screenshot_max_bytes: must be a positive integer"},
      {"screenshot cap as text", [](auto& j) { j["screenshot_max_bytes"] = "7500000"; },
       "screenshot_max_bytes: must be a positive integer"},
      {"reduce as text", [](auto& j) { j["screenshot_reduce"] = "false"; },
       "screenshot_reduce: must be true or false"},
      {"reduce as a number", [](auto& j) { j["screenshot_reduce"] = 0; },
       "screenshot_reduce: must be true or false"},
  };
  for (const auto& c : cases) {
    auto j = good_deployment();
    c.edit(j);
    const auto parsed = parse_deployment(j.dump());
    ASSERT_FALSE(parsed.ok()) << c.what;
    EXPECT_TRUE(parsed.error().starts_with(c.error_prefix))
        << c.what << ": got \"" << parsed.error() << "\"";
  }
}

TEST(Deployment, RefusesTextThatIsNotJsonNamingTheField) {
  const struct {
    const char* text;
    const char* error_prefix;
  } cases[] = {
      {R"({"plataforms": [)", "plataforms[0]: not valid JSON"},
      {R"({"plataforms":[1e400]})", "plataforms[0]: not valid JSON"},
      {R"({"plataforms":[{"name":"a"},{"name":-1e999}]})", "plataforms[1].name: not valid JSON"},
      {R"({"plataforms":[],"ip_lookup_url":1e999})", "ip_lookup_url: not valid JSON"},
      {"1e400", "(file): not valid JSON"},
      {"\xff", "(file): not valid JSON"},
  };
  for (const auto& c : cases) {
    const auto parsed = parse_deployment(c.text);
    ASSERT_FALSE(parsed.ok()) << c.text;
    EXPECT_TRUE(parsed.error().starts_with(c.error_prefix)) << parsed.error();
  }
}

}  // namespace
}  // namespace qorvel
