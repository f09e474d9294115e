// Registration, mails, password reset, redeem, password change, API key and
// model list, through the dispatcher against the fake gateway.
#include "account_support.h"
#include "auth/login.h"
#include "base/clock.h"

namespace tamri::test {
namespace {

using auth::AuthStore;
using fake::Answer;
using nlohmann::json;

using Requests = AccountTest;

json register_args(const std::string& user, const std::string& email = "new@example.com",
                   const std::string& code = "123456") {
  return json{{"username", user}, {"email", email}, {"password", "S3cret pw"}, {"verificationCode", code}};
}

TEST_F(Requests, RegisterSignsInWithLocalClockAndRemembersTheName) {
  auto before = clock::now_unix_seconds();
  auto a = call_command("register", register_args("Newbie", " New@Example.com"));
  auto after = clock::now_unix_seconds();
  ASSERT_TRUE(a.ok) << a.text;

  auto sent = gw.requests_to("POST", "/api/user/register").at(0);
  EXPECT_EQ(sent.body,
            R"({"email":" New@Example.com","password":"S3cret pw","username":"Newbie","verification_code":"123456"})");
  EXPECT_FALSE(sent.header("Authorization").has_value());

  std::int64_t created = a.value["created_time"].get<std::int64_t>();
  EXPECT_GE(created, before);
  EXPECT_LE(created, after);
  EXPECT_NE(created, gw.scenario().created_time);
  auto stored = auth::stored_subscription();
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(auth::serialize_subscription(*stored), a.text);
  EXPECT_EQ(auth::load_auth_store().username_map, " New@Example.com::Newbie");
  EXPECT_EQ(call_command("resolve_username", json{{"email", " New@Example.com"}}).value, "Newbie");
}

TEST_F(Requests, RegisterRefusals) {
  struct Case {
    Answer answer;
    std::string code, message;
  } cases[] = {
      {Answer::fail("Username ALREADY EXISTS in our records"), "username_exists",
       "Username ALREADY EXISTS in our records"},
      {Answer::fail("邮箱 Exists", 400), "username_exists", "邮箱 Exists（HTTP 400 Bad Request）"},
      {Answer::fail("ƎXISTS exiſts"), "error", "ƎXISTS exiſts"},
      {Answer::fail("验证码错误"), "error", "验证码错误"},
      {Answer::fail("", 401), "unauthorized", "请求失败"},
  };
  for (const auto& c : cases) {
    gw.script("POST", "/api/user/register", c.answer);
    auto a = call_command("register", register_args("x"));
    EXPECT_EQ(a.code(), c.code) << c.message;
    EXPECT_EQ(a.message(), c.message);
  }
  EXPECT_EQ(gw.count("POST", "/api/user/login"), 0u);
  EXPECT_FALSE(std::filesystem::exists(home / ".tamri/auth.json"));
}

TEST_F(Requests, RegisterThenSignInFailsIsNotUsernameExists) {
  gw.script("POST", "/api/user/register", Answer::ok(nullptr));
  gw.script("POST", "/api/user/login", Answer::fail("user exists but is banned"));
  auto a = call_command("register", register_args("x"));
  EXPECT_EQ(a.code(), "error");
  EXPECT_EQ(a.message(), "user exists but is banned");
  EXPECT_FALSE(auth::load_auth_store().username_map.has_value());
}

TEST_F(Requests, MailQueriesAreFormEncoded) {
  struct Case {
    std::string command, path, email, query;
  } cases[] = {
      {"send_verification_code", "/api/verification", "a+b@example.com", "email=a%2Bb%40example.com"},
      {"send_password_reset_email", "/api/reset_password", "jürgen müller@例.cn",
       "email=j%C3%BCrgen+m%C3%BCller%40%E4%BE%8B.cn"},
      {"send_verification_code", "/api/verification", "*-._~!&=?#", "email=*-._%7E%21%26%3D%3F%23"},
      {"send_verification_code", "/api/verification", "", "email="},
  };
  for (const auto& c : cases) {
    gw.clear_requests();
    auto a = call_command(c.command, json{{"email", c.email}});
    EXPECT_EQ(a.text, "null") << c.email;
    auto seen = gw.requests_to("GET", c.path);
    ASSERT_EQ(seen.size(), 1u) << c.email;
    EXPECT_EQ(seen[0].query, c.query);
    EXPECT_FALSE(seen[0].header("Authorization").has_value());
    EXPECT_FALSE(seen[0].header("Content-Type").has_value());
  }
}

TEST_F(Requests, MailAnswers) {
  struct Case {
    Answer answer;
    std::string text;  // the page's answer or rejection
  } cases[] = {
      {Answer::ok(json{{"x", 1}}), "null"},
      {Answer::ok("s"), "null"},
      {Answer{.status = 200, .body = R"({"success":true})"}, "null"},
      {Answer::fail("发送过于频繁"), R"({"code":"error","message":"发送过于频繁"})"},
      {Answer{.status = 200, .body = "plain words"}, R"({"code":"error","message":"plain words"})"},
      {Answer{.status = 200, .body = ""}, R"({"code":"error","message":"请求失败"})"},
      {Answer::fail("no", 401), R"({"code":"unauthorized","message":"no"})"},
  };
  for (const auto& c : cases) {
    gw.script("GET", "/api/reset_password", c.answer);
    EXPECT_EQ(call_command("send_password_reset_email", json{{"email", "a@b"}}).text, c.text);
  }
  EXPECT_EQ(gw.count("POST", "/api/user/auth/refresh"), 0u);
}

TEST_F(Requests, ResetPassword) {
  auto ok = call_command("reset_password", json{{"email", "tester@example.com"}, {"token", "reset-token-1"}});
  EXPECT_EQ(ok.text, R"("NewPassw0rd!")");
  EXPECT_EQ(gw.requests_to("POST", "/api/user/reset").at(0).body,
            R"({"email":"tester@example.com","token":"reset-token-1"})");

  const std::string no_password = R"({"code":"error","message":"重置失败：未获取到新密码"})";
  struct Case {
    Answer answer;
    std::string text;
  } cases[] = {
      {Answer::ok(""), no_password},
      {Answer::ok(json{{"password", "p"}}), no_password},
      {Answer{.status = 200, .body = R"({"success":true})"}, no_password},
      {Answer::ok(5), no_password},
      {Answer::fail("链接已过期"), R"({"code":"error","message":"链接已过期"})"},
  };
  for (const auto& c : cases) {
    gw.script("POST", "/api/user/reset", c.answer);
    EXPECT_EQ(call_command("reset_password", json{{"email", "e"}, {"token", "t"}}).text, c.text);
  }
  EXPECT_FALSE(std::filesystem::exists(home / ".tamri/auth.json"));
}

TEST_F(Requests, RedeemSavesWhatItAnswers) {
  sign_in_locally();
  auto a = call_command("redeem", json{{"code", "REDEEM-100"}});
  ASSERT_TRUE(a.ok) << a.text;
  EXPECT_EQ(a.value["quota"], 600000);
  EXPECT_EQ(a.value["remain_quota"], 600000);
  EXPECT_EQ(gw.requests_to("POST", "/api/user/topup").at(0).body, R"({"key":"REDEEM-100"})");
  ASSERT_TRUE(auth::stored_subscription().has_value());
  EXPECT_EQ(auth::serialize_subscription(*auth::stored_subscription()), a.text);
}

TEST_F(Requests, RedeemRefusedCodeSendsNoProfileRequest) {
  sign_in_locally();
  ASSERT_TRUE(auth::update_auth_store([](AuthStore& s) { s.subscription = json{{"kept", true}}; }).ok());
  auto a = call_command("redeem", json{{"code", "  REDEEM-100  "}});
  EXPECT_EQ(a.text, R"({"code":"error","message":"兑换码无效或已被使用"})");
  EXPECT_EQ(gw.requests_to("POST", "/api/user/topup").at(0).body, R"({"key":"  REDEEM-100  "})");
  EXPECT_EQ(gw.count("GET", "/api/user/self"), 0u);
  EXPECT_EQ(auth::load_auth_store().subscription, (json{{"kept", true}}));
}

TEST_F(Requests, RedeemAcceptedButSaveFails) {
  sign_in_locally();
  Answered a;
  {
    WritesFail guard;
    a = call_command("redeem", json{{"code", "REDEEM-100"}});
  }
  EXPECT_EQ(a.code(), "error");
  EXPECT_NE(a.message().find("(os error 27)"), std::string::npos) << a.message();
  EXPECT_EQ(gw.scenario().quota, 600000);
}

TEST_F(Requests, RedeemWithoutLogin) {
  auto a = call_command("redeem", json{{"code", "X"}});
  EXPECT_EQ(a.text, R"({"code":"unauthorized","message":"未登录，请先登录"})");
  EXPECT_TRUE(gw.requests().empty());
}

TEST_F(Requests, ChangePasswordSendsProofAndPasswords) {
  sign_in_locally();
  std::string before = auth_file_text();
  auto a = call_command("change_password", json{{"oldPassword", "Passw0rd!"}, {"newPassword", " new pw "}});
  ASSERT_EQ(a.text, "null");
  auto verify = gw.requests_to("POST", "/api/verify").at(0);
  EXPECT_EQ(verify.body, R"({"method":"password","password":"Passw0rd!","scope":"account.password.change"})");
  auto update = gw.requests_to("PUT", "/api/user/self").at(0);
  EXPECT_EQ(update.body, R"({"original_password":"Passw0rd!","password":" new pw "})");
  EXPECT_TRUE(update.header("X-Security-Proof").has_value());
  EXPECT_EQ(gw.scenario().password, " new pw ");
  EXPECT_EQ(auth_file_text(), before);
}

TEST_F(Requests, ChangePasswordWithoutUsableProof) {
  sign_in_locally();
  for (json data : {json{{"proof_token", ""}}, json{{"proof_token", 7}}, json(nullptr), json("p"), json::object()}) {
    gw.script("POST", "/api/verify", Answer::ok(data));
    auto a = call_command("change_password", json{{"oldPassword", "a"}, {"newPassword", "b"}});
    EXPECT_EQ(a.text, R"({"code":"error","message":"获取安全验证凭证失败"})") << data.dump();
  }
  EXPECT_EQ(gw.count("PUT", "/api/user/self"), 0u);
}

TEST_F(Requests, ChangePasswordWrongOldPassword) {
  sign_in_locally();
  auto a = call_command("change_password", json{{"oldPassword", "wrong"}, {"newPassword", "b"}});
  EXPECT_EQ(a.text, R"({"code":"error","message":"密码错误"})");
  auto b = call_command("change_password", json{{"newPassword", "b"}});
  EXPECT_TRUE(b.value.is_string());
  EXPECT_NE(b.text.find("oldPassword"), std::string::npos);
}

TEST_F(Requests, ApiKeyPicksFirstActiveTokenWithIntegerId) {
  sign_in_locally();
  struct Case {
    const char* list;
    std::string key_path;
  } cases[] = {
      {R"([{"status":2,"id":7},{"status":1},{"status":1,"id":9}])", "/api/token/9/key"},
      {R"({"items":[{"status":1,"id":-3}]})", "/api/token/-3/key"},
      {R"([{"status":1,"id":9.0},{"status":1,"id":"4"},{"status":1,"id":12}])", "/api/token/12/key"},
  };
  for (const auto& c : cases) {
    gw.clear_requests();
    gw.script("GET", "/api/token/", Answer::ok(json::parse(c.list)));
    gw.script("POST", c.key_path, Answer::ok(json{{"key", "abc"}}));
    auto a = call_command("get_api_key");
    EXPECT_EQ(a.text, R"("sk-abc")") << c.list;
    auto sent = gw.requests_to("POST", c.key_path);
    ASSERT_EQ(sent.size(), 1u) << c.list;
    EXPECT_EQ(sent[0].body, "{}");
  }
}

TEST_F(Requests, ApiKeyAnswers) {
  sign_in_locally();
  const std::string bad_key = R"({"code":"auth","message":"获取完整 API Key 失败"})";
  struct Case {
    json data;
    std::string text;
  } cases[] = {
      {json{{"key", "sk-already"}}, R"("sk-already")"},
      {json{{"key", "skplain"}}, R"("sk-skplain")"},
      {json{{"key", "SK-x"}}, R"("sk-SK-x")"},
      {json{{"key", ""}}, bad_key},
      {json{{"key", 5}}, bad_key},
      {json("sk-bare"), bad_key},
  };
  for (const auto& c : cases) {
    gw.script("POST", "/api/token/1/key", Answer::ok(c.data));
    EXPECT_EQ(call_command("get_api_key", json{{"ignored", true}}).text, c.text) << c.data.dump();
  }
}

TEST_F(Requests, NoActiveTokenMeansNoKeyRequest) {
  sign_in_locally();
  for (const char* list :
       {"[]", R"({"items":[{"status":2,"id":1}]})", R"({"data":[]})", R"([{"status":1,"id":1.5}])"}) {
    gw.script("GET", "/api/token/", Answer::ok(json::parse(list)));
    auto a = call_command("get_api_key");
    EXPECT_EQ(a.text, R"({"code":"auth","message":"未找到可用的 API Key，请联系管理员开通"})") << list;
  }
  for (const auto& r : gw.requests()) EXPECT_FALSE(r.path.ends_with("/key")) << r.path;
}

TEST_F(Requests, ModelListUsesTheKeyOnly) {
  sign_in_locally();
  auto a = call_command("list_models");
  EXPECT_EQ(a.text, R"(["gpt-5","gpt-5-codex","gpt-4.1"])");
  auto sent = gw.requests_to("GET", "/v1/models").at(0);
  EXPECT_EQ(sent.header("Authorization"), "Bearer sk-fakekey0123456789abcdef");
  EXPECT_FALSE(sent.header("Cookie").has_value());
}

TEST_F(Requests, ModelListAnswers) {
  sign_in_locally();
  struct Case {
    Answer answer;
    std::string text;
  } cases[] = {
      {Answer::json(200,
                    json::parse(R"({"data":[{"id":"m1"},"bare",{"name":"x"},{"id":"m2"},{"id":""},{"id":"m1"}]})")),
       R"(["m1","m2","","m1"])"},
      {Answer{.status = 200, .body = "not json"}, "[]"},
      {Answer::json(200, json{{"data", {{"id", "x"}}}}), "[]"},
      {Answer::json(200, json::array({json{{"id", "x"}}})), "[]"},
      {Answer{.status = 503, .body = "<html><body>Service Unavailable</body></html>", .content_type = "text/html"},
       R"({"code":"http","message":"请求失败（HTTP 503 Service Unavailable）"})"},
      {Answer::json(401, json{{"message", "bad key"}}), R"({"code":"unauthorized","message":"bad key"})"},
      {Answer{.status = 401, .body = "denied"}, R"({"code":"unauthorized","message":"请求失败"})"},
  };
  for (const auto& c : cases) {
    std::string before = auth_file_text();
    gw.script("GET", "/v1/models", c.answer);
    EXPECT_EQ(call_command("list_models").text, c.text);
    EXPECT_EQ(auth_file_text(), before);
  }
  EXPECT_EQ(gw.count("POST", "/api/user/auth/refresh"), 0u);
}

TEST_F(Requests, ModelListExpiredLoginIsUnauthorized) {
  auto a = call_command("list_models");
  EXPECT_EQ(a.text, R"({"code":"unauthorized","message":"未登录，请先登录"})");
  EXPECT_EQ(gw.count("GET", "/v1/models"), 0u);
}

}  // namespace
}  // namespace tamri::test
