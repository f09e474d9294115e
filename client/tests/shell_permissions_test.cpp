/*
 * Tests the shell's permission layer: the '*' glob, the opener's URL scope, the ACL grants built
 * from the embedded assets, and call_plugin for opener commands. Every grant test reads one
 * AppContext, built once and shared. PluginFixture swaps the real launcher for a lambda that
 * records each URL and returns a chosen error. The expected answers show call_plugin's order: the
 * ACL check, then whether the command exists, then the url argument, then the URL scope, and only
 * then the launcher.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "lib/app_context.h"
#include "shell/call.h"
#include "shell/permissions.h"
#include "shell/plugins.h"

namespace tamri::shell {
namespace {

// Only '*' is special; it matches any run of characters, including an empty one, so "a**b" matches
// "ab". Everything else must match exactly and over the whole text.
TEST(Glob, StarMatchesAnyRun) {
  struct Case {
    const char* pattern;
    const char* text;
    bool match;
  } cases[] = {
      {"main", "main", true},
      {"main", "main2", false},
      {"main", "mai", false},
      {"*", "", true},
      {"*", "anything", true},
      {"http://*", "http://", true},
      {"http://*", "http:/", false},
      {"http://*", "https://x", false},
      {"a*b*c", "aXbYc", true},
      {"a*b*c", "aXbY", false},
      {"*c", "abcabc", true},
      {"a**b", "ab", true},
      {"", "", true},
      {"", "x", false},
  };
  for (const auto& c : cases) EXPECT_EQ(glob_match(c.pattern, c.text), c.match) << c.pattern << " ~ " << c.text;
}

TEST(Glob, LongHostileTextStaysFast) {
  std::string text(20000, 'a');
  // The text has no 'b', so there is no match. A matcher that retried every split for each star
  // would try about 20000^5 ways before failing.
  EXPECT_FALSE(glob_match("*a*a*a*a*a*b", text));
}

const AppContext& context() {
  // A function-local static, so the assets are parsed on the first call only and every test sees
  // the same permissions.
  static const AppContext ctx = build_app_context(embedded_assets());
  return ctx;
}

TEST(OpenerScope, OnlyMailPhoneAndWebAddresses) {
  const UrlScope& scope = context().permissions.opener_urls;
  struct Case {
    const char* url;
    bool allowed;
  } cases[] = {
      {"https://example.com/a?b=1", true},
      {"http://example.com", true},
      {"mailto:support@tamri.example", true},
      {"tel:+8612345678", true},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"tamri://localhost/index.html", false},
      {"ftp://example.com", false},
      {"HTTPS://example.com", false},
      {" https://example.com", false},
      {"data:text/html,hi", false},
      {"smb://host/share", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(scope.permits(c.url), c.allowed) << c.url;
}

TEST(OpenerScope, DeniedPatternWinsOverAllowed) {
  // The first list holds allowed patterns and the second holds denied ones. A URL that matches
  // both is refused.
  UrlScope scope{{"https://*"}, {"https://blocked.example/*"}};
  EXPECT_TRUE(scope.permits("https://ok.example/"));
  EXPECT_FALSE(scope.permits("https://blocked.example/x"));
}

TEST(Acl, GrantsAreTheResolvedDefaultSets) {
  const auto& grants = context().permissions.grants;
  std::map<std::string, int> per_plugin;
  std::set<std::string> keys;
  // Every grant must be keyed "plugin:NAME|command", bound to window "main" and limited to local
  // pages. Keys are counted per plugin name.
  for (const auto& g : grants) {
    keys.insert(g.key);
    EXPECT_EQ(g.window_pattern, "main") << g.key;
    EXPECT_TRUE(g.local_only) << g.key;
    auto bar = g.key.find('|');
    ASSERT_EQ(g.key.rfind("plugin:", 0), 0u) << g.key;
    ASSERT_NE(bar, std::string::npos) << g.key;
    // 7 is the length of "plugin:". For "plugin:menu|x", bar is 11 and the substring is "menu".
    ++per_plugin[g.key.substr(7, bar - 7)];
  }
  EXPECT_EQ(keys.size(), grants.size()) << "duplicate grant";
  // The total is the sum of the per-plugin counts: 8+4+5+22+8+1+12+4+28+2 = 94.
  EXPECT_EQ(grants.size(), 94u);
  std::map<std::string, int> expected = {{"app", 8},       {"event", 4}, {"image", 5},   {"menu", 22},   {"path", 8},
                                         {"resources", 1}, {"tray", 12}, {"webview", 4}, {"window", 28}, {"opener", 2}};
  EXPECT_EQ(per_plugin, expected);
}

TEST(Acl, WindowChangingCommandsAndOpenPathAreNotGranted) {
  const auto& perms = context().permissions;
  for (const char* key :
       {"plugin:window|set_title", "plugin:window|set_size", "plugin:window|close", "plugin:window|create",
        "plugin:window|hide", "plugin:window|show", "plugin:window|set_position", "plugin:window|set_fullscreen",
        "plugin:window|maximize", "plugin:window|set_min_size", "plugin:webview|create_webview", "plugin:app|exit",
        "plugin:app|app_hide", "plugin:opener|open_path", "plugin:shell|execute"})
    EXPECT_FALSE(perms.allows(key, "main", true)) << key;
  for (const char* key : {"plugin:opener|open_url", "plugin:window|title", "plugin:window|inner_size",
                          "plugin:event|listen", "plugin:app|version"})
    EXPECT_TRUE(perms.allows(key, "main", true)) << key;
}

// allows() takes the key, the window label and whether the page is the app's own. Keys match
// exactly and case-sensitively, and "main2" does not pass the window pattern "main".
TEST(Acl, GrantsHoldOnlyForWindowMainAndOwnPages) {
  const auto& perms = context().permissions;
  EXPECT_TRUE(perms.allows("plugin:opener|open_url", "main", true));
  EXPECT_FALSE(perms.allows("plugin:opener|open_url", "main", false));
  EXPECT_FALSE(perms.allows("plugin:opener|open_url", "other", true));
  EXPECT_FALSE(perms.allows("plugin:opener|open_url", "main2", true));
  EXPECT_FALSE(perms.allows("plugin:opener|open_url ", "main", true));
  EXPECT_FALSE(perms.allows("plugin:Opener|open_url", "main", true));
}

struct PluginFixture : ::testing::Test {
  std::vector<std::string> opened;
  std::optional<std::string> open_error;

  // The launcher records the URL and returns open_error. An empty optional means the open
  // succeeded, and any text becomes the call's error.
  PluginEnv env(bool own_page = true, bool opener_added = true) {
    return PluginEnv{&context().permissions, "main", own_page, opener_added, [this](const std::string& url) {
                       opened.push_back(url);
                       return open_error;
                     }};
  }
};

TEST_F(PluginFixture, OpensAllowedUrls) {
  for (const char* url : {"https://example.com/x?y=1#z", "http://a.example", "mailto:a@b.example", "tel:123"}) {
    auto r = call_plugin(env(), "plugin:opener|open_url", {{"url", url}});
    EXPECT_TRUE(r.ok()) << url << " " << (r.ok() ? "" : r.error());
  }
  EXPECT_EQ(opened.size(), 4u);
}

// A URL that is not a well-formed URI gets the same refusal as a forbidden scheme, and the
// launcher is never reached.
TEST_F(PluginFixture, RefusesOtherSchemesAndNonUris) {
  for (const char* url : {"file:///etc/passwd", "javascript:alert(1)", "https://exa mple.com/", "http://[bad/",
                          "https://example.com/\nx", "x-scheme-handler:evil"}) {
    auto r = call_plugin(env(), "plugin:opener|open_url", {{"url", url}});
    ASSERT_FALSE(r.ok()) << url;
    EXPECT_EQ(r.error(), std::string("Not allowed to open url ") + url);
  }
  EXPECT_TRUE(opened.empty());
}

// A missing, numeric or null url, and args that are an array rather than an object, all give the
// same missing-argument message.
TEST_F(PluginFixture, BadUrlArgumentIsAPlainRejection) {
  for (const nlohmann::json& args : {nlohmann::json::object(), nlohmann::json{{"url", 5}},
                                     nlohmann::json{{"url", nullptr}}, nlohmann::json::array()}) {
    auto r = call_plugin(env(), "plugin:opener|open_url", args);
    ASSERT_FALSE(r.ok()) << args;
    EXPECT_EQ(r.error(), missing_arg_message("open_url", "url")) << args;
  }
  EXPECT_TRUE(opened.empty());
}

TEST_F(PluginFixture, LauncherFailureIsReported) {
  open_error = "no application for https";
  auto r = call_plugin(env(), "plugin:opener|open_url", {{"url", "https://example.com"}});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "no application for https");
}

// An unknown plugin is refused by the ACL before anyone asks whether it exists. So the ACL runs
// first, and names it grants but nobody implements answer "not found" in lower case.
// "plugin:opener" has no '|' and also answers "not found".
TEST_F(PluginFixture, AclRefusalsAndUnbuiltCommands) {
  struct Case {
    const char* cmd;
    std::string answer;
  } cases[] = {
      {"plugin:window|set_title", "Command plugin:window|set_title not allowed by ACL"},
      {"plugin:opener|open_path", "Command plugin:opener|open_path not allowed by ACL"},
      {"plugin:nope|x", "Command plugin:nope|x not allowed by ACL"},
      {"plugin:window|internal_toggle_maximize", "command plugin:window|internal_toggle_maximize not found"},
      {"plugin:opener|reveal_item_in_dir", "command plugin:opener|reveal_item_in_dir not found"},
      {"plugin:opener", "command plugin:opener not found"},
  };
  for (const auto& c : cases) {
    auto r = call_plugin(env(), c.cmd, {{"url", "https://example.com"}});
    ASSERT_FALSE(r.ok()) << c.cmd;
    EXPECT_EQ(r.error(), c.answer) << c.cmd;
  }
  EXPECT_TRUE(opened.empty());
}

TEST_F(PluginFixture, ForeignPageOrMissingOpenerIsRefused) {
  // A foreign page fails the local-only grant, so the refusal comes from the ACL.
  auto foreign = call_plugin(env(false), "plugin:opener|open_url", {{"url", "https://example.com"}});
  ASSERT_FALSE(foreign.ok());
  EXPECT_EQ(foreign.error(), "Command plugin:opener|open_url not allowed by ACL");
  // Without the opener the ACL still passes, and the call is then answered as an unknown command.
  auto no_opener = call_plugin(env(true, false), "plugin:opener|open_url", {{"url", "https://example.com"}});
  ASSERT_FALSE(no_opener.ok());
  EXPECT_EQ(no_opener.error(), "command plugin:opener|open_url not found");
  EXPECT_TRUE(opened.empty());
}

}  // namespace
}  // namespace tamri::shell
