/*
 * Checks the path and state helpers against controlled HOME values and temporary homes. It covers
 * how the config and shell file paths join to HOME, how path_exists treats links, when the app
 * counts as installed, which config texts name the own provider, and how detect_config_state and
 * its JSON answer read each file. Each test sets HOME through ScopedEnv or TempHome, so the
 * helpers must be called while that scope is alive.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "codex/config_state.h"
#include "codex/config_writer.h"
#include "codex/paths.h"
#include "codex_support.h"
#include "lib/dispatch.h"
#include "support/temp_home.h"

namespace tamri::codex {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::ScopedCwd;
using test::ScopedEnv;
using test::TempHome;
using test::write_file;

// One HOME value with the two paths expected from it; a home of nullopt means the variable is
// unset.
struct HomeCase {
  const char* name;
  std::optional<std::string> home;
  std::string config_path;
  std::string zshenv;
};

// The cases pin the joining rule. An unset or not-UTF-8 HOME falls back to ".", giving
// "./.codex/config.toml", while an empty HOME gives the bare ".codex/config.toml". A trailing
// slash is not doubled, and "/" yields "/.codex/config.toml".
TEST(CodexPaths, HomeRule) {
  const HomeCase cases[] = {
      {"unset", std::nullopt, "./.codex/config.toml", "./.zshenv"},
      {"empty", std::string(), ".codex/config.toml", ".zshenv"},
      {"not utf-8", std::string("/tmp/\xff\xfe"), "./.codex/config.toml", "./.zshenv"},
      {"plain", std::string("/home/u"), "/home/u/.codex/config.toml", "/home/u/.zshenv"},
      {"trailing slash", std::string("/home/u/"), "/home/u/.codex/config.toml", "/home/u/.zshenv"},
      {"root", std::string("/"), "/.codex/config.toml", "/.zshenv"},
  };
  for (const auto& c : cases) {
    // Declared inside the loop, so each case sets HOME only for its own iteration.
    ScopedEnv env("HOME", c.home);
    EXPECT_EQ(codex_config_path(), c.config_path) << c.name;
    EXPECT_EQ(zshenv_path(), c.zshenv) << c.name;
  }
  ScopedEnv env("HOME", std::string("/h"));
  EXPECT_EQ(configured_marker_path(), "/h/.codex/.tamri-configured");
  EXPECT_EQ(chatgpt_test_file_path(), "/h/.tamri/.sim-no-chatgpt");
}

// Without HOME every file lies below the working directory.
TEST(CodexPaths, EmptyHomeReadsWorkingDirectory) {
  TempHome dir;
  ScopedCwd cwd(dir.path());
  write_file(dir / ".codex/config.toml", "model_provider = \"tamri\"\n");
  write_file(dir / ".zshenv", "export TAMRI_API_KEY=sk-1\n");
  // An unset HOME, an empty one and a non-UTF-8 one must each make detect_config_state report both
  // the config and the key as set.
  for (auto home :
       {std::optional<std::string>(), std::optional<std::string>(""), std::optional<std::string>("\xc3\x28")}) {
    ScopedEnv env("HOME", home);
    auto s = detect_config_state();
    ASSERT_TRUE(s.ok());
    EXPECT_TRUE(s->codex_configured);
    EXPECT_TRUE(s->env_key_set);
  }
}

// path_exists follows symbolic links: a link to a directory counts, a dangling link does not, and
// a path below a regular file is reported missing rather than failing.
TEST(CodexPaths, ExistenceFollowsLinks) {
  TempHome home;
  write_file(home / "file", "");
  fs::create_directory(home / "dir");
  fs::create_directory_symlink(home / "dir", home / "link-to-dir");
  fs::create_symlink(home / "nowhere", home / "dangling");
  EXPECT_TRUE(path_exists((home / "file").string()));
  EXPECT_TRUE(path_exists((home / "dir").string()));
  EXPECT_TRUE(path_exists((home / "link-to-dir").string()));
  EXPECT_FALSE(path_exists((home / "dangling").string()));
  EXPECT_FALSE(path_exists((home / "file/below-a-file").string()));
}

// The app itself lives outside the home; with the switch or the test file
// it is hidden whatever the machine holds.
TEST(CodexPaths, ChatgptHiddenBySwitchOrTestFile) {
  TempHome home;
  {
    ScopedEnv env("TAMRI_SIM_NO_CHATGPT", std::string("1"));
    EXPECT_FALSE(is_chatgpt_installed());
  }
  ScopedEnv env("TAMRI_SIM_NO_CHATGPT", std::string("0"));
  // With the switch at "0", the answer falls back to whether chatgpt_app_path exists on this
  // machine, so it is only compared with path_exists.
  EXPECT_EQ(is_chatgpt_installed(), path_exists(std::string(chatgpt_app_path)));
  write_file(home / ".tamri/.sim-no-chatgpt", "");
  EXPECT_FALSE(is_chatgpt_installed());
}

TEST(CodexPaths, OwnProviderCheck) {
  // Only a top-level model_provider whose string is exactly tamri counts, in either quote style. A
  // different case, extra whitespace, an array, a key under a table, a dotted key, unparsable text
  // and empty text all fail.
  const std::pair<const char*, bool> cases[] = {
      {"model_provider = \"tamri\"\n", true},
      {"model_provider = 'tamri'\nmodel = 5\n", true},
      {"model_provider = \"Tamri\"\n", false},
      {"model_provider = \" tamri\"\n", false},
      {"model_provider = [\"tamri\"]\n", false},
      {"model_provider = \"tamri\"\nmodel_provider = \"x\"\n", false},  // not valid TOML
      {"[x]\nmodel_provider = \"tamri\"\n", false},
      {"model_providers.tamri.name = \"Tamri\"\n", false},
      {"this is = = not toml", false},
      {"", false},
  };
  for (const auto& [text, ours] : cases) EXPECT_EQ(config_uses_own_provider(text), ours) << text;
}

// The JSON keeps the ConfigState field order: chatgpt_installed, codex_configured, env_key_set,
// configured_mark, windows_arch.
TEST(CodexPaths, StateJsonForm) {
  EXPECT_EQ(
      config_state_to_json(ConfigState{}),
      R"({"chatgpt_installed":false,"codex_configured":false,"env_key_set":false,"configured_mark":false,"windows_arch":""})");
  EXPECT_EQ(
      config_state_to_json(ConfigState{true, true, true, true, ""}),
      R"({"chatgpt_installed":true,"codex_configured":true,"env_key_set":true,"configured_mark":true,"windows_arch":""})");
}

// The one answer of detect_config_state, configure and restore.
TEST(CodexPaths, RespondConfigStateAnswersTheStateOrRejects) {
  // A state answers ok with its JSON, while an ApiError answers not ok with a code and message
  // object, the message passed through unchanged.
  auto ok = answer_of(respond_config_state(ConfigState{true, false, true, false, ""}));
  EXPECT_TRUE(ok.ok);
  EXPECT_EQ(
      ok.json,
      R"({"chatgpt_installed":true,"codex_configured":false,"env_key_set":true,"configured_mark":false,"windows_arch":""})");
  auto failed = answer_of(respond_config_state(ApiError{"io", "文件操作失败：Permission denied (os error 13)"}));
  EXPECT_FALSE(failed.ok);
  EXPECT_EQ(failed.json, R"j({"code":"io","message":"文件操作失败：Permission denied (os error 13)"})j");
}

TEST(CodexPaths, DetectReadsEachFile) {
  TempHome home;
  auto s = detect_config_state();
  ASSERT_TRUE(s.ok());
  // In an empty home only chatgpt_installed can differ from the defaults, so the expected state
  // sets just that first field.
  EXPECT_EQ(config_state_to_json(*s), config_state_to_json(ConfigState{is_chatgpt_installed()}));

  // Not UTF-8: the file does not read as text.
  write_file(home / ".codex/config.toml", "model_provider = \"tamri\"\n# \xff\n");
  // A config naming the provider still reads as unconfigured when any byte makes the file invalid
  // UTF-8, even one inside a comment.
  EXPECT_FALSE(detect_config_state()->codex_configured);
  write_file(home / ".codex/config.toml", "model_provider = \"tamri\"\n");
  EXPECT_TRUE(detect_config_state()->codex_configured);

  // The marker's content is never read: empty file or directory alike.
  write_file(home / ".codex/.tamri-configured", "");
  EXPECT_TRUE(detect_config_state()->configured_mark);
  fs::remove(home / ".codex/.tamri-configured");
  fs::create_directory(home / ".codex/.tamri-configured");
  EXPECT_TRUE(detect_config_state()->configured_mark);

  // A commented export is ignored, and an export with an empty value does not count as a key.
  write_file(home / ".zshenv", "# export TAMRI_API_KEY=sk-1\nexport TAMRI_API_KEY=\"\"\n");
  EXPECT_FALSE(detect_config_state()->env_key_set);
  // A later non-empty export counts even after an empty one, despite the leading tab and CRLF
  // endings.
  write_file(home / ".zshenv", "export TAMRI_API_KEY=\"\"\r\n\texport TAMRI_API_KEY=sk-2\r\n");
  EXPECT_TRUE(detect_config_state()->env_key_set);
}

}  // namespace
}  // namespace tamri::codex
