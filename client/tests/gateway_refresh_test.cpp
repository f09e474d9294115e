// Authenticated requests: the saved token, one refresh on 401, and what the
// refresh leaves in the saved login.
#include <condition_variable>
#include <filesystem>
#include <thread>

#include "account_support.h"
#include "api/authed.h"
#include "fake_gateway/raw_server.h"

namespace tamri::test {
namespace {

using api::authed_request;
using api::Method;
using auth::AuthStore;
using fake::Answer;
using nlohmann::json;

constexpr const char* self_path = "/api/user/self";
// Tests count POSTs to this path to tell whether a refresh happened.
constexpr const char* refresh_path = "/api/user/auth/refresh";

// Builds on AccountTest, whose gw and home are used below.
class AuthedRequest : public AccountTest {
 protected:
  // An ASSERT inside a void helper only returns from the helper, so a failed save does not by
  // itself stop the calling test.
  void save(AuthStore s) { ASSERT_TRUE(auth::save_auth_store(s).ok()); }
  // Reads the file-backed login afresh on each call, so it sees whatever save last wrote.
  Result<json> get_self() { return authed_request(auth::saved_login(), {.method = Method::get, .path = self_path}); }
};

// With no saved token, the sign-in prompt error comes back and no request is sent.
TEST_F(AuthedRequest, NoSavedTokenSendsNothing) {
  auto r = get_self();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), (ApiError{"unauthorized", "未登录，请先登录"}));
  EXPECT_TRUE(gw.requests().empty());
}

// A 403 passes through unchanged as an "http" error with no refresh, and the one request carries
// the saved token.
TEST_F(AuthedRequest, OtherFailuresPassUnchangedWithoutRefresh) {
  save({.token = "t", .refresh_cookie = "c"});
  gw.script("GET", self_path, Answer::fail("禁止访问", 403));
  auto r = get_self();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), (ApiError{"http", "禁止访问（HTTP 403 Forbidden）"}));
  EXPECT_EQ(gw.count("POST", refresh_path), 0u);
  EXPECT_EQ(gw.requests_to("GET", self_path).at(0).header("Authorization"), "Bearer t");
}

// On a 401 with no refresh cookie, no refresh is attempted. The server's "expired" is replaced by
// the fixed expiry message, and the auth file stays byte-identical.
TEST_F(AuthedRequest, ExpiredWithoutCookieLeavesStoreAlone) {
  save({.token = "t", .subscription = json{{"k", 1}}});
  std::string before = auth_file_text();
  gw.script("GET", self_path, Answer::fail("expired", 401));
  auto r = get_self();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), (ApiError{"unauthorized", "登录已过期，请重新登录"}));
  EXPECT_EQ(gw.count("POST", refresh_path), 0u);
  EXPECT_EQ(auth_file_text(), before);
}

// Full path against the stateful fake: the first GET is refused and one refresh is sent. That
// refresh carries the cookie, an Origin of base_url and a Referer of base_url plus "/", with no
// Authorization and an empty body. The retry then succeeds, and the store ends with both the new
// token and the rotated cookie.
TEST_F(AuthedRequest, RefreshesOnceAndRetriesWithTheNewToken) {
  sign_in_locally();
  std::string old_cookie = gw.current_refresh_cookie();
  gw.expire_access_token();
  auto r = get_self();
  ASSERT_TRUE(r.ok()) << r.error().message;
  EXPECT_EQ(r->value("username", ""), "tester");

  auto refresh = gw.requests_to("POST", refresh_path);
  ASSERT_EQ(refresh.size(), 1u);
  EXPECT_EQ(refresh[0].header("Cookie"), "new_api_refresh=" + old_cookie);
  EXPECT_EQ(refresh[0].header("Origin"), gw.base_url());
  EXPECT_EQ(refresh[0].header("Referer"), gw.base_url() + "/");
  EXPECT_FALSE(refresh[0].header("Authorization").has_value());
  EXPECT_EQ(refresh[0].body, "");

  auto store = auth::load_auth_store();
  EXPECT_EQ(store.token, gw.current_access_token());
  EXPECT_EQ(store.refresh_cookie, gw.current_refresh_cookie());
  EXPECT_NE(store.refresh_cookie, old_cookie);
}

