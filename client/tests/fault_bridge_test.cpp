// Bridge and secrets: only our own pages with the right key reach commands,
// the opener takes only web, mail and telephone addresses, auth.json ends
// 0600, and no secret reaches standard error or a file it does not belong in.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "account_support.h"
#include "lib/app_context.h"
#include "shell/assets.h"
#include "shell/bridge.h"
#include "shell/plugins.h"

namespace tamri::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Accepted URIs need the lowercase scheme tamri, exactly the host localhost, and a path. A host
// that merely begins with localhost, localhost used as userinfo, an uppercase scheme, or a missing
// path are all refused.
TEST(BridgeFaults, OnlyPagesOfOurOwnOriginCountAsOurs) {
  struct Case {
    const char* uri;
    bool ours;
  } cases[] = {
      {"tamri://localhost/index.html", true},
      {"tamri://localhost/", true},
      {"tamri://localhost", false},  // no path: never what the shell loads
      {"tamri://localhost.evil.example/index.html", false},
      {"tamri://localhost@evil.example/", false},
      {"tamri://evil/index.html", false},
      {"TAMRI://localhost/index.html", false},
      {"http://localhost/index.html", false},
      {"https://tamri.localhost/", false},
      {"file:///work/dist/index.html", false},
      {"about:blank", false},
      {"data:text/html,<script>1</script>", false},
      {"", false},
  };
  // Streaming the URI into the message names the failing case.
  for (const auto& c : cases) EXPECT_EQ(shell::is_app_uri(c.uri), c.ours) << c.uri;
}

// Each case pairs a message text with whether it must parse and whether its key must match.
TEST(BridgeFaults, MessagesWithoutTheRightKeyAreRefusedWithoutEchoingIt) {
  auto key = shell::generate_invoke_key();
  ASSERT_TRUE(key.ok());
  EXPECT_EQ(key->size(), 64u);
  auto other = shell::generate_invoke_key();
  ASSERT_TRUE(other.ok());
  // Two calls give different keys, so the key is not a constant.
  EXPECT_NE(*key, *other);

  struct Case {
    std::string text;
    bool parses;
    bool key_matches;
  } cases[] = {
      {json{{"key", *key}, {"cmd", "logout"}, {"args", json::object()}}.dump(), true, true},
      // A field the page does not send is ignored.
      {json{{"key", *key}, {"cmd", "logout"}, {"args", json::object()}, {"id", 1}}.dump(), true, true},
      {json{{"key", *other}, {"cmd", "logout"}, {"args", json::object()}}.dump(), true, false},
      {json{{"key", key->substr(0, 63)}, {"cmd", "logout"}, {"args", json::object()}}.dump(), true, false},
      {json{{"key", *key + "0"}, {"cmd", "logout"}, {"args", json::object()}}.dump(), true, false},
      {json{{"key", ""}, {"cmd", "logout"}, {"args", json::object()}}.dump(), true, false},
      {json{{"cmd", "logout"}, {"args", json::object()}}.dump(), false, false},
      {json{{"key", 7}, {"cmd", "logout"}, {"args", json::object()}}.dump(), false, false},
      {json{{"key", nullptr}, {"cmd", "logout"}, {"args", json::object()}}.dump(), false, false},
      {"not json", false, false},
  };
  for (const auto& c : cases) {
    auto m = shell::parse_bridge_message(c.text);
    if (!c.parses) {
      ASSERT_FALSE(m.ok()) << c.text;
      // A refused message's error must not contain the real key, so the key is never echoed back
      // to the sender.
      EXPECT_EQ(m.error().find(*key), std::string::npos);
      continue;
    }
    ASSERT_TRUE(m.ok()) << c.text << ": " << m.error();
    // Matching is checked apart from parsing: the other key, the 63-character prefix, the
    // 65-character extension and the empty string all parse but must not match.
    EXPECT_EQ(shell::keys_equal(*key, m->key), c.key_matches) << c.text;
  }
}

