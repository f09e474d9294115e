/*
 * Checks parse_json, which returns an empty result for text that is nested beyond max_json_depth,
 * malformed or empty, and otherwise returns the parsed value. Every array and object counts as one
 * level, so an object holding max_json_depth - 1 arrays sits exactly at the limit. parse_json also
 * takes an optional callback that sees each parse event and can refuse the text by throwing. A
 * million levels must be refused without running out of stack.
 */
#include "base/json.h"

#include <gtest/gtest.h>

#include <string>

namespace tamri {
namespace {

// nested(2, '[', ']') gives "[[1]]".
std::string nested(int depth, char open, char close, const std::string& inner = "1") {
  return std::string(depth, open) + inner + std::string(depth, close);
}

TEST(BoundedJson, RefusesNestingBeyondTheLimitOnly) {
  struct Case {
    std::string text;
    bool parses;
  } cases[] = {
      {nested(max_json_depth, '[', ']'), true},
      {nested(max_json_depth + 1, '[', ']'), false},
      {"{\"a\":" + nested(max_json_depth - 1, '[', ']') + "}", true},
      {"{\"a\":" + nested(max_json_depth, '[', ']') + "}", false},
      {"{\"success\":true,\"data\":" + nested(100000, '[', ']') + "}", false},
      // Brackets inside strings are text, not nesting.
      {"[\"" + std::string(100000, '[') + "\"]", true},
      {"{\"a\":1", false},
      {"", false},
      {"\"plain\"", true},
  };
  // The case of brackets inside a string passes because only real arrays and objects add depth.
  for (const auto& c : cases) EXPECT_EQ(parse_json(c.text).has_value(), c.parses) << c.text.substr(0, 40);
}

TEST(BoundedJson, RefusesAMillionLevelsWithoutExhaustingTheStack) {
  std::string text;
  for (int i = 0; i < 1000000; ++i) text += "{\"a\":";
  text += "1" + std::string(1000000, '}');
  EXPECT_FALSE(parse_json(text).has_value());
}

TEST(BoundedJson, WatchSeesEventsAndCanRefuse) {
  int keys = 0;
  auto count = [&keys](int, nlohmann::json::parse_event_t e, nlohmann::json&) {
    if (e == nlohmann::json::parse_event_t::key) ++keys;
    return true;
  };
  // The callback sees the keys a, b and c, so it counts three.
  auto v = parse_json(R"({"a":{"b":1},"c":[2]})", count);
  ASSERT_TRUE(v.has_value());
  EXPECT_EQ((*v)["a"]["b"], 1);
  EXPECT_EQ(keys, 3);

  auto refuse = [](int, nlohmann::json::parse_event_t e, nlohmann::json&) -> bool {
    if (e == nlohmann::json::parse_event_t::key) throw std::runtime_error("no keys");
    return true;
  };
  // A throw from the callback makes the parse fail. An array has no keys, so the callback never
  // throws for it.
  EXPECT_FALSE(parse_json(R"({"a":1})", refuse).has_value());
  EXPECT_TRUE(parse_json("[1,2]", refuse).has_value());
}

}  // namespace
}  // namespace tamri