// The raw server answers three canned responses in order: 401, a refresh granting token n, then
// data 7. Among the refresh's raw header lines, Cookie, Origin and Referer must appear in that
// order.
TEST_F(AuthedRequest, RefreshHeadersGoInOrder) {
  using fake::RawServer;
  RawServer raw({RawServer::response(401, R"({"success":false})"),
                 RawServer::response(200, R"({"success":true,"data":{"access_token":"n"}})"),
                 RawServer::response(200, R"({"success":true,"data":7})")});
  settings::override_api_base_url_for_testing(raw.base_url());
  save({.token = "t", .refresh_cookie = "c"});
  auto r = get_self();
  ASSERT_TRUE(r.ok()) << r.error().message;
  // The retry's data, 7, is what comes back, not the refresh answer.
  EXPECT_EQ(*r, 7);
  auto seen = raw.requests();
  ASSERT_EQ(seen.size(), 3u);
  // seen[1] is the refresh; seen[2] is the retry, checked for Bearer n.
  ASSERT_TRUE(seen[1].starts_with("POST /api/user/auth/refresh HTTP/1.1\r\n"));
  std::vector<std::string> ours;
  for (const auto& line : fake::header_lines(seen[1]))
    if (line.starts_with("Cookie:") || line.starts_with("Origin:") || line.starts_with("Referer:"))
      ours.push_back(line);
  EXPECT_EQ(ours, (std::vector<std::string>{"Cookie: new_api_refresh=c", "Origin: " + raw.base_url(),
                                            "Referer: " + raw.base_url() + "/"}));
  EXPECT_NE(seen[2].find("Authorization: Bearer n\r\n"), std::string::npos);
}

// A refresh answer gives no usable token when access_token is empty or not a string, or when data
// is not an object. A different key name does not count either. Each of these gives
// refresh_failed_error, while refused refreshes map through the usual status rules.
TEST_F(AuthedRequest, RefreshAnswerWithoutUsableToken) {
  struct Case {
    Answer refresh;
    ApiError want;
  } cases[] = {
      {Answer::ok(json{{"access_token", ""}}), refresh_failed_error()},
      {Answer::ok(json{{"access_token", 5}}), refresh_failed_error()},
      {Answer::ok("bare-string"), refresh_failed_error()},
      {Answer::ok(json{{"token", "x"}}), refresh_failed_error()},
      {Answer::fail("cookie revoked", 401), {"unauthorized", "cookie revoked"}},
      {Answer::fail("", 500), {"http", "请求失败（HTTP 500 Internal Server Error）"}},
      {Answer::fail("nope"), {"error", "nope"}},
  };
  for (auto& c : cases) {
    save({.token = "t", .refresh_cookie = "c"});
    // Every answer carries a fresh Set-Cookie, so the store check below proves a new cookie alone
    // is never saved without a usable token.
    c.refresh.headers.emplace_back("Set-Cookie", "new_api_refresh=fresh; Path=/");
    gw.script("GET", self_path, Answer::fail("expired", 401));
    gw.script("POST", refresh_path, c.refresh);
    auto r = get_self();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), c.want);
    EXPECT_EQ(auth::load_auth_store(), (AuthStore{.token = "t", .refresh_cookie = "c"})) << "nothing is saved";
  }
}

// The retry is refused again. No second refresh follows, and its empty message becomes "请求失败".
TEST_F(AuthedRequest, SecondUnauthorizedEndsIt) {
  save({.token = "t", .refresh_cookie = "c"});
  gw.script_sequence("GET", self_path, {Answer::fail("first", 401), Answer::fail("", 401)});
  gw.script("POST", refresh_path, Answer::ok(json{{"access_token", "new"}}));
  auto r = get_self();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), (ApiError{"unauthorized", "请求失败"}));
  EXPECT_EQ(gw.count("POST", refresh_path), 1u);
  EXPECT_EQ(gw.count("GET", self_path), 2u);
  // The new token stays; no cookie came, so the old one stays too.
  EXPECT_EQ(auth::load_auth_store(), (AuthStore{.token = "new", .refresh_cookie = "c"}));
}

