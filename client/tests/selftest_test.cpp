/*
 * Runs the self-test and its fix_all command against a fake gateway inside a temporary home, then
 * checks the seven-item report item by item. The SelfTest fixture points the API base URL at the
 * fake gateway in SetUp, so every request the checks make lands there and can be counted
 * afterwards. sign_in saves a login token and the gateway's refresh cookie before a test asks for
 * a report. Items 1 to 3 read local state: an installed app, config.toml and the shell environment
 * file. Items 4 to 7 need a session, and expect_remote compares them as a block of four. Tests
 * that lose the network move the URL again, to a port no server holds.
 */
#include "selftest/selftest.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "auth/api_key.h"
#include "auth/store.h"
#include "auth/subscription.h"
#include "base/settings.h"
#include "codex/config_writer.h"
#include "codex/paths.h"
#include "codex_support.h"
#include "fake_gateway/fake_gateway.h"
#include "support/closed_port.h"
#include "support/temp_home.h"

namespace tamri::selftest {
namespace {

namespace fs = std::filesystem;
using test::call_command;
using test::read_file;
using test::TempHome;
using test::write_file;

// Current wall-clock time in whole seconds since the epoch. Expiry times are built an hour or a
// day either side of it, so the expiry check sees them as clearly past or clearly future.
std::int64_t now() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Builds a saved subscription from the given remaining quota, unlimited flag and expiry. The same
// remain value fills both the third and fifth fields, and the fourth stays 0, so between cases
// only remain, unlimited and expires change.
auth::Subscription account(std::int64_t remain, bool unlimited, std::int64_t expires) {
  return auth::Subscription{"tester@example.com", "tester", remain, 0, remain, unlimited, expires, 1700000000};
}

class SelfTest : public ::testing::Test {
 protected:
  // gw is constructed before SetUp runs, so its base_url is already known here. Overriding the URL
  // before any command runs makes every request of the checks reach gw and show in gw.requests().
  void SetUp() override { settings::override_api_base_url_for_testing(gw.base_url()); }
  // A fatal ASSERT inside this void helper only returns from the helper, not from the calling
  // test. The calling test then goes on without a full sign-in, and the report it gets fails in
  // its own EXPECTs.
  void sign_in() {
    ASSERT_TRUE(auth::save_token(gw.issue_login()).ok());
    ASSERT_TRUE(auth::save_refresh_cookie(gw.current_refresh_cookie()).ok());
  }
  // Runs the self-test directly and checks the shape every report must have: exactly seven items,
  // numbered from 1, so items[i] carries id i + 1.
  SelfTestReport report() {
    auto r = run_self_test();
    EXPECT_TRUE(r.ok());
    EXPECT_EQ(r->items.size(), 7u);
    for (std::size_t i = 0; i < r->items.size(); ++i) EXPECT_EQ(r->items[i].id, i + 1);
    return std::move(r).value();
  }
  TempHome home;
  fake::FakeGateway gw;
};

// Compares items 4 to 7, held at indices 3 to 6, against the first four entries of want. None of
// these remote checks offers a fix in any case, so fix must be empty for each of them.
void expect_remote(const SelfTestReport& r, std::vector<std::pair<bool, std::string>> want) {
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(r.items[3 + i].ok, want[i].first) << "check " << i + 4;
    EXPECT_EQ(r.items[3 + i].detail, want[i].second) << "check " << i + 4;
    EXPECT_EQ(r.items[3 + i].fix, std::nullopt);
  }
}

// With no saved token the command sends nothing to the gateway. The whole reply text is compared,
// so member order and spelling both count. Item 1 depends on the machine running the test, so its
// expected text is chosen at run time by the install check.
TEST_F(SelfTest, NotSignedInSendsNothing) {
  auto a = call_command("self_test");
  ASSERT_TRUE(a.ok) << a.text;
  EXPECT_TRUE(gw.requests().empty());
  const std::string chatgpt =
      codex::is_chatgpt_installed()
          ? R"({"id":1,"ok":true,"label":"ChatGPT 桌面版是否安装","detail":"已检测到 ChatGPT","fix":null})"
          : R"({"id":1,"ok":false,"label":"ChatGPT 桌面版是否安装","detail":"未检测到 ChatGPT，请先安装","fix":null})";
  EXPECT_EQ(
      a.text,
      R"({"items":[)" + chatgpt +
          R"(,{"id":2,"ok":false,"label":"ChatGPT 配置是否已写入","detail":"config.toml 未配置中转地址","fix":"write_toml"})"
          R"(,{"id":3,"ok":false,"label":"环境变量是否已注入","detail":"环境变量缺失（key 未注入）","fix":"set_env"})"
          R"(,{"id":4,"ok":false,"label":"网关连通性","detail":"请先登录后检测","fix":null})"
          R"(,{"id":5,"ok":false,"label":"Key 是否有效","detail":"请先登录后检测","fix":null})"
          R"(,{"id":6,"ok":false,"label":"额度是否充足","detail":"请先登录后检测","fix":null})"
          R"(,{"id":7,"ok":false,"label":"账号是否到期","detail":"请先登录后检测","fix":null})"
          R"(],"all_ok":false,"session_expired":false})");
}

TEST_F(SelfTest, LocalChecksPass) {
  // A config.toml that names the tamri provider and a .zshenv that exports the key are enough for
  // items 2 and 3 to pass with no fix offered.
  write_file(home / ".codex/config.toml", "model_provider = \"tamri\"\n");
  write_file(home / ".zshenv", "export TAMRI_API_KEY=sk-x\n");
  auto r = report();
  EXPECT_EQ(r.items[1].detail, "config.toml 已指向中转网关");
  EXPECT_EQ(r.items[1].fix, std::nullopt);
  EXPECT_EQ(r.items[2].detail, "TAMRI_API_KEY 已注入");
  EXPECT_EQ(r.items[2].fix, std::nullopt);
  EXPECT_EQ(r.items[1].label, "ChatGPT 配置是否已写入");
}

TEST_F(SelfTest, ExpiredSession) {
  // This token was never issued by the fake gateway, and there is no cookie to refresh it with. So
  // the report sets session_expired and fails all four remote checks with the same detail.
  ASSERT_TRUE(auth::save_token("stale-token").ok());  // and no refresh cookie
  auto r = report();
  EXPECT_TRUE(r.session_expired);
  EXPECT_FALSE(r.all_ok);
  expect_remote(r, {{false, "登录已过期，请重新登录"},
                    {false, "登录已过期，请重新登录"},
                    {false, "登录已过期，请重新登录"},
                    {false, "登录已过期，请重新登录"}});
  // Without a key, the key probe against /v1/models is never sent.
  EXPECT_EQ(gw.count("GET", "/v1/models"), 0u);
}

TEST_F(SelfTest, NoKey) {
  sign_in();
  // Two ways the key fetch can fail. An empty token list gives error code "auth", and a 500 gives
  // "http". Both read in the report as a missing key, not as an expired session.
  const std::pair<const char*, fake::Answer> cases[] = {
      {"auth", fake::Answer::ok(nlohmann::json{{"items", nlohmann::json::array()}})},
      {"http", fake::Answer::fail("oops", 500)},
  };
  for (const auto& [code, answer] : cases) {
    gw.script("GET", "/api/token/", answer);
    // Confirms that the scripted answer yields the expected error code before the report is taken,
    // so each case really exercises the failure it names.
    ASSERT_EQ(auth::fetch_api_key().error().code, code);
    auto r = report();
    EXPECT_FALSE(r.session_expired);
    expect_remote(r, {{false, "未找到 API Key，请联系管理员开通"},
                      {false, "未找到 API Key，请联系管理员开通"},
                      {false, "未找到 API Key"},
                      {false, "未找到 API Key"}});
  }
  EXPECT_EQ(gw.count("GET", "/v1/models"), 0u);
}

// A lost network is not a missing key: the report reads as for a gateway
// that went away after the key came, and the checks of the saved account
// still run.
TEST_F(SelfTest, GatewayUnreachableBeforeKeyFetch) {
  sign_in();
  // Quota 10 with an expiry an hour ago. Items 6 and 7 then show that the saved account is still
  // read and judged even with no network.
  ASSERT_TRUE(auth::save_subscription(account(10, false, now() - 3600)).ok());
  // Stopping gw and pointing at a closed port makes the key fetch fail with code "network" rather
  // than with an HTTP error.
  gw.stop();
  test::ClosedPort closed;  // nothing may take over the stopped gateway's port
  settings::override_api_base_url_for_testing(closed.origin());
  ASSERT_EQ(auth::fetch_api_key().error().code, "network");
  // Both commands must produce the same remote items. fix_all additionally writes configuration,
  // which is checked after the loop.
  for (const char* command : {"self_test", "fix_all"}) {
    SCOPED_TRACE(command);
    auto a = call_command(command);
    ASSERT_TRUE(a.ok) << a.text;
    auto j = nlohmann::json::parse(a.text);
    EXPECT_EQ(j["session_expired"], false);
    // Item 5 reports HTTP 0 because the probe got no HTTP status at all.
    const std::pair<bool, std::string> want[] = {{false, "无法连接网关，请检查网络"},
                                                 {false, "校验异常（HTTP 0）"},
                                                 {true, "额度充足"},
                                                 {false, "已到期，请续费"}};
    for (std::size_t i = 0; i < 4; ++i) {
      EXPECT_EQ(j["items"][3 + i]["ok"], want[i].first) << "check " << i + 4;
      EXPECT_EQ(j["items"][3 + i]["detail"], want[i].second) << "check " << i + 4;
      EXPECT_EQ(j["items"][3 + i]["fix"], nullptr) << "check " << i + 4;
    }
  }
  // fix_all still wrote the configuration; without a key there is no export line.
  EXPECT_TRUE(codex::config_uses_own_provider(read_file(home / ".codex/config.toml")));
  // No key was fetched, so no .zshenv with an export line is written.
  EXPECT_FALSE(fs::exists(home / ".zshenv"));
}

TEST_F(SelfTest, AllGood) {
  sign_in();
  // Expiry one day ahead, so item 7 passes.
  ASSERT_TRUE(auth::save_subscription(account(10, false, now() + 86400)).ok());
  write_file(home / ".codex/config.toml", "model_provider = \"tamri\"\n");
  write_file(home / ".zshenv", "export TAMRI_API_KEY=sk-x\n");
  auto r = report();
  expect_remote(r, {{true, "网关连通正常"}, {true, "Key 有效"}, {true, "额度充足"}, {true, "未到期"}});
  // all_ok also needs item 1, which depends on whether the app is installed on this machine.
  EXPECT_EQ(r.all_ok, codex::is_chatgpt_installed());
  auto probes = gw.requests_to("GET", "/v1/models");
  // Exactly two probes are sent. The first carries no Authorization header, and the second carries
  // the fetched key as "Bearer sk-" plus the scenario's key.
  ASSERT_EQ(probes.size(), 2u);
  EXPECT_FALSE(probes[0].header("Authorization").has_value());
  EXPECT_EQ(probes[1].header("Authorization"), "Bearer sk-" + gw.scenario().api_key);
}

TEST_F(SelfTest, ProbeStatuses) {
  sign_in();
  // Item 4 passes for any HTTP answer, even 500. Item 5 passes only on 200. 401 and 403 read as an
  // invalid or disabled key, and any other status, 204 included, is shown with its number.
  const std::pair<int, std::pair<bool, std::string>> cases[] = {
      {500, {false, "校验异常（HTTP 500）"}},
      {401, {false, "Key 无效或已被禁用"}},
      {403, {false, "Key 无效或已被禁用"}},
      {204, {false, "校验异常（HTTP 204）"}},
      {200, {true, "Key 有效"}},
  };
  for (const auto& [status, check5] : cases) {
    gw.script("GET", "/v1/models", fake::Answer{.status = status, .body = "{}"});
    auto r = report();
    EXPECT_TRUE(r.items[3].ok) << status;
    EXPECT_EQ(r.items[3].detail, "网关连通正常");
    EXPECT_EQ(r.items[4].ok, check5.first) << status;
    EXPECT_EQ(r.items[4].detail, check5.second);
  }
}

TEST_F(SelfTest, GatewayUnreachableAfterKeyFetch) {
  sign_in();
  // The key arrives, then the gateway goes away before the probes.
  test::ClosedPort closed;
  // This handler runs when the key is fetched and moves the base URL to the closed port. So the
  // key arrives, but both probes that follow fail.
  gw.handle("POST", "/api/token/1/key", [&closed](const fake::RecordedRequest&) {
    settings::override_api_base_url_for_testing(closed.origin());
    return fake::Answer::ok({{"key", "abc"}});
  });
  // An expiry of 0 counts as not expired, as the quota and expiry cases also show.
  ASSERT_TRUE(auth::save_subscription(account(10, false, 0)).ok());
  auto r = report();
  expect_remote(
      r, {{false, "无法连接网关，请检查网络"}, {false, "校验异常（HTTP 0）"}, {true, "额度充足"}, {true, "未到期"}});
}

TEST_F(SelfTest, QuotaAndExpiryFromTheSavedAccount) {
  sign_in();
  // With unlimited set, quota passes at remain 0 and an expiry of -1 reads as no expiry set.
  // Otherwise remain of 0 or below fails. Expiry 1, one second after the epoch, is long past.
  struct Case {
    std::int64_t remain;
    bool unlimited;
    std::int64_t expires;
    std::pair<bool, std::string> quota, expiry;
  } cases[] = {
      {0, true, -1, {true, "不限额度"}, {true, "未设置到期（额度停为主）"}},
      {0, false, 0, {false, "额度不足，请充值"}, {true, "未到期"}},
      {-5, false, 1, {false, "额度不足，请充值"}, {false, "已到期，请续费"}},
      {1, false, now() + 3600, {true, "额度充足"}, {true, "未到期"}},
      {1, false, now() - 3600, {true, "额度充足"}, {false, "已到期，请续费"}},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(auth::save_subscription(account(c.remain, c.unlimited, c.expires)).ok());
    auto r = report();
    EXPECT_EQ(std::make_pair(r.items[5].ok, r.items[5].detail), c.quota) << c.remain << " " << c.expires;
    EXPECT_EQ(std::make_pair(r.items[6].ok, r.items[6].detail), c.expiry) << c.remain << " " << c.expires;
  }
}

TEST_F(SelfTest, MissingAccountStillProbes) {
  sign_in();
  // With no saved subscription, both probes still run and pass, while items 6 and 7 fail for lack
  // of data.
  auth::clear_subscription();
  auto r = report();
  expect_remote(r,
                {{true, "网关连通正常"}, {true, "Key 有效"}, {false, "未能获取额度信息"}, {false, "未能获取到期信息"}});
}

TEST_F(SelfTest, FixAllOnForeignConfiguration) {
  sign_in();
  // A config naming another provider plus an old key. fix_all must replace both, keep exactly one
  // backup holding the old config verbatim, write the fetched key quoted, and leave no
  // .tamri-configured marker.
  const std::string foreign = "model_provider = \"azure\"\nmodel = \"o3\"\n";
  write_file(home / ".codex/config.toml", foreign);
  write_file(home / ".zshenv", "export TAMRI_API_KEY=sk-old\n");
  auto a = call_command("fix_all");
  ASSERT_TRUE(a.ok) << a.text;
  auto j = nlohmann::json::parse(a.text);
  EXPECT_EQ(j["items"][1]["ok"], true);
  EXPECT_EQ(j["items"][2]["ok"], true);
  EXPECT_EQ(j["items"][1]["fix"], nullptr);
  EXPECT_TRUE(codex::config_uses_own_provider(read_file(home / ".codex/config.toml")));
  EXPECT_EQ(read_file(home / ".zshenv"), "export TAMRI_API_KEY=\"sk-" + gw.scenario().api_key + "\"\n");
  EXPECT_FALSE(fs::exists(home / ".codex/.tamri-configured"));
  int backups = 0;
  for (const auto& e : fs::directory_iterator(home / ".codex"))
    if (e.path().filename().string().starts_with("config.toml.bak-")) {
      ++backups;
      EXPECT_EQ(read_file(e.path()), foreign);
    }
  EXPECT_EQ(backups, 1);
  EXPECT_EQ(gw.count("POST", "/api/token/1/key"), 2u) << "once to export, once for the self-test";
}

TEST_F(SelfTest, FixAllWithoutKeyWritesConfigurationOnly) {
  // Not signed in: the configuration is still written, no .zshenv is created, and the remote
  // checks ask for a sign-in.
  auto a = call_command("fix_all");
  ASSERT_TRUE(a.ok) << a.text;
  EXPECT_TRUE(codex::config_uses_own_provider(read_file(home / ".codex/config.toml")));
  EXPECT_FALSE(fs::exists(home / ".zshenv"));
  EXPECT_EQ(nlohmann::json::parse(a.text)["items"][3]["detail"], "请先登录后检测");
}

}  // namespace
}  // namespace tamri::selftest
