// Sign-in, the account snapshot, session validation and the local account
// commands, called through the dispatcher against the fake gateway.
#include <sys/inotify.h>
#include <unistd.h>

#include <mutex>

#include "account_support.h"
#include "auth/login.h"
#include "auth/subscription.h"
#include "support/closed_port.h"

namespace tamri::test {
namespace {

using auth::AuthStore;
using auth::Subscription;
using fake::Answer;
using nlohmann::json;

constexpr const char* self_path = "/api/user/self";
constexpr const char* tokens_path = "/api/token/";
constexpr const char* login_path = "/api/user/login";

const char* tester_answer =
    R"({"email":"tester@example.com","username":"tester","quota":500000,"used_quota":1250,)"
    R"("remain_quota":500000,"unlimited_quota":false,"expired_time":1900000000,"created_time":1700000000})";

using Session = AccountTest;

json login_args(const std::string& user = "tester", const std::string& pass = "Passw0rd!") {
  return json{{"username", user}, {"password", pass}};
}

TEST_F(Session, LoginSavesTokenCookieAndSnapshot) {
  auto a = call_command("login", login_args());
  ASSERT_TRUE(a.ok) << a.text;
  EXPECT_EQ(a.text, tester_answer);

  auto sent = gw.requests_to("POST", login_path).at(0);
  EXPECT_EQ(sent.body, R"({"password":"Passw0rd!","username":"tester"})");
  EXPECT_FALSE(sent.header("Authorization").has_value());
  EXPECT_FALSE(sent.header("Cookie").has_value());

  auto store = auth::load_auth_store();
  EXPECT_EQ(store.token, gw.current_access_token());
  EXPECT_EQ(store.refresh_cookie, gw.current_refresh_cookie());
  EXPECT_EQ(auth::stored_subscription(), auth::decode_stored_subscription(json::parse(a.text)));

  // stored_user gives the same eight values; after logout, null.
  EXPECT_EQ(call_command("stored_user").text, tester_answer);
  EXPECT_EQ(call_command("logout").text, "null");
  EXPECT_EQ(call_command("stored_user").text, "null");
}

TEST_F(Session, LoginAccessTokenShapes) {
  struct Case {
    json data;
    std::optional<std::string> saved;  // none: "auth" error
  } cases[] = {
      {json{{"access_token", "A"}, {"token", "T"}}, "A"},
      {json{{"token", "T"}}, "T"},
      {json("bare"), "bare"},
      {json{{"access_token", ""}, {"token", "T"}}, std::nullopt},
      {json{{"access_token", 1}, {"token", "T"}}, std::nullopt},
      {json(nullptr), std::nullopt},
      {json(""), std::nullopt},
      {json::array({"A"}), std::nullopt},
      {json::object(), std::nullopt},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(auth::save_auth_store({.token = "before"}).ok());
    gw.script("POST", login_path, Answer::ok(c.data));
    // The profile accepts whatever token was saved.
    gw.script("GET", self_path, Answer::ok(json{{"username", "u"}}));
    gw.script("GET", tokens_path, Answer::ok(json::array()));
    auto a = call_command("login", login_args());
    SCOPED_TRACE(c.data.dump());
    if (c.saved) {
      ASSERT_TRUE(a.ok) << a.text;
      EXPECT_EQ(auth::load_auth_store().token, c.saved);
      EXPECT_EQ(gw.requests_to("GET", self_path).back().header("Authorization"), "Bearer " + *c.saved);
    } else {
      EXPECT_EQ(a.value, (json{{"code", "auth"}, {"message", "登录失败：未获取到访问令牌"}}));
      EXPECT_EQ(auth::load_auth_store().token, "before");
    }
  }
}

TEST_F(Session, LoginFailuresAndWhatStaysSaved) {
  struct Case {
    Answer login;
    std::string code, message;
  } cases[] = {
      {Answer::fail("用户名或密码错误", 401), "unauthorized", "用户名或密码错误"},
      {Answer::fail("用户名或密码错误"), "error", "用户名或密码错误"},
      {Answer{.status = 200, .body = "<h1>Error</h1>"}, "error", "<h1>Error</h1>"},
      {Answer::fail("", 502), "http", "请求失败（HTTP 502 Bad Gateway）"},
  };
  for (const auto& c : cases) {
    AuthStore before{.token = "t0", .refresh_cookie = "c0", .username_map = "a::b"};
    ASSERT_TRUE(auth::save_auth_store(before).ok());
    gw.script("POST", login_path, c.login);
    auto a = call_command("login", login_args());
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.code(), c.code);
    EXPECT_EQ(a.message(), c.message);
    EXPECT_EQ(auth::load_auth_store(), before);
  }
  EXPECT_EQ(gw.count("POST", "/api/user/auth/refresh"), 0u) << "a refused sign-in is never refreshed";
  EXPECT_EQ(gw.count("GET", self_path), 0u);
}

TEST_F(Session, LoginWithoutCookieKeepsTheEarlierOne) {
  ASSERT_TRUE(auth::save_auth_store({.refresh_cookie = "earlier"}).ok());
  gw.script("POST", login_path, Answer::ok(json{{"access_token", "A"}}));
  gw.script("GET", self_path, Answer::ok(json{{"username", "u"}}));
  gw.script("GET", tokens_path, Answer::ok(json::array()));
  auto a = call_command("login", login_args());
  ASSERT_TRUE(a.ok) << a.text;
  auto s = auth::load_auth_store();
  EXPECT_EQ(s.token, "A");
  EXPECT_EQ(s.refresh_cookie, "earlier");
}

TEST_F(Session, ProfileFailureAfterSignInKeepsNewToken) {
  ASSERT_TRUE(auth::save_auth_store({.subscription = json{{"old", 1}}}).ok());
  gw.script("GET", self_path, Answer::fail("boom", 500));
  auto a = call_command("login", login_args());
  EXPECT_EQ(a.code(), "http");
  EXPECT_EQ(a.message(), "boom（HTTP 500 Internal Server Error）");
  auto s = auth::load_auth_store();
  EXPECT_EQ(s.token, gw.current_access_token());
  EXPECT_EQ(s.refresh_cookie, gw.current_refresh_cookie());
  EXPECT_EQ(s.subscription, (json{{"old", 1}}));
}

// The times auth.json was put in place (renamed over, or written where it
// is), as the kernel reports them.
class AuthFileWrites {
 public:
  explicit AuthFileWrites(const std::filesystem::path& dir) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    EXPECT_GE(fd_, 0);
    EXPECT_GE(::inotify_add_watch(fd_, dir.c_str(), IN_MOVED_TO | IN_CLOSE_WRITE), 0);
  }
  ~AuthFileWrites() { ::close(fd_); }
  AuthFileWrites(const AuthFileWrites&) = delete;
  AuthFileWrites& operator=(const AuthFileWrites&) = delete;