// The retry resends the same body and extra header; only the bearer token changes.
TEST_F(AuthedRequest, RetryRepeatsBodyAndExtraHeader) {
  save({.token = "t", .refresh_cookie = "c"});
  gw.script_sequence("PUT", self_path, {Answer::fail("x", 401), Answer::ok(nullptr)});
  gw.script("POST", refresh_path, Answer::ok(json{{"access_token", "new"}}));
  auto r = authed_request(auth::saved_login(),
                          {.method = Method::put,
                           .path = self_path,
                           .body = json{{"password", "p"}},
                           .extra_header = std::pair<std::string, std::string>{"X-Security-Proof", "proof"}});
  ASSERT_TRUE(r.ok());
  auto seen = gw.requests_to("PUT", self_path);
  ASSERT_EQ(seen.size(), 2u);
  for (const auto& s : seen) {
    EXPECT_EQ(s.header("X-Security-Proof"), "proof");
    EXPECT_EQ(s.body, R"({"password":"p"})");
  }
  EXPECT_EQ(seen[1].header("Authorization"), "Bearer new");
}

// A saved cookie holding CR LF is never put on the wire: no refresh POST, and the error is
// "network".
TEST_F(AuthedRequest, SavedCookieWithControlByteIsNeverSent) {
  save({.token = "t", .refresh_cookie = "c\r\nX-Injected: 1"});
  gw.script("GET", self_path, Answer::fail("x", 401));
  auto r = get_self();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().code, "network");
  EXPECT_EQ(gw.count("POST", refresh_path), 0u);
}

// Both threads are first refused with the stale token, and then both reach the refresh together.
// Exactly one refresh POST must happen, and both requests must still succeed.
TEST_F(AuthedRequest, TwoConcurrentUnauthorizedMeetOneRefresh) {
  sign_in_locally();
  const std::string stale = gw.current_access_token();
  gw.expire_access_token();

  // Both requests are held until both have been refused, so both go on
  // to refresh at the same moment.
  std::mutex mu;
  std::condition_variable cv;
  int refused = 0;
  // The handler accepts only the current token. Any other token, e.g. one replaced by a second
  // refresh, gets "unknown token".
  gw.handle("GET", self_path, [&](const fake::RecordedRequest& r) {
    if (r.header("Authorization") == "Bearer " + stale) {
      std::unique_lock lock(mu);
      ++refused;
      cv.notify_all();
      // Each refused request waits for the other; the 5s bound keeps a lone request from hanging
      // the test.
      cv.wait_for(lock, std::chrono::seconds(5), [&] { return refused >= 2; });
      return Answer::fail("expired", 401);
    }
    if (r.header("Authorization") == "Bearer " + gw.current_access_token()) return Answer::ok(json{{"ok", 1}});
    return Answer::fail("unknown token", 401);
  });

  // Both results start as errors, so a thread that never assigns shows up as a failure.
  Result<json> a = ApiError{}, b = ApiError{};
  std::thread ta([&] { a = get_self(); });
  std::thread tb([&] { b = get_self(); });
  ta.join();
  tb.join();
  // Two refusals confirm both first attempts used the stale token.
  ASSERT_EQ(refused, 2);
  EXPECT_TRUE(a.ok()) << (a.ok() ? "" : a.error().message);
  EXPECT_TRUE(b.ok()) << (b.ok() ? "" : b.error().message);
  EXPECT_EQ(gw.count("POST", refresh_path), 1u);
}

// A login kept in memory: the request layer reads and renews whatever
// login it is handed, never the file behind the account layer's one.
class MemoryLogin final : public api::SavedLogin {
 public:
  api::LoginTokens tokens;
  bool save_fails = false;

  // Returns a copy, so changes the caller makes do not reach tokens.
  api::LoginTokens load() override { return tokens; }
  // One write, as the file store does: it fails whole or saves both.
  Saved save_login(const std::string& token, const std::optional<std::string>& cookie) override {
    // Fails before touching tokens, so neither the token nor the cookie is kept.
    if (save_fails) return Err{std::string("disk full")};
    tokens.token = token;
    // A nullopt cookie keeps the old one, as happens when the refresh sent no Set-Cookie.
    if (cookie) tokens.refresh_cookie = cookie;
    return Unit{};
  }
};

