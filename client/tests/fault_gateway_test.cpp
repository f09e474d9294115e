// Gateway faults against every command that talks to it: each rejects with
// its ApiError (or gives its never-rejecting answer), the page receives
// valid UTF-8 JSON, and nothing on disk changes.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "account_support.h"
#include "auth/store.h"
#include "auth/subscription.h"
#include "base/text.h"
#include "fake_gateway/fake_gateway.h"
#include "support/closed_port.h"

namespace tamri::test {
namespace {

namespace fs = std::filesystem;
using fake::Answer;
using nlohmann::json;

// Every route the commands below reach.
const std::vector<std::pair<std::string, std::string>> routes = {
    {"POST", "/api/user/login"},  {"POST", "/api/user/auth/refresh"}, {"GET", "/api/user/self"},
    {"GET", "/api/token/"},       {"POST", "/api/token/1/key"},       {"POST", "/api/user/topup"},
    {"GET", "/v1/models"},        {"GET", "/download/latest.json"},   {"POST", "/api/verify"},
    {"GET", "/api/verification"},
};

struct Fault {
  const char* name;
  // Rejection code of a command that passes the gateway's failure on.
  const char* code;
  std::function<void(fake::FakeGateway&, const std::string& method, const std::string& path)> apply;
  bool refused = false;  // the gateway is not listening at all
};

const std::string ten_mib(10 * 1024 * 1024, 'x');

const Fault faults[] = {
    {"ConnectionRefused", "network", nullptr, true},
    {"ResetMidBody", "network",
     [](fake::FakeGateway& gw, const std::string& m, const std::string& p) {
       Answer a = Answer::ok(json{{"access_token", std::string(4000, 'a')}});
       a.cut = Answer::Cut::close;
       a.sent_bytes = 20;
       gw.script(m, p, a);
     }},
    // Past the 8 MiB cap on answers: read no further, as for a broken body.
    {"TenMiBBody", "network",
     [](fake::FakeGateway& gw, const std::string& m, const std::string& p) {
       gw.script(m, p, Answer{.status = 200, .body = ten_mib, .content_type = "text/html"});
     }},
    {"NotUtf8Body", "http",
     [](fake::FakeGateway& gw, const std::string& m, const std::string& p) {
       gw.script(m, p, Answer{.status = 502, .body = "\xff\xfe<html>\x80\xc3(</html>", .content_type = "text/html"});
     }},
    {"NotUtf8Envelope", "error",
     [](fake::FakeGateway& gw, const std::string& m, const std::string& p) {
       gw.script(m, p, Answer{.status = 200, .body = "{\"success\":true,\"data\":{\"access_token\":\"\xff\"}}"});
     }},
    {"RedirectLoop", "network",
     [](fake::FakeGateway& gw, const std::string& m, const std::string& p) {
       gw.script(m, p, Answer{.status = 307, .body = "", .headers = {{"Location", p}}});
     }},
};

struct Command {
  const char* name;
  json args;
  bool rejects;  // false: never rejects, answers its fallback
};

const Command every_command[] = {
    {"login", {{"username", "tester"}, {"password", "Passw0rd!"}}, true},
    {"get_subscription", json::object(), true},
    {"validate_session", json::object(), false},
    {"redeem", {{"code", "REDEEM-100"}}, true},
    {"get_api_key", json::object(), true},
    {"list_models", json::object(), true},
    {"change_password", {{"oldPassword", "Passw0rd!"}, {"newPassword", "N3wPassw0rd!"}}, true},
    {"send_verification_code", {{"email", "a@example.com"}}, true},
    {"configure", json::object(), true},
    {"check_update", json::object(), false},
    {"self_test", json::object(), false},
};

// Every file under the home and its bytes (WebKit-free: only ours).
std::map<std::string, std::string> snapshot(const fs::path& home) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(home))
    if (e.is_regular_file()) out[fs::relative(e.path(), home).string()] = read_file(e.path());
  return out;
}

class GatewayFault : public AccountTest, public ::testing::WithParamInterface<std::tuple<int, int>> {};

TEST_P(GatewayFault, CommandAnswersItsErrorAndDiskStaysAsItWas) {
  const Fault& fault = faults[std::get<0>(GetParam())];
  const Command& command = every_command[std::get<1>(GetParam())];

  // Signed in, with a saved snapshot, a foreign Codex file and a .zshenv.
  sign_in_locally();
  auth::Subscription saved{.email = "tester@example.com",
                           .username = "tester",
                           .quota = 7,
                           .remain_quota = 7,
                           .expired_time = -1,
                           .created_time = 1};
  ASSERT_TRUE(auth::save_subscription(saved).ok());
  fs::create_directories(home / ".codex");
  write_file(home / ".codex/config.toml", "model = \"o3\"\n# the user's own\n");
  write_file(home / ".zshenv", "export PATH=/opt/bin:$PATH\n");
  auto before = snapshot(home.path());

  ClosedPort closed;
  if (fault.refused) {
    settings::override_api_base_url_for_testing(closed.origin());
    settings::override_download_base_url_for_testing(closed.origin() + "/download");
  } else {
    settings::override_download_base_url_for_testing(gw.base_url() + "/download");
    for (const auto& [m, p] : routes) fault.apply(gw, m, p);
  }

  Answered a = call_command(command.name, command.args);

  EXPECT_TRUE(text::valid_utf8(a.text)) << "the page must receive UTF-8";
  EXPECT_FALSE(a.value.is_discarded()) << "the answer must be JSON: " << a.text.substr(0, 200);
  if (command.rejects) {
    EXPECT_FALSE(a.ok) << a.text.substr(0, 200);
    EXPECT_FALSE(a.code().empty()) << a.text.substr(0, 200);
    EXPECT_FALSE(a.message().empty());
    if (std::string(command.name) != "configure") {
      EXPECT_EQ(a.code(), fault.code) << a.message().substr(0, 200);
    }
  } else {
    EXPECT_TRUE(a.ok) << a.text.substr(0, 200);
  }
  if (std::string(command.name) == "validate_session") {
    // The gateway could not be asked: the saved snapshot stands in.
    ASSERT_TRUE(a.value.is_object()) << a.text.substr(0, 200);
    EXPECT_EQ(a.value.value("quota", 0), 7);
  }
  if (std::string(command.name) == "check_update") {
    EXPECT_EQ(a.value.value("has_update", true), false);
  }

  EXPECT_EQ(snapshot(home.path()), before) << "a failed request changed files";
}

