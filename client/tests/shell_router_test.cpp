/*
 * Tests the two steps of the shell bridge. accept_message checks a message's page URI, size, JSON
 * shape and key, and turns it into a BridgeMessage. route_call then sends names shaped like
 * "plugin:X|cmd" to call_plugin and every other name to the invoke handler, always answering
 * through the Reply exactly once. RouteFixture uses a static handler, so the state that handler
 * touches is static and reset in SetUp.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "base/json.h"
#include "shell/router.h"

namespace tamri::shell {
namespace {

// The invoke key is 64 characters long. Each refusal is checked so that it never contains the key.
const std::string key(64, 'k');
const std::string own_page = "tamri://localhost/index.html";

std::string message(std::string_view with_key, std::string_view cmd = "version") {
  return to_json_text(nlohmann::json{{"key", with_key}, {"cmd", cmd}, {"args", nlohmann::json::object()}});
}

// Nests depth arrays inside args. At a depth of 100000 the text is refused as "not a JSON object",
// the same answer as for an array, instead of failing in some other way.
std::string nested_arrays(std::size_t depth) {
  return R"({"key":")" + key + R"(","cmd":"version","args":{"a":)" + std::string(depth, '[') + std::string(depth, ']') +
         "}}";
}

TEST(AcceptMessage, OnlyOurPageWithTheKey) {
  struct Case {
    std::optional<std::string> uri;
    std::string text;
    std::string refusal;  // empty: accepted
  } cases[] = {
      {own_page, message(key), ""},
      {"tamri://localhost/", message(key), ""},
      {std::nullopt, message(key), "not sent from the application's own page"},
      {"https://evil.example/index.html", message(key), "not sent from the application's own page"},
      {"tamri://localhost.evil.example/", message(key), "not sent from the application's own page"},
      {"tamri://localhost", message(key), "not sent from the application's own page"},
      {"about:blank", message(key), "not sent from the application's own page"},
      {own_page, message(std::string(64, 'x')), "wrong invoke key"},
      {own_page, message(key.substr(1)), "wrong invoke key"},
      {own_page, message(""), "wrong invoke key"},
      {own_page, "[1,2]", "message is not a JSON object"},
      {own_page, nested_arrays(100000), "message is not a JSON object"},
      {own_page, std::string(max_bridge_message_bytes + 1, ' '), "message too large"},
  };
  // A std::nullopt case becomes a null URI view, which stands for a message with no known sender.
  for (const auto& c : cases) {
    auto uri = c.uri ? std::optional<std::string_view>(*c.uri) : std::nullopt;
    auto m = accept_message(uri, key, c.text);
    std::string label = c.uri.value_or("(no uri)") + " " + c.text.substr(0, 80);
    if (c.refusal.empty()) {
      ASSERT_TRUE(m.ok()) << label << ": " << m.error();
      EXPECT_EQ(m->cmd, "version");
    } else {
      ASSERT_FALSE(m.ok()) << label;
      EXPECT_EQ(m.error(), c.refusal) << label;
      EXPECT_EQ(m.error().find(key), std::string::npos) << label;
    }
  }
}

TEST(AcceptMessage, ForeignPageIsRefusedBeforeTheMessageIsRead) {
  // A foreign page learns nothing from the refusal, not even whether its
  // text parsed.
  auto m = accept_message("https://evil.example/", key, "not json");
  ASSERT_FALSE(m.ok());
  EXPECT_EQ(m.error(), "not sent from the application's own page");
}

struct Answer {
  bool ok;
  std::string json;
};

struct RouteFixture : ::testing::Test {
  // The handler is a plain static function and cannot capture the fixture, so what it records and
  // how it throws live in statics. SetUp clears them before each test.
  static inline std::vector<std::string> handled;
  enum class Throw { nothing, std_exception, other };
  static inline Throw throw_in_handler = Throw::nothing;
  std::vector<Answer> answers;
  std::vector<std::string> opened;
  PermissionSet permissions;

  void SetUp() override {
    handled.clear();
    throw_in_handler = Throw::nothing;
    // Each grant reads key, window pattern, local-only. The opener scope allows https only.
    permissions.grants = {{"plugin:opener|open_url", "main", true}, {"plugin:window|title", "main", true}};
    permissions.opener_urls.allow = {"https://*"};
  }

  // Takes only "version" and answers it; throws when told to.
  static bool handler(CommandCall call) {
    handled.push_back(call.name);
    if (throw_in_handler == Throw::std_exception) throw std::runtime_error("boom");
    if (throw_in_handler == Throw::other) throw 42;
    // Returning false means the handler did not take the name. route_call then answers "command
    // NAME not found" itself.
    if (call.name != "version") return false;
    call.reply.resolve("\"0.0.3\"");
    return true;
  }

  Routes routes(InvokeHandler h = handler) {
    // The launcher records each URL and returns an empty optional, which means success.
    return Routes{h, PluginEnv{&permissions, "main", true, true, [this](const std::string& url) {
                                 opened.push_back(url);
                                 return std::optional<std::string>();
                               }}};
  }

  void route(const std::string& cmd, nlohmann::json args = nlohmann::json::object(), InvokeHandler h = handler) {
    BridgeMessage m{key, cmd, std::move(args)};
    // Every answer is appended, so a test can check that a call was answered once and only once.
    route_call(routes(h), std::move(m), Reply([this](bool ok, std::string json) { answers.push_back({ok, json}); }));
  }
};

// Plugin-shaped names never reach the handler, whether they succeed, fail the scope or fail the
// ACL. A successful open_url answers "null". plugin:window|title is granted here but has no
// implementation, so it answers "not found".
TEST_F(RouteFixture, EachCallIsAnsweredOnceBySideThatOwnsItsName) {
  struct Case {
    std::string cmd;
    nlohmann::json args;
    bool ok;
    std::string json;
    bool reaches_handler;
  } cases[] = {
      {"version", {}, true, "\"0.0.3\"", true},
      {"no_such_command", {}, false, "\"command no_such_command not found\"", true},
      {"plugin:opener|open_url", {{"url", "https://example.com/"}}, true, "null", false},
      {"plugin:opener|open_url",
       {{"url", "file:///etc/passwd"}},
       false,
       "\"Not allowed to open url file:///etc/passwd\"",
       false},
      {"plugin:window|set_title",
       {{"value", "x"}},
       false,
       "\"Command plugin:window|set_title not allowed by ACL\"",
       false},
      {"plugin:window|title", {}, false, "\"command plugin:window|title not found\"", false},
      // Not a plug-in name by its shape, so the handler decides (and does not take it).
      {"plugin:opener", {}, false, "\"command plugin:opener not found\"", true},
  };
  for (const auto& c : cases) {
    answers.clear();
    handled.clear();
    route(c.cmd, c.args);
    ASSERT_EQ(answers.size(), 1u) << c.cmd;
    EXPECT_EQ(answers[0].ok, c.ok) << c.cmd;
    EXPECT_EQ(answers[0].json, c.json) << c.cmd;
    EXPECT_EQ(!handled.empty(), c.reaches_handler) << c.cmd;
  }
  EXPECT_EQ(opened, std::vector<std::string>{"https://example.com/"});
}

// route_call catches whatever the handler throws and rejects the call with "command NAME failed: "
// plus what(), or with "unknown exception" for a thrown value that is not a std::exception.
TEST_F(RouteFixture, ThrowingHandlerIsAPlainRejection) {
  const std::pair<Throw, std::string> cases[] = {
      {Throw::std_exception, "\"command version failed: boom\""},
      {Throw::other, "\"command version failed: unknown exception\""},
  };
  for (const auto& [how, json] : cases) {
    answers.clear();
    throw_in_handler = how;
    route("version");
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_FALSE(answers[0].ok);
    EXPECT_EQ(answers[0].json, json);
  }
}

TEST_F(RouteFixture, NoHandlerRejectsEveryCommand) {
  // With a null handler, every name that is not a plugin name answers "not found".
  route("version", {}, nullptr);
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_FALSE(answers[0].ok);
  EXPECT_EQ(answers[0].json, "\"command version not found\"");
}

// The message is sent as a JSON string with quotes and newlines escaped. The second reject on the
// same Reply is dropped, so a Reply answers once.
TEST(RejectPlain, AnswersAJsonStringOnce) {
  std::vector<Answer> answers;
  Reply reply([&](bool ok, std::string json) { answers.push_back({ok, json}); });
  reject_plain(reply, "a \"quoted\"\nline");
  reject_plain(reply, "second");
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_FALSE(answers[0].ok);
  EXPECT_EQ(answers[0].json, R"("a \"quoted\"\nline")");
}

}  // namespace
}  // namespace tamri::shell
