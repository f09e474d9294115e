// Many commands at once on one home, as an impatient page would send them:
// async tasks on the runtime while the sync commands run on this thread.
// Every call is answered exactly once and the files stay whole. Its name
// puts it in the ThreadSanitizer run.
#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <string>
#include <vector>

#include "account_support.h"
#include "auth/store.h"
#include "base/settings.h"
#include "base/version.h"
#include "codex/config_state.h"
#include "codex/config_writer.h"
#include "codex/paths.h"

namespace tamri::test {
namespace {

using nlohmann::json;

// The fake's account as get_subscription answers it, before or after the
// one accepted top-up (each call may land on either side of it).
void expect_tester_subscription(const Answered& a, const std::string& name) {
  ASSERT_TRUE(a.ok) << name << ": " << a.text;
  ASSERT_TRUE(a.value.is_object()) << name << ": " << a.text;
  EXPECT_EQ(a.value.value("email", ""), "tester@example.com") << name;
  EXPECT_EQ(a.value.value("username", ""), "tester") << name;
  EXPECT_EQ(a.value.value("used_quota", 0), 1250) << name;
  EXPECT_EQ(a.value.value("expired_time", 0), 1900000000) << name;
  EXPECT_EQ(a.value.value("created_time", 0), 1700000000) << name;
  EXPECT_EQ(a.value.value("unlimited_quota", true), false) << name;
  const auto quota = a.value.value("quota", 0);
  EXPECT_TRUE(quota == 500000 || quota == 600000) << name << ": " << a.text;
  EXPECT_EQ(a.value.value("remain_quota", 0), quota) << name;
}

void expect_config_state(const Answered& a, const std::string& name) {
  ASSERT_TRUE(a.ok) << name << ": " << a.text;
  ASSERT_TRUE(a.value.is_object()) << a.text;
  for (const char* key : {"chatgpt_installed", "codex_configured", "env_key_set", "configured_mark"})
    EXPECT_TRUE(a.value.contains(key) && a.value[key].is_boolean()) << name << " " << key << ": " << a.text;
  EXPECT_EQ(a.value.value("windows_arch", "?"), "") << name;
}

TEST_F(AccountTest, ConcurrentCommandsOnOneHomeAllAnswerAndKeepFilesWhole) {
  sign_in_locally();
  settings::override_download_base_url_for_testing(gw.base_url() + "/download");
  gw.with_scenario([](fake::Scenario& s) { s.manifest_version = std::string(app_version); });
  std::filesystem::create_directories(home / ".codex");
  const std::string original = "model = \"o3\"\n";
  write_file(home / ".codex/config.toml", original);

  // What each caller must get, however the calls interleave. Every round
  // redeems the same single-use code: exactly one of them is accepted.
  using Check = std::function<void(const Answered&)>;
  const std::string api_key = "\"sk-" + gw.scenario().api_key + "\"";
  int redeemed = 0;
  struct Call {
    std::string name;
    json args;
    Check check;
  };
  const std::vector<Call> async_calls = {
      {"validate_session", json::object(),
       [](const Answered& a) { expect_tester_subscription(a, "validate_session"); }},
      {"get_subscription", json::object(),
       [](const Answered& a) { expect_tester_subscription(a, "get_subscription"); }},
      {"get_api_key", json::object(),
       [&](const Answered& a) {
         EXPECT_TRUE(a.ok);
         EXPECT_EQ(a.text, api_key);
       }},
      {"list_models", json::object(),
       [](const Answered& a) {
         EXPECT_TRUE(a.ok);
         EXPECT_EQ(a.text, R"(["gpt-5","gpt-5-codex","gpt-4.1"])");
       }},
      {"configure", json::object(),
       [](const Answered& a) {
         expect_config_state(a, "configure");
         EXPECT_EQ(a.value.value("codex_configured", false), true) << a.text;
         EXPECT_EQ(a.value.value("env_key_set", false), true) << a.text;
         EXPECT_EQ(a.value.value("configured_mark", false), true) << a.text;
       }},
      {"redeem",
       {{"code", "REDEEM-100"}},
       [&](const Answered& a) {
         if (a.ok) {
           ++redeemed;
           expect_tester_subscription(a, "redeem");
           EXPECT_EQ(a.value.value("quota", 0), 600000) << a.text;
         } else {
           EXPECT_EQ(a.text, R"({"code":"error","message":"兑换码无效或已被使用"})");
         }
       }},
      {"self_test", json::object(),
       [](const Answered& a) {
         ASSERT_TRUE(a.ok) << a.text;
         EXPECT_EQ(a.value.value("session_expired", true), false) << a.text;
         const json& items = a.value["items"];
         ASSERT_TRUE(items.is_array() && items.size() == 7) << a.text;
         for (std::size_t i = 0; i < items.size(); ++i) EXPECT_EQ(items[i].value("id", 0u), i + 1) << a.text;
         // Gateway reachable and the key valid, whatever the files' state.
         EXPECT_EQ(items[3].value("ok", false), true) << a.text;
         EXPECT_EQ(items[4].value("ok", false), true) << a.text;
       }},
      {"check_update", json::object(),
       [](const Answered& a) {
         ASSERT_TRUE(a.ok) << a.text;
         EXPECT_EQ(a.value.value("current_version", ""), app_version);
         EXPECT_EQ(a.value.value("latest_version", ""), app_version);
         EXPECT_EQ(a.value.value("has_update", true), false);
       }},
  };
  const int rounds = 4;
  std::vector<std::pair<const Call*, std::future<Answered>>> running;
  for (int round = 0; round < rounds; ++round)
    for (const auto& c : async_calls) running.emplace_back(&c, start_command(c.name, c.args));

  // The sync commands, on this thread, while the tasks run.
  for (int i = 0; i < 20; ++i) {
    auto model = call_command("get_model");
    EXPECT_TRUE(model.ok);
    EXPECT_TRUE(model.value == "o3" || model.value == std::string(codex::default_model)) << model.text;
    expect_config_state(call_command("detect_config_state"), "detect_config_state");
    auto user = call_command("stored_user");
    // Nothing saved yet, or what a validation or the top-up saved.
    if (user.value.is_null())
      EXPECT_TRUE(user.ok);
    else
      expect_tester_subscription(user, "stored_user");
    auto name = call_command("resolve_username", {{"email", "a@example.com"}});
    EXPECT_TRUE(name.ok);
    EXPECT_EQ(name.text, R"("a")");
  }

  for (auto& [call, f] : running) {
    ASSERT_EQ(f.wait_for(std::chrono::seconds(60)), std::future_status::ready) << call->name;
    Answered a = f.get();
    SCOPED_TRACE(call->name);
    call->check(a);
  }
  EXPECT_EQ(redeemed, 1);
  EXPECT_EQ(gw.scenario().quota, 600000);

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
