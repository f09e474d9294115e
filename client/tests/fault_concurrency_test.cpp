// Many commands at once on one home, as an impatient page would send them:
// async tasks on the runtime while the sync commands run on this thread.
// Every call is answered exactly once and the files stay whole. Its name
// puts it in the ThreadSanitizer run.
#include <gtest/gtest.h>

#include <future>
#include <string>
#include <vector>

#include "account_support.h"
#include "auth/store.h"
#include "codex/config_state.h"

namespace tamri::test {
namespace {

using nlohmann::json;

TEST_F(AccountTest, ConcurrentCommandsOnOneHomeAllAnswerAndKeepFilesWhole) {
  sign_in_locally();
  std::filesystem::create_directories(home / ".codex");
  const std::string original = "model = \"o3\"\n";
  write_file(home / ".codex/config.toml", original);

  const std::vector<std::pair<std::string, json>> async_calls = {
      {"validate_session", json::object()}, {"get_subscription", json::object()}, {"get_api_key", json::object()},
      {"list_models", json::object()},      {"configure", json::object()},        {"redeem", {{"code", "REDEEM-100"}}},
      {"self_test", json::object()},        {"check_update", json::object()},
  };
  std::vector<std::future<Answered>> running;
  for (int round = 0; round < 4; ++round)
    for (const auto& [name, args] : async_calls) running.push_back(start_command(name, args));

  // The sync commands, on this thread, while the tasks run.
  for (int i = 0; i < 20; ++i) {
    for (const char* name : {"get_model", "detect_config_state", "stored_user"})
      EXPECT_TRUE(call_command(name).ok) << name;
    EXPECT_TRUE(call_command("resolve_username", {{"email", "a@example.com"}}).ok);
  }

  for (auto& f : running) {
    ASSERT_EQ(f.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    Answered a = f.get();
    EXPECT_FALSE(a.value.is_discarded()) << a.text.substr(0, 200);
  }

  EXPECT_TRUE(auth::decode_auth_store(auth_file_text()).has_value()) << auth_file_text();
  std::string config = read_file(home / ".codex/config.toml");
  EXPECT_TRUE(codex::config_uses_own_provider(config)) << config;
  // However the runs interleaved, exactly one export line, and the user's
  // file in the newest backup.
  std::string env = read_file(home / ".zshenv");
  std::size_t lines = 0;
  for (std::size_t at = env.find("export TAMRI_API_KEY="); at != std::string::npos;
       at = env.find("export TAMRI_API_KEY=", at + 1))
    ++lines;
  EXPECT_EQ(lines, 1u) << env;
  bool backed_up = false;
  for (const auto& e : std::filesystem::directory_iterator(home / ".codex"))
    if (e.path().filename().string().rfind("config.toml.bak", 0) == 0 && read_file(e.path()) == original)
      backed_up = true;
  EXPECT_TRUE(backed_up);
}

}  // namespace
}  // namespace tamri::test