// Builds an environment that counts as the main window's own page with the opener plugin added.
// Each test then changes one field to see whether the call is refused.
class OpenerFaults : public ::testing::Test {
 protected:
  OpenerFaults() : ctx(build_app_context(shell::embedded_assets())) {
    env.permissions = &ctx.permissions;
    env.window_label = "main";
    env.own_page = true;
    env.opener_added = true;
    // The hook records each URL instead of opening it, so opened shows whether call_plugin
    // actually reached it.
    env.open_url = [this](const std::string& url) -> std::optional<std::string> {
      opened.push_back(url);
      return std::nullopt;
    };
  }
  // Goes through call_plugin under the command name a page would use, so the permission checks run
  // too.
  Result<Unit, std::string> open(const std::string& url) {
    return shell::call_plugin(env, "plugin:opener|open_url", {{"url", url}});
  }

  AppContext ctx;
  shell::PluginEnv env;
  std::vector<std::string> opened;
};

TEST_F(OpenerFaults, RefusesEverySchemeButWebMailAndTelephone) {
  struct Case {
    const char* url;
    bool allowed;
  } cases[] = {
      {"https://example.com/a?b=c", true},
      {"http://example.com/", true},
      {"mailto:support@example.com", true},
      {"tel:+8613800000000", true},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"tamri://localhost/index.html", false},
      {"smb://host/share", false},
      {"x-scheme-handler:foo", false},
      {"vbscript:msgbox", false},
      {"data:text/html,<script>1</script>", false},
      {" https://example.com/", false},
      {"https://example.com/\nfile:///etc/passwd", false},
      {"", false},
  };
  // An allowed URL must reach the hook exactly once and unchanged; a refused one must never reach
  // it. A leading space or an embedded newline is refused even though the string contains an https
  // URL.
  for (const auto& c : cases) {
    // Cleared for each case so the count belongs to this URL alone.
    opened.clear();
    auto r = open(c.url);
    EXPECT_EQ(r.ok(), c.allowed) << c.url << " -> " << (r.ok() ? "null" : r.error());
    EXPECT_EQ(opened.size(), c.allowed ? 1u : 0u) << c.url;
    if (c.allowed && !opened.empty()) {
      EXPECT_EQ(opened.front(), c.url);
    }
  }
}

// Each field is restored before the next is changed, so exactly one condition differs per call.
TEST_F(OpenerFaults, PagesFromOutsideTheAssetsOrOtherWindowsCallNothing) {
  env.own_page = false;
  EXPECT_FALSE(open("https://example.com/").ok());
  env.own_page = true;
  env.window_label = "other";
  EXPECT_FALSE(open("https://example.com/").ok());
  EXPECT_TRUE(opened.empty());
  // A command that changes the window is never granted.
  env.window_label = "main";
  // Even with every condition restored to the accepted ones, a window command is refused.
  EXPECT_FALSE(shell::call_plugin(env, "plugin:window|set_title", {{"value", "x"}}).ok());
}