  // All writes so far.
  int count() {
    alignas(inotify_event) char buf[4096];
    for (;;) {
      ssize_t len = ::read(fd_, buf, sizeof buf);
      if (len <= 0) return seen_;
      for (ssize_t at = 0; at < len;) {
        const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
        if (e->len && std::string_view(e->name) == "auth.json") ++seen_;
        at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
      }
    }
  }

 private:
  int fd_;
  int seen_ = 0;
};

TEST_F(Session, TokenAndCookieOfOneAnswerAreSavedInOneWrite) {
  // The profile request follows the save; what the file went through by
  // then is what a kill at that moment could have left.
  struct Case {
    const char* name;
    bool expired_login;  // signed in, the token no longer accepted
    const char* command;
    json args;
    std::size_t profile_after_save;  // which profile request follows the save
  } cases[] = {
      {"sign-in", false, "login", login_args(), 0},
      {"refresh", true, "get_subscription", json::object(), 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(auth::save_auth_store({.token = "t-old", .refresh_cookie = "c-old"}).ok());
    if (c.expired_login) {
      sign_in_locally();
      gw.expire_access_token();
    }
    AuthFileWrites writes(home / ".tamri");
    struct Seen {
      int writes;
      std::optional<AuthStore> file;
      std::string token, cookie;  // what the gateway had just handed out
    };
    std::mutex mu;
    std::vector<Seen> at_profile;
    gw.on_request([&](const fake::RecordedRequest& r) {
      if (r.path != self_path) return;
      Seen seen{writes.count(), auth::decode_auth_store(auth_file_text()), gw.current_access_token(),
                gw.current_refresh_cookie()};
      std::lock_guard lock(mu);
      at_profile.push_back(std::move(seen));
    });
    auto a = call_command(c.command, c.args);
    gw.on_request(nullptr);
    ASSERT_TRUE(a.ok) << a.text;
    ASSERT_GT(at_profile.size(), c.profile_after_save);
    const Seen& seen = at_profile[c.profile_after_save];
    EXPECT_EQ(seen.writes, 1);
    ASSERT_TRUE(seen.file.has_value());
    EXPECT_EQ(seen.file->token, seen.token);
    EXPECT_EQ(seen.file->refresh_cookie, seen.cookie);
    EXPECT_NE(seen.file->refresh_cookie, "c-old");
  }
}

TEST_F(Session, SigningOutIsOneWrite) {
  // Both ways out of a session: the page's sign-out, and an expired login
  // whose refresh is refused.
  struct Case {
    const char* name;
    bool refused;
  } cases[] = {{"logout", false}, {"validate_session", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sign_in_locally();
    ASSERT_TRUE(auth::update_auth_store([](AuthStore& s) { s.username_map = "a@b::n"; }).ok());
    if (c.refused) {
      gw.expire_access_token();
      gw.revoke_refresh_cookie();
    }
    AuthFileWrites writes(home / ".tamri");
    EXPECT_EQ(call_command(c.name).text, "null");
    EXPECT_EQ(writes.count(), 1);
    EXPECT_EQ(auth::load_auth_store(), (AuthStore{.username_map = "a@b::n"}));
  }
}

TEST_F(Session, MissingArgumentIsRejectedBeforeAnyRequest) {
  auto a = call_command("login", json{{"username", "tester"}});
  EXPECT_FALSE(a.ok);
  EXPECT_TRUE(a.value.is_string());
  EXPECT_NE(a.text.find("password"), std::string::npos);
  auto b = call_command("login", json{{"username", 42}, {"password", "x"}});
  EXPECT_TRUE(b.value.is_string());
  EXPECT_NE(b.text.find("username"), std::string::npos);
  EXPECT_TRUE(gw.requests().empty());
}

TEST(SubscriptionMapping, ProfileAndTokenList) {
  struct Case {
    const char* profile;
    const char* tokens;
    Subscription want;
  } cases[] = {
      {"null", "[]", {.expired_time = -1}},
      {R"("text")", "[]", {.expired_time = -1}},
      {R"({"email":"e","username":"u","quota":-5,"used_quota":3,"created_time":7})",
       "[]",
       {"e", "u", -5, 3, -5, false, -1, 7}},
      {R"({"quota":1.5})", "[]", {.expired_time = -1}},
      {R"({"quota":9223372036854775808})", "[]", {.expired_time = -1}},
      {R"({"quota":"100","email":5})", "[]", {.expired_time = -1}},
      {R"({"quota":9223372036854775807})", "[]", {.quota = INT64_MAX, .remain_quota = INT64_MAX, .expired_time = -1}},
      {"{}", R"({"data":[]})", {.expired_time = -1}},
      {"{}", R"({"items":{}})", {.expired_time = -1}},
      {"{}",
       R"([{"status":2,"expired_time":5},{"status":1,"expired_time":100},{"status":1,"expired_time":200}])",
       {.expired_time = 100}},
      {"{}",
       R"({"items":["x",{"status":"1","expired_time":5},{"status":1.0,"expired_time":6},{"status":1,"expired_time":-1}]})",
       {.expired_time = -1}},
      {"{}", R"([{"status":1},{"status":1,"expired_time":9}])", {.expired_time = 0}},
      {"{}", R"([{"status":1,"expired_time":1.5}])", {.expired_time = 0}},
      {"{}", R"([{"status":1,"expired_time":0}])", {.expired_time = 0}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(auth::subscription_from(json::parse(c.profile), json::parse(c.tokens)), c.want)
        << c.profile << " / " << c.tokens;
}

TEST(SubscriptionForms, AnswerFormOrderAndEscapes) {
  Subscription s{.email = "a\x01\x1f\"\\/\n", .username = "名", .expired_time = -1};
  EXPECT_EQ(auth::serialize_subscription(s),
            "{\"email\":\"a\\u0001\\u001f\\\"\\\\/\\n\",\"username\":\"名\",\"quota\":0,\"used_quota\":0,"
            "\"remain_quota\":0,\"unlimited_quota\":false,\"expired_time\":-1,\"created_time\":0}");
  EXPECT_EQ(auth::optional_subscription_json(std::nullopt), "null");
}

TEST(SubscriptionForms, StoredFormDecoder) {
  const json full = json::parse(
      R"({"created_time":1,"email":"e","expired_time":2,"quota":3,"remain_quota":4,"unlimited_quota":true,"used_quota":5,"username":"u"})");
  const Subscription want{"e", "u", 3, 5, 4, true, 2, 1};
  EXPECT_EQ(auth::decode_stored_subscription(full), want);
  EXPECT_EQ(auth::subscription_stored_form(want), full);

  json extra = full;
  extra["ninth"] = 1;
  EXPECT_EQ(auth::decode_stored_subscription(extra), want);

  struct Case {
    const char* name;
    json value;
  } bad[] = {
      {"no created_time",
       [&] {
         json v = full;
         v.erase("created_time");
         return v;
       }()},
      {"quota 2.0",
       [&] {
         json v = full;
         v["quota"] = 2.0;
         return v;
       }()},
      {"email null",
       [&] {
         json v = full;
         v["email"] = nullptr;
         return v;
       }()},
      {"flag as 1",
       [&] {
         json v = full;
         v["unlimited_quota"] = 1;
         return v;
       }()},
      {"seven", json::array({"e", "u", 3, 5, 4, true, 2})},
      {"nine", json::array({"e", "u", 3, 5, 4, true, 2, 1, 0})},
      {"null", json(nullptr)},
      {"string", json("x")},
  };
  for (const auto& c : bad) EXPECT_FALSE(auth::decode_stored_subscription(c.value).has_value()) << c.name;
  EXPECT_EQ(auth::decode_stored_subscription(json::array({"e", "u", 3, 5, 4, true, 2, 1})), want);
}

TEST_F(Session, ValidateSessionOutcomes) {
  const json saved_sub = auth::subscription_stored_form({.email = "old@x", .username = "old", .expired_time = 5});
  const std::string saved_answer =
      auth::serialize_subscription({.email = "old@x", .username = "old", .expired_time = 5});

  // No login file: null and nothing sent.
  EXPECT_EQ(call_command("validate_session").text, "null");
  EXPECT_TRUE(gw.requests().empty());
  EXPECT_FALSE(std::filesystem::exists(home / ".tamri/auth.json"));

  // A good fetch is answered and saved.
  sign_in_locally();
  auto good = call_command("validate_session");
  EXPECT_EQ(good.text, tester_answer);
  EXPECT_EQ(auth::serialize_subscription(*auth::stored_subscription()), tester_answer);

  // Server trouble: the saved snapshot, nothing removed.
  ASSERT_TRUE(auth::update_auth_store([&](AuthStore& s) { s.subscription = saved_sub; }).ok());
  gw.script("GET", self_path, Answer::fail("", 500));
  EXPECT_EQ(call_command("validate_session").text, saved_answer);
  EXPECT_TRUE(auth::load_auth_store().token.has_value());

  // Unreachable and the snapshot no longer decodes: null, token kept.
  ASSERT_TRUE(auth::update_auth_store([&](AuthStore& s) { s.subscription = json{{"email", 1}}; }).ok());
  ClosedPort closed;
  settings::override_api_base_url_for_testing(closed.origin());
  EXPECT_EQ(call_command("validate_session").text, "null");
  EXPECT_TRUE(auth::load_auth_store().token.has_value());
  settings::override_api_base_url_for_testing(gw.base_url());

  // Expired and the refresh refused: signed out, username_map kept.
  ASSERT_TRUE(auth::update_auth_store([&](AuthStore& s) { s.username_map = "a@b::n"; }).ok());
  gw.unscript("GET", self_path);
  gw.expire_access_token();
  gw.revoke_refresh_cookie();
  EXPECT_EQ(call_command("validate_session").text, "null");
  EXPECT_EQ(auth::load_auth_store(), (AuthStore{.username_map = "a@b::n"}));
}

TEST_F(Session, ValidateSessionAnswersFreshRecordEvenWhenSaveFails) {
  sign_in_locally();
  std::string before = auth_file_text();
  {
    WritesFail guard;
    EXPECT_EQ(call_command("validate_session").text, tester_answer);
  }
  EXPECT_EQ(auth_file_text(), before);
}

TEST_F(Session, GetSubscriptionStoresNothing) {
  auto a = call_command("get_subscription");
  EXPECT_EQ(a.value, (json{{"code", "unauthorized"}, {"message", "未登录，请先登录"}}));
  EXPECT_FALSE(std::filesystem::exists(home / ".tamri/auth.json"));

  sign_in_locally();
  std::string before = auth_file_text();
  auto b = call_command("get_subscription", json{{"ignored", 1}});
  EXPECT_EQ(b.text, tester_answer);
  EXPECT_EQ(auth_file_text(), before);
  EXPECT_EQ(gw.requests_to("GET", tokens_path).at(0).target, "/api/token/");
}

TEST_F(Session, LogoutWithoutLoginCreatesTheEmptyRecord) {
  EXPECT_EQ(call_command("logout").text, "null");
  EXPECT_EQ(auth_file_text(), R"({"token":null,"refresh_cookie":null,"subscription":null,"username_map":null})");
}

TEST_F(Session, ResolveUsername) {
  auto resolve = [](const std::string& email) {
    return call_command("resolve_username", json{{"email", email}}).value;
  };
  const std::string a26 = "abcdefghijklmnopqrstuvwxyz";
  std::string han25;
  for (int i = 0; i < 25; ++i) han25 += "汉";
  std::string han20;
  for (int i = 0; i < 20; ++i) han20 += "汉";

  EXPECT_EQ(resolve(a26 + "@x.com"), a26.substr(0, 20));
  EXPECT_EQ(resolve(han25 + "@x.com"), han20);
  EXPECT_EQ(resolve("no-at-sign"), "no-at-sign");
  EXPECT_EQ(resolve(a26), a26.substr(0, 20));
  EXPECT_EQ(resolve(""), "");
  EXPECT_EQ(resolve("a@b@c"), "a");

  ASSERT_TRUE(auth::remember_username_for_email("Me@x.com", "registered").ok());
  EXPECT_EQ(resolve("Me@x.com"), "registered");
  EXPECT_EQ(resolve("me@x.com"), "me");
  EXPECT_EQ(resolve("Me@x.com "), "Me");

  ASSERT_TRUE(auth::remember_username_for_email("Me@x.com", "").ok());
  EXPECT_EQ(resolve("Me@x.com"), "");
  ASSERT_TRUE(auth::remember_username_for_email("Me@x.com", "a::b").ok());
  EXPECT_EQ(resolve("Me@x.com"), "a::b");
  ASSERT_TRUE(auth::save_auth_store({.username_map = "no-separator"}).ok());
  EXPECT_EQ(resolve("no-separator"), "no-separator");
}

}  // namespace
}  // namespace tamri::test
