// Reading switches and text values from the environment.
#include "base/env.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "codex_support.h"

namespace tamri::env {
namespace {

using test::ScopedEnv;

// Only the exact value "1" turns a switch on. A leading space, a trailing newline, "0", "yes",
// empty and unset all read as off.
TEST(Env, SwitchCountsOnlyForExactlyOne) {
  const std::pair<std::optional<std::string>, bool> cases[] = {
      {std::string("1"), true},    {std::string("0"), false}, {std::string("yes"), false}, {std::string(" 1"), false},
      {std::string("1\n"), false}, {std::string(""), false},  {std::nullopt, false},
  };
  for (const auto& [value, on] : cases) {
    // ScopedEnv restores the previous value at the end of each iteration, so cases do not leak
    // into one another.
    ScopedEnv env("TAMRI_SIM_NO_CHATGPT", value);
    EXPECT_EQ(switch_on("TAMRI_SIM_NO_CHATGPT"), on) << value.value_or("<unset>");
  }
}

// Empty and space-padded values come back byte for byte. A lone high byte or a truncated multibyte
// sequence makes the value unreadable, so the result is nullopt.
TEST(Env, Utf8ValueOnlyForValidText) {
  const std::pair<std::optional<std::string>, std::optional<std::string>> cases[] = {
      {std::nullopt, std::nullopt},
      {std::string(""), std::string("")},
      {std::string(" /home/a b "), std::string(" /home/a b ")},
      {std::string("/home/\xe5\xbc\xa0"), std::string("/home/\xe5\xbc\xa0")},
      {std::string("/home/caf\xe9"), std::nullopt},
      {std::string("/home/\xe5\xbc"), std::nullopt},
  };
  for (const auto& [value, read] : cases) {
    ScopedEnv env("TAMRI_ENV_TEST_VALUE", value);
    EXPECT_EQ(utf8_value("TAMRI_ENV_TEST_VALUE"), read) << value.value_or("<unset>");
  }
}

}  // namespace
}  // namespace tamri::env
