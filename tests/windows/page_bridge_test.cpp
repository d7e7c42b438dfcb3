// The WebView2 bridge's framing: calls posted as "<id>:<message>", answers as JSON messages
// that settle the call with its id.

#include <optional>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/windows/webview2/page_script.h"

namespace qorvel::webview2 {
namespace {

struct SplitCase {
  const char* text;
  std::optional<std::string> id;
  const char* message;
};

TEST(PostedCall, SplitsTheIdFromTheMessage) {
  const SplitCase cases[] = {
      {R"(1x2y.1:{"command":"greet"})", "1x2y.1", R"({"command":"greet"})"},
      {"a.42:", "a.42", ""},
      {"7:a:b", "7", "a:b"},  // only the first colon separates
      {"0123456789abcdefghijklmnopqrstuvwxyz.abc:x", "0123456789abcdefghijklmnopqrstuvwxyz.abc",
       "x"},
      {"0123456789abcdefghijklmnopqrstuvwxyz.abcd:x", std::nullopt, ""},  // too long
      {":x", std::nullopt, ""},
      {"x", std::nullopt, ""},
      {"-1:x", std::nullopt, ""},
      {"A.1:x", std::nullopt, ""},
      {" 1:x", std::nullopt, ""},
      {"a\"b:x", std::nullopt, ""},
      {"", std::nullopt, ""},
  };
  for (const auto& c : cases) {
    const auto split = split_posted_call(c.text);
    ASSERT_EQ(split.has_value(), c.id.has_value()) << c.text;
    if (split) {
      EXPECT_EQ(split->first, *c.id) << c.text;
      EXPECT_EQ(split->second, c.message) << c.text;
    }
  }
}

TEST(PostedCall, LinkClickNotesAreNoCalls) {
  EXPECT_EQ(link_click_note("link-click https://lms.example/a?b=1:2"),
            std::optional<std::string_view>("https://lms.example/a?b=1:2"));
  EXPECT_EQ(link_click_note("link-click "), std::optional<std::string_view>(""));
  EXPECT_EQ(link_click_note("link-clickhttps://x/"), std::nullopt);
  EXPECT_EQ(link_click_note("1.2:link-click https://x/"), std::nullopt);
  EXPECT_EQ(split_posted_call("link-click https://x/"), std::nullopt);
}

TEST(Answer, CarriesTheValueOrTheErrorText) {
  EXPECT_EQ(nlohmann::json::parse(answer_message("t.3", CommandAnswer::success({{"a", 1}}))),
            (nlohmann::json{{"id", "t.3"}, {"ok", true}, {"value", {{"a", 1}}}}));
  EXPECT_EQ(nlohmann::json::parse(answer_message("t.4", CommandAnswer::success())),
            (nlohmann::json{{"id", "t.4"}, {"ok", true}, {"value", nullptr}}));
  EXPECT_EQ(
      nlohmann::json::parse(answer_message("t.5", CommandAnswer::failure("Command x not found"))),
      (nlohmann::json{{"id", "t.5"}, {"ok", false}, {"error", "Command x not found"}}));
  // Invalid UTF-8 in a value is replaced, never thrown.
  EXPECT_NO_THROW(answer_message("t.6", CommandAnswer::success(std::string("\xff"))));
}

TEST(PageScript, SecretAndSettingsAreWrittenAsJsonLiterals) {
  const std::string script = page_bridge_script({"http", "qorvel.localhost"}, "ab\"cd",
                                                nlohmann::json{{"plataforms", {"</script>"}}});
  EXPECT_NE(script.find(R"("http://qorvel.localhost")"), std::string::npos);
  EXPECT_NE(script.find(R"("ab\"cd")"), std::string::npos);
  EXPECT_NE(script.find(R"({"plataforms":["</script>"]})"), std::string::npos);
  EXPECT_EQ(top_frame_only("f();"), "if (window === window.top) {\nf();\n}\n");
}

}  // namespace
}  // namespace qorvel::webview2