std::string fault_case_name(const ::testing::TestParamInfo<std::tuple<int, int>>& info) {
  return std::string(faults[std::get<0>(info.param)].name) + "_" + every_command[std::get<1>(info.param)].name;
}

INSTANTIATE_TEST_SUITE_P(All, GatewayFault,
                         ::testing::Combine(::testing::Range(0, int(std::size(faults))),
                                            ::testing::Range(0, int(std::size(every_command)))),
                         fault_case_name);

// The one fault that needs the real 20 s timeout: the command-level
// requests have no shorter one.
TEST_F(AccountTest, StallPastTheTimeoutIsANetworkErrorAndSavesNothing) {
  Answer stalled = Answer::ok(json{{"access_token", std::string(4000, 'a')}});
  stalled.cut = Answer::Cut::stall;
  stalled.sent_bytes = 20;
  stalled.stall = std::chrono::seconds(22);
  gw.script("POST", "/api/user/login", stalled);
  ASSERT_FALSE(fs::exists(home / ".tamri/auth.json"));

  Answered a = call_command("login", {{"username", "tester"}, {"password", "Passw0rd!"}});
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(a.code(), "network");
  EXPECT_FALSE(fs::exists(home / ".tamri/auth.json"));
}

// A gateway that injects CR/LF into values the client later sends as
// headers: the request is never sent, so no header can be smuggled.
TEST_F(AccountTest, HeaderValuesFromTheGatewayWithLineBreaksAreNeverSent) {
  gw.script("POST", "/api/user/login",
            Answer{.status = 200,
                   .body = json{{"success", true}, {"data", {{"access_token", "tok\r\nX-Smuggled: 1"}}}}.dump(),
                   .headers = {{"Set-Cookie", "new_api_refresh=c1; Path=/"}}});
  Answered login = call_command("login", {{"username", "tester"}, {"password", "Passw0rd!"}});
  (void)login;  // whatever sign-in made of it, nothing may carry the break

  gw.clear_requests();
  Answered sub = call_command("get_subscription");
  EXPECT_FALSE(sub.ok);
  for (const auto& r : gw.requests()) {
    EXPECT_FALSE(r.header("X-Smuggled").has_value()) << r.method << " " << r.path;
    auto auth = r.header("Authorization");
    if (auth) {
      EXPECT_EQ(auth->find_first_of("\r\n"), std::string::npos);
    }
  }

  // The password change sends the gateway's proof as a header.
  sign_in_locally();
  gw.script("POST", "/api/verify", Answer::ok(json{{"proof_token", "proof\r\nX-Smuggled: 1"}}));
  gw.clear_requests();
  Answered change = call_command("change_password", {{"oldPassword", "Passw0rd!"}, {"newPassword", "N3wPassw0rd!"}});
  EXPECT_FALSE(change.ok);
  EXPECT_EQ(gw.count("PUT", "/api/user/self"), 0u) << "the request carrying the proof must not go out";
  for (const auto& r : gw.requests()) EXPECT_FALSE(r.header("X-Smuggled").has_value());
}

}  // namespace
}  // namespace tamri::test

namespace tamri::test {
namespace {

// The API key comes from the gateway and lands in the user's shell file: a
// key with a line break must not leave a stray line there (after a restore
// that line would open an unterminated quote in every new shell).
TEST_F(AccountTest, KeyWithALineBreakNeverLeavesAStrayLineInZshenv) {
  const std::string zshenv = "export PATH=/opt/bin:$PATH\n";
  write_file(home / ".zshenv", zshenv);
  gw.with_scenario([](fake::Scenario& s) { s.api_key = "abc\nrm -rf ~ #\""; });
  sign_in_locally();

  Answered configured = call_command("configure");
  std::string after_configure = read_file(home / ".zshenv");
  Answered restored = call_command("restore");
  ASSERT_TRUE(restored.ok) << restored.text;
  std::string after_restore = read_file(home / ".zshenv");

  EXPECT_EQ(after_restore.find("rm -rf"), std::string::npos)
      << "configure answered " << configured.text << "\n.zshenv after configure:\n"
      << after_configure << "\n.zshenv after restore:\n"
      << after_restore;
  // Such a key is refused, and the user's file is left as it was.
  EXPECT_FALSE(configured.ok) << configured.text;
  EXPECT_EQ(after_configure, zshenv);
  EXPECT_EQ(after_restore, zshenv);
}

}  // namespace
}  // namespace tamri::test
