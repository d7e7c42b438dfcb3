#include "lib/bridge_message.h"

#include <gtest/gtest.h>

#include <string>

namespace qorvel {
namespace {

std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

std::string call_with_args(const std::string& args) {
  return R"({"command":"greet","args":)" + args + "}";
}

TEST(BridgeMessage, ReadsCommandArgsAndSecret) {
  const auto message =
      read_bridge_message(R"({"secret":"ab","command":"greet","args":{"name":"Ana"}})");
  ASSERT_TRUE(message);
  EXPECT_EQ(message->command, "greet");
  EXPECT_EQ(message->args, nlohmann::json({{"name", "Ana"}}));
  EXPECT_EQ(message->secret, "ab");

  const auto bare = read_bridge_message(R"({"command":"keep_awake_stop","secret":7})");
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->args, nlohmann::json::object());
  EXPECT_FALSE(bare->secret);
}

TEST(BridgeMessage, RefusesWhatIsNoCall) {
  const std::string refused[] = {
      "",
      "not json",
      "[]",
      R"({"args":{}})",
      R"({"command":1})",
      R"({"command":"greet","args":1e400})",
      call_with_args(nested(kMaxBridgeMessageDepth)),  // one level below the message itself
      call_with_args(nested(200'000)),
      call_with_args(nested(200'000).substr(0, 200'000)),  // deep and never closed
      call_with_args("\"" + std::string(kMaxBridgeMessageBytes, 'x') + "\""),
  };
  for (const std::string& text : refused) {
    EXPECT_FALSE(read_bridge_message(text)) << text.substr(0, 60);
  }
}

TEST(BridgeMessage, AcceptsDepthAndSizeUpToTheBounds) {
  // The message object is one level; its args may take the rest.
  EXPECT_TRUE(read_bridge_message(call_with_args(nested(kMaxBridgeMessageDepth - 1))));
  const std::string prefix = R"({"command":"greet","args":")";
  const std::string filler(kMaxBridgeMessageBytes - prefix.size() - 2, 'x');
  EXPECT_TRUE(read_bridge_message(prefix + filler + "\"}"));
}

TEST(BridgeMessage, CountsBracketsOutsideStringsOnly) {
  const struct {
    const char* text;
    std::size_t depth;
  } cases[] = {
      {R"({"a":[1,{"b":2}]})", 3},
      {R"({"a":"[[[[{{{{"})", 1},
      {R"({"a":"\"[[[["})", 1},
      {R"({"a":"\\","b":[[]]})", 3},
      {"]]]][", 1},
      {"", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(json_nesting_depth(c.text, 100), c.depth) << c.text;
  }
  EXPECT_EQ(json_nesting_depth(nested(10), 4), 5U);
}

}  // namespace
}  // namespace qorvel