// A refresh answer granting token "new" and cookie "fresh".
Answer renewed_login() {
  Answer a = Answer::ok(json{{"access_token", "new"}});
  a.headers.emplace_back("Set-Cookie", "new_api_refresh=fresh; Path=/");
  return a;
}

TEST_F(AuthedRequest, RenewsTheLoginItIsHanded) {
  MemoryLogin login;
  login.tokens = {.token = "t", .refresh_cookie = "c"};
  gw.script_sequence("GET", self_path, {Answer::fail("expired", 401), Answer::ok(json{{"ok", 1}})});
  gw.script("POST", refresh_path, renewed_login());

  auto r = authed_request(login, {.method = Method::get, .path = self_path});
  ASSERT_TRUE(r.ok()) << r.error().message;
  EXPECT_EQ(login.tokens.token, "new");
  EXPECT_EQ(login.tokens.refresh_cookie, "fresh");
  EXPECT_EQ(gw.requests_to("POST", refresh_path).at(0).header("Cookie"), "new_api_refresh=c");
  EXPECT_EQ(gw.requests_to("GET", self_path).at(1).header("Authorization"), "Bearer new");
  EXPECT_FALSE(std::filesystem::exists(home / ".tamri/auth.json"));
}

// When saving the renewed login fails, the request ends with that save's error and does not retry.
TEST_F(AuthedRequest, FailedSaveOfTheRenewedLoginEndsTheRequest) {
  gw.script("GET", self_path, Answer::fail("expired", 401));
  gw.script("POST", refresh_path, renewed_login());
  MemoryLogin login;
  login.tokens = {.token = "t", .refresh_cookie = "c"};
  login.save_fails = true;
  // Taken as a baseline so the check counts only this request's GETs.
  const auto sent_before = gw.count("GET", self_path);

  auto r = authed_request(login, {.method = Method::get, .path = self_path});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), error_from_text("disk full"));
  EXPECT_EQ(gw.count("GET", self_path), sent_before + 1) << "no retry after a failed save";
  // Neither half of the renewed login was kept.
  EXPECT_EQ(login.tokens.token, "t");
  EXPECT_EQ(login.tokens.refresh_cookie, "c");
}

// The header name is matched regardless of case, while the cookie name must match exactly and
// start the value. An empty value or one with non-ASCII bytes is skipped for a later header.
// Values are trimmed and cut at ";". Only the first "=" splits, so "a=b" survives.
TEST(RefreshCookie, PicksTheFirstUsableValue) {
  struct Case {
    http::Headers headers;
    std::optional<std::string> want;
  } cases[] = {
      {{{"Set-Cookie", "new_api_refresh=abc; Path=/; HttpOnly"}}, "abc"},
      {{{"set-cookie", "new_api_refresh=abc"}}, "abc"},
      {{{"Set-Cookie", "new_api_refresh=;"}, {"Set-Cookie", "new_api_refresh=second; Path=/"}}, "second"},
      {{{"Set-Cookie", "new_api_refresh=  padded  ; x"}}, "padded"},
      {{{"Set-Cookie", " new_api_refresh=abc"}}, std::nullopt},
      {{{"Set-Cookie", "New_Api_Refresh=abc"}}, std::nullopt},
      {{{"Set-Cookie", "other=1"}, {"Set-Cookie", "new_api_refresh_x=1"}}, std::nullopt},
      {{{"Set-Cookie", "new_api_refresh=caf\xC3\xA9"}, {"Set-Cookie", "new_api_refresh=plain"}}, "plain"},
      {{{"X-Set-Cookie", "new_api_refresh=abc"}}, std::nullopt},
      {{{"Set-Cookie", "new_api_refresh=a=b"}}, "a=b"},
      {{}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(api::refresh_cookie_from_response(c.headers), c.want);
}

}  // namespace
}  // namespace tamri::test
