/*
 * Tests the native half of the page bridge and the script it injects into the page. Each page
 * message carries the invoke key, a command name and an args object: parse_bridge_message checks
 * its shape, keys_equal checks the key, and reply_text wraps the command's JSON answer as the
 * two-element array the page parses. bridge_script builds the page side, which keeps the key in a
 * closure and exposes only a frozen invoke. When TAMRI_HAVE_JSC is defined, that script runs in a
 * JavaScript engine with a recording postMessage. is_app_uri and parse_plugin_name decide which
 * URIs and plugin command names are accepted.
 */
#include <gtest/gtest.h>

#include <set>

#include "shell/bridge.h"

#ifdef TAMRI_HAVE_JSC
#include "support/js_engine.h"
#endif

namespace tamri::shell {
namespace {

// Sixteen keys in a row must each be 64 lowercase hex characters, that is 32 bytes, and no two may
// be equal.
TEST(InvokeKey, IsFreshHexFromTheOsEveryTime) {
  std::set<std::string> seen;
  for (int i = 0; i < 16; ++i) {
    auto key = generate_invoke_key();
    ASSERT_TRUE(key.ok()) << key.error();
    ASSERT_EQ(key->size(), 64u);
    EXPECT_EQ(key->find_first_not_of("0123456789abcdef"), std::string::npos) << *key;
    seen.insert(*key);
  }
  EXPECT_EQ(seen.size(), 16u);
}

// Only an exact, case-sensitive match of the same length passes. A change at either end, a shorter
// or longer text, and uppercase all fail.
TEST(InvokeKey, ComparesWholeKeyOnly) {
  const std::string key(64, 'a');
  struct Case {
    std::string given;
    bool equal;
  } cases[] = {
      {key, true},
      {std::string(63, 'a') + "b", false},
      {"b" + std::string(63, 'a'), false},
      {std::string(63, 'a'), false},
      {key + "a", false},
      {"", false},
      {std::string(64, 'A'), false},
  };
  for (const auto& c : cases) EXPECT_EQ(keys_equal(key, c.given), c.equal) << c.given;
  // An empty expected key never matches, not even an empty one.
  EXPECT_FALSE(keys_equal("", ""));
}

// Only the lowercase scheme with host localhost, no port, and a path starting with "/" counts. A
// host that merely begins with "localhost", a missing path, and the scheme text appearing inside a
// file URI all fail.
TEST(AppUri, OnlyOurSchemeAndHost) {
  struct Case {
    const char* uri;
    bool ours;
  } cases[] = {
      {"tamri://localhost/index.html", true},
      {"tamri://localhost/", true},
      {"tamri://localhost/assets/x.js?y#z", true},
      {"tamri://localhost", false},
      {"tamri://localhost.evil.example/index.html", false},
      {"tamri://localhost:80/index.html", false},
      {"tamri://evil/index.html", false},
      {"TAMRI://localhost/index.html", false},
      {"http://localhost/index.html", false},
      {"file:///tmp/tamri://localhost/", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_app_uri(c.uri), c.ours) << c.uri;
}

TEST(BridgeMessage, ParsesKeyCommandAndArgs) {
  auto m = parse_bridge_message(R"({"key":"k1","cmd":"login","args":{"username":"u","password":"p"}})");
  ASSERT_TRUE(m.ok()) << m.error();
  EXPECT_EQ(m->key, "k1");
  EXPECT_EQ(m->cmd, "login");
  EXPECT_EQ(m->args, (nlohmann::json{{"username", "u"}, {"password", "p"}}));
}

// 9007199254740993 is above 2^53, so a double cannot hold it exactly. Whatever the extra member
// holds, parsing succeeds and args defaults to an empty object.
TEST(BridgeMessage, OtherMembersAreIgnoredWhateverTheyHold) {
  // An "id" as older pages sent it is one of them.
  for (const char* text : {
           R"({"key":"k","id":7,"cmd":"logout"})",
           R"({"key":"k","id":-1.5,"cmd":"logout"})",
           R"({"key":"k","id":"x","cmd":"logout"})",
           R"({"key":"k","id":9007199254740993,"cmd":"logout"})",
           R"({"key":"k","cmd":"logout","extra":{"a":[1]}})",
       }) {
    auto m = parse_bridge_message(text);
    ASSERT_TRUE(m.ok()) << text << ": " << m.error();
    EXPECT_EQ(m->key, "k") << text;
    EXPECT_EQ(m->cmd, "logout") << text;
    EXPECT_EQ(m->args, nlohmann::json::object()) << text;
  }
}

TEST(BridgeMessage, MissingOrNullArgsBecomeAnEmptyObject) {
  for (const char* text : {R"({"key":"k","cmd":"logout"})", R"({"key":"k","cmd":"logout","args":null})"}) {
    auto m = parse_bridge_message(text);
    ASSERT_TRUE(m.ok()) << text;
    EXPECT_EQ(m->args, nlohmann::json::object()) << text;
  }
}

// Refused: empty text, non-JSON, JSON that is not an object, and a key or cmd that is missing or
// not a string.
TEST(BridgeMessage, RefusesMalformedMessages) {
  const char* cases[] = {
      "",
      "not json",
      "[1,2]",
      R"("a string")",
      R"({"cmd":"x"})",
      R"({"key":5,"cmd":"x"})",
      R"({"key":null,"cmd":"x"})",
      R"({"key":"k"})",
      R"({"key":"k","cmd":["x"]})",
      R"({"key":"k","cmd":7})",
  };
  for (const char* text : cases) {
    auto m = parse_bridge_message(text);
    EXPECT_FALSE(m.ok()) << text;
  }
}

// Error messages must never contain the key text, even when the failure lies in another member.
TEST(BridgeMessage, ErrorNeverEchoesTheKey) {
  auto m = parse_bridge_message(R"({"key":"secret-key-text","cmd":5})");
  ASSERT_FALSE(m.ok());
  EXPECT_EQ(m.error().find("secret-key-text"), std::string::npos) << m.error();
}

// What the page's JSON.parse makes of the reply text: [ok, value].
nlohmann::json as_page_reads(const std::string& text) { return nlohmann::json::parse(text, nullptr, false); }

// The value text sits verbatim between "[true," or "[false," and "]". Closing script tags, U+2028
// and U+2029, and attempts to end a string must all parse back to the same value, and surrounding
// whitespace is kept.
TEST(ReplyText, CarriesTheJsonTextUnchangedAsTheSecondElement) {
  const std::string values[] = {
      "null",
      R"({"code":"network","message":"网络错误"})",
      R"("plain rejection")",
      "\"</script><script>alert(1)</script>\"",
      "\"line\u2028sep\u2029para\"",
      R"("\");window.evil=1;//")",
      "[1,2.5,true]",
      " {\"a\": [ ]} ",
  };
  for (bool ok : {true, false})
    for (const auto& v : values) {
      std::string text = reply_text(ok, v);
      EXPECT_EQ(text, std::string(ok ? "[true," : "[false,") + v + "]");
      auto read = as_page_reads(text);
      ASSERT_TRUE(read.is_array()) << text;
      ASSERT_EQ(read.size(), 2u) << text;
      EXPECT_EQ(read[0], ok) << text;
      EXPECT_EQ(read[1], nlohmann::json::parse(v)) << text;
    }
}

// Anything but one valid JSON text is replaced by a fixed rejection message, even when ok is true.
// That includes extra brackets, two values, a raw 0xff byte, and a raw NUL inside a string.
TEST(ReplyText, AnythingButOneJsonTextBecomesARejection) {
  // Texts that would change the array's shape or not parse at all.
  const std::string values[] = {
      "{not json", "", "1],[true,2", "1,2", "]", "null]//", "\"a\" \"b\"", "\"\xff\"", std::string("\"a\0\"", 4),
  };
  for (bool ok : {true, false})
    for (const auto& v : values) {
      auto read = as_page_reads(reply_text(ok, v));
      ASSERT_TRUE(read.is_array()) << v;
      ASSERT_EQ(read.size(), 2u) << v;
      EXPECT_EQ(read[0], false) << v;
      EXPECT_EQ(read[1], "command answered with invalid JSON") << v;
    }
}

// The key is written as an escaped string literal inside a script that begins with a function
// expression. The script freezes the exposed object, defines it non-writable and non-configurable,
// and refers to the opener plugin's command.
TEST(BridgeScript, HoldsTheKeyOnlyInsideItsClosure) {
  std::string key(64, 'c');
  std::string script = bridge_script(key);
  EXPECT_NE(script.find("var key = \"" + key + "\";"), std::string::npos);
  EXPECT_EQ(script.rfind("(function () {", 0), 0u);
  EXPECT_NE(script.find("Object.freeze({ invoke: invoke })"), std::string::npos);
  EXPECT_NE(script.find("writable: false, configurable: false"), std::string::npos);
  EXPECT_NE(script.find("'plugin:opener|open_url'"), std::string::npos);
  // A key with quote characters cannot break out of its literal.
  std::string odd = bridge_script("a\"b\\c");
  // The quote and the backslash both arrive escaped, so the literal still ends where it should.
  EXPECT_NE(odd.find(R"(var key = "a\"b\\c";)"), std::string::npos);
}

#ifdef TAMRI_HAVE_JSC
// The injected script in WebKit's engine, with a stand-in for WebKit's
// channel: postMessage records the message and returns what `answer()` gives.
struct ScriptedPage {
  // A fresh engine for each page, so no case sees another case's globals.
  test::JsEngine js;
  // Installs window.webkit.messageHandlers.tamri, whose postMessage records each message and
  // returns the result of calling answer. The bridge script then runs with a key of 64 'a'
  // characters.
  explicit ScriptedPage(const std::string& answer) {
    js.run(
        "var posted = []; window.webkit = { messageHandlers: { tamri: { postMessage: function (m) {"
        " posted.push(m); return (" +
        answer + ")(); } } } };");
    js.run(bridge_script(std::string(64, 'a')));
  }
  // How the call settled, as JSON {ok, value}; "pending" when it did not.
  std::string call() {
    js.run(
        "var settled = 'pending'; window.__TAMRI__.invoke('get_model', { a: 1 }).then("
        "function (v) { settled = JSON.stringify({ ok: true, value: v }); },"
        "function (e) { settled = JSON.stringify({ ok: false, value: e }); });");
    // Lets answers that take a few turns of the job queue arrive.
    js.run("void 0");
    return js.run("settled");
  }
};

// Only a string answer that parses to a two-element array settles a call with that array's
// outcome; every other answer becomes the fixed "command ended without an answer" rejection. A
// rejected promise or a thrown error settles as a failure carrying the error's string form.
TEST(BridgeScript, EveryAnswerSettlesTheCall) {
  const std::string unanswered = R"({"ok":false,"value":"command ended without an answer"})";
  struct Case {
    const char* answer;  // the channel's return value
    std::string settled;
  } cases[] = {
      {R"(function () { return Promise.resolve('[true,{"m":"gpt-5"}]'); })", R"({"ok":true,"value":{"m":"gpt-5"}})"},
      {R"(function () { return Promise.resolve('[false,"出错了"]'); })", R"({"ok":false,"value":"出错了"})"},
      {R"(function () { return Promise.resolve('[true,null]'); })", R"({"ok":true,"value":null})"},
      // Answer texts that do not parse, or parse to something else.
      {"function () { return Promise.resolve('not json'); }", unanswered},
      {"function () { return Promise.resolve('[true,'); }", unanswered},
      {"function () { return Promise.resolve(''); }", unanswered},
      {"function () { return Promise.resolve('5'); }", unanswered},
      {"function () { return Promise.resolve('null'); }", unanswered},
      {"function () { return Promise.resolve('[true]'); }", unanswered},
      {"function () { return Promise.resolve('{\"0\":true,\"1\":2}'); }", unanswered},
      {"function () { return Promise.resolve(undefined); }", unanswered},
      {"function () { return Promise.resolve(42); }", unanswered},
      {"function () { return Promise.reject(new Error('gone')); }", R"({"ok":false,"value":"Error: gone"})"},
      {"function () { throw new TypeError('refused'); }", R"({"ok":false,"value":"TypeError: refused"})"},
  };
  for (const auto& c : cases) {
    ScriptedPage page(c.answer);
    EXPECT_EQ(page.call(), c.settled) << c.answer;
  }
}

// A call settles only through its own message's reply: the script leaves
// other scripts of the page no global, property or event to answer through,
// and a reply never settles another call.
TEST(BridgeScript, OnlyEachCallsOwnReplySettlesIt) {
  // The fake addEventListener records each target and event type the script listens for. Each
  // postMessage returns a promise whose resolver is kept in replies. before snapshots window's own
  // property names and values.
  test::JsEngine js;
  js.run(
      "var listened = [];"
      "function listen(on) { return function (type) { listened.push(on + ' ' + type); }; }"
      "window.addEventListener = listen('window'); var document = { addEventListener: listen('document') };"
      "var replies = []; window.webkit = { messageHandlers: { tamri: { postMessage: function (m) {"
      " return new Promise(function (r) { replies.push(r); }); } } } };"
      "var before = {};");
  js.run(
      "before.names = Object.getOwnPropertyNames(window);"
      "before.values = before.names.map(function (n) { return window[n]; });");
  // The script must evaluate to undefined, add only __TAMRI__ to window, change no existing window
  // property, and listen only for click on document.
  ASSERT_EQ(js.run(bridge_script(std::string(64, 'a'))), "undefined");
  EXPECT_EQ(js.run("Object.getOwnPropertyNames(window).filter(function (n) {"
                   " return before.names.indexOf(n) < 0; }).join()"),
            "__TAMRI__");
  EXPECT_EQ(js.run("before.names.filter(function (n, i) { return !Object.is(window[n], before.values[i]); }).join()"),
            "");
  EXPECT_EQ(js.run("Object.getOwnPropertyNames(window.__TAMRI__).join() + ' ' + Object.isFrozen(window.__TAMRI__)"),
            "invoke true");
  EXPECT_EQ(js.run("listened.join()"), "document click");

  // Two calls in flight, answered in the other order.
  js.run(
      "var got = [];"
      "['first', 'second'].forEach(function (c) { window.__TAMRI__.invoke(c).then("
      " function (v) { got.push(c + '=' + v); }, function (e) { got.push(c + '!' + e); }); });");
  // Each invoke posts one message, and only that message's own resolver can settle it.
  EXPECT_EQ(js.run("replies.length"), "2");
  // Resolving the second reply first settles only the second call.
  js.run("replies[1]('[true,\"two\"]')");
  EXPECT_EQ(js.run("got.join()"), "second=two");
  js.run("replies[0]('[false,\"one\"]')");
  EXPECT_EQ(js.run("got.join()"), "second=two,first!one");
}

// Each posted message is JSON holding exactly key, cmd and args. An invoke without args sends an
// empty object.
TEST(BridgeScript, PostsKeyCommandAndArgsOnly) {
  ScriptedPage page("function () { return Promise.resolve('[true,null]'); }");
  page.call();
  page.js.run("window.__TAMRI__.invoke('stored_user')");
  EXPECT_EQ(page.js.run("posted.length"), "2");
  EXPECT_EQ(nlohmann::json::parse(page.js.run("posted[0]")),
            (nlohmann::json{{"key", std::string(64, 'a')}, {"cmd", "get_model"}, {"args", {{"a", 1}}}}));
  EXPECT_EQ(
      nlohmann::json::parse(page.js.run("posted[1]")),
      (nlohmann::json{{"key", std::string(64, 'a')}, {"cmd", "stored_user"}, {"args", nlohmann::json::object()}}));
}
#endif

// Needs the lowercase "plugin:" prefix, a non-empty plugin name before the first "|", and a
// non-empty command after it. Any later "|" stays in the command.
TEST(PluginName, SplitsPluginAndCommand) {
  struct Case {
    const char* cmd;
    std::optional<std::pair<std::string, std::string>> parts;
  } cases[] = {
      {"plugin:opener|open_url", std::pair{"opener", "open_url"}},
      {"plugin:window|set_title", std::pair{"window", "set_title"}},
      {"plugin:a|b|c", std::pair{"a", "b|c"}},
      {"plugin:opener", std::nullopt},
      {"plugin:|open_url", std::nullopt},
      {"plugin:opener|", std::nullopt},
      {"Plugin:opener|open_url", std::nullopt},
      {"login", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    auto p = parse_plugin_name(c.cmd);
    ASSERT_EQ(p.has_value(), c.parts.has_value()) << c.cmd;
    if (p) {
      EXPECT_EQ(p->plugin, c.parts->first) << c.cmd;
      EXPECT_EQ(p->command, c.parts->second) << c.cmd;
    }
  }
}

}  // namespace
}  // namespace tamri::shell