// The file starts at 0644, so the test checks that saving narrows an existing wider mode, not only
// that new files are created owner-only.
TEST(SavedLoginFaults, FileEndsOwnerOnlyEvenWhenItWasWider) {
  TempHome home;
  fs::create_directories(home / ".tamri");
  write_file(home / ".tamri/auth.json", R"({"token":"old"})");
  ASSERT_EQ(::chmod((home / ".tamri/auth.json").c_str(), 0644), 0);

  ASSERT_TRUE(auth::save_token("new").ok());
  struct stat st {};
  ASSERT_EQ(::stat((home / ".tamri/auth.json").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(auth::load_auth_store().token, "new");
}

// Captures everything the process writes to standard error.
class StderrCapture {
 public:
  // Flushing first sends earlier buffered output to the real stream. mkstemp fills in the XXXXXX
  // of name in place. dup keeps the original descriptor 2 so stop can restore it.
  StderrCapture() {
    std::fflush(stderr);
    std::string name = (fs::temp_directory_path() / "tamri-stderr-XXXXXX").string();
    fd_ = ::mkstemp(name.data());
    path_ = name;
    saved_ = ::dup(2);
    ::dup2(fd_, 2);
  }
  ~StderrCapture() { stop(); }
  // saved_ becomes -1 after the first call, so later calls, including the destructor's, only
  // return the stored text.
  std::string stop() {
    if (saved_ >= 0) {
      std::fflush(stderr);
      ::dup2(saved_, 2);
      ::close(saved_);
      ::close(fd_);
      saved_ = -1;
      text_ = read_file(path_);
      fs::remove(path_);
    }
    return text_;
  }

 private:
  fs::path path_;
  int fd_ = -1, saved_ = -1;
  std::string text_;
};

// Runs a whole account flow with standard error captured, then searches the captured text and
// every file under the temporary home for each secret that went over the wire.
TEST_F(AccountTest, NoSecretReachesStandardErrorOrAFileItDoesNotBelongIn) {
  const std::string password = "Passw0rd!";
  const std::string new_password = "Secr3t-New-Pass!";
  gw.with_scenario([&](fake::Scenario& s) { s.password = password; });
  fs::create_directories(home / ".codex");
  write_file(home / ".codex/config.toml", "model = \"o3\"\n");

  std::vector<std::string> answers;
  {
    StderrCapture capture;
    // Each command's answer text is kept; answers[3] is configure's, and it is printed if the key
    // never reached .zshenv.
    for (auto [name, args] : std::vector<std::pair<std::string, json>>{
             {"login", {{"username", "tester"}, {"password", password}}},
             {"get_api_key", json::object()},
             {"list_models", json::object()},
             {"configure", json::object()},
             {"self_test", json::object()},
             {"change_password", {{"oldPassword", password}, {"newPassword", new_password}}},
             {"validate_session", json::object()},
         })
      answers.push_back(call_command(name, args).text);
    // With the access token expired, get_subscription must refresh, which puts a refresh cookie
    // and a rotated token on the wire.
    gw.expire_access_token();
    answers.push_back(call_command("get_subscription").text);  // goes through a refresh
    // Capture stops before any assertion, so failure messages go to the real standard error and
    // are not searched.
    std::string err = capture.stop();

    // Every credential that went over the wire, beside the passwords.
    std::vector<std::string> credentials;
    for (const auto& r : gw.requests()) {
      // Values after "Bearer " (7 characters) and after the cookie's first '=' are taken from what
      // the fake received, so rotated tokens are covered too.
      if (auto v = r.header("Authorization"); v && v->rfind("Bearer ", 0) == 0) credentials.push_back(v->substr(7));
      if (auto v = r.header("Cookie"); v && v->find('=') != std::string::npos)
        credentials.push_back(v->substr(v->find('=') + 1));
    }
    std::vector<std::string> proofs;
    for (const auto& r : gw.requests())
      if (auto proof = r.header("X-Security-Proof")) proofs.push_back(*proof);
    // Empty lists would let the searches below pass without checking anything.
    ASSERT_FALSE(credentials.empty());
    ASSERT_FALSE(proofs.empty()) << "the password change never sent its proof";
    const std::string api_key = gw.scenario().api_key;

    for (const auto& s : credentials) EXPECT_EQ(err.find(s), std::string::npos) << "standard error: " << err;
    for (const auto& s : proofs) EXPECT_EQ(err.find(s), std::string::npos) << "standard error: " << err;
    for (const auto& s : {password, new_password, api_key})
      EXPECT_EQ(err.find(s), std::string::npos) << "standard error: " << err;

    // Files: tokens and cookies only in auth.json, the key only in .zshenv,
    // passwords and proofs nowhere.
    for (const auto& e : fs::recursive_directory_iterator(home.path())) {
      if (!e.is_regular_file()) continue;
      std::string rel = fs::relative(e.path(), home.path()).string();
      std::string text = read_file(e.path());
      for (const auto& s : {password, new_password}) EXPECT_EQ(text.find(s), std::string::npos) << rel;
      for (const auto& s : proofs) EXPECT_EQ(text.find(s), std::string::npos) << rel;
      // Only auth.json may hold tokens and cookies. A credential containing the API key is skipped
      // here because the key has its own rule below.
      if (rel != ".tamri/auth.json")
        for (const auto& s : credentials)
          if (s.find(api_key) == std::string::npos) {
            EXPECT_EQ(text.find(s), std::string::npos) << rel;
          }
      // The API key may appear only in .zshenv.
      if (rel != ".zshenv") {
        EXPECT_EQ(text.find(api_key), std::string::npos) << rel;
      }
    }
  }
  // The flow really ran: signed in, configured and the key exported.
  EXPECT_NE(read_file(home / ".zshenv").find(gw.scenario().api_key), std::string::npos) << answers[3];
  // auth.json holds the token that is current after the refresh, so the rotated token was saved.
  EXPECT_NE(read_file(home / ".tamri/auth.json").find(gw.current_access_token()), std::string::npos);
}

}  // namespace
}  // namespace tamri::test
