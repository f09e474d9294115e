// Gateway answers: envelope and status rules, integers, request shape.
#include <gtest/gtest.h>

#include <limits>

#include "api/gateway.h"
#include "base/settings.h"
#include "fake_gateway/fake_gateway.h"
#include "support/closed_port.h"

namespace tamri::api {
namespace {

using fake::Answer;
using fake::FakeGateway;

class Gateway : public ::testing::Test {
 protected:
  // The fixture member gw is constructed before this body runs, so its base_url is ready here.
  // Overriding the API base URL sends every send_request in these tests to this fake and not to a
  // configured server.
  Gateway() { settings::override_api_base_url_for_testing(gw.base_url()); }
  FakeGateway gw;
};

// Table of status-plus-body answers and what each must become. A 2xx with boolean success true
// yields its data, or JSON null when data is absent. A non-boolean success, or an empty or
// non-string message, falls back to "请求失败". A non-object body also falls back to it. Text that is
// not JSON is returned verbatim as the message. 401 maps to "unauthorized". The other listed
// statuses become "http" with the reason phrase appended, even 503 carrying a success body.
TEST_F(Gateway, EnvelopeAndStatusRules) {
  struct Case {
    int status;
    std::string body;
    std::optional<std::string> payload;  // expected data as JSON text
    // Compared only when payload is nullopt; success rows leave it default.
    ApiError error;
  } cases[] = {
      {200, R"({"success":true})", "null", {}},
      {200, R"({"success":true,"data":[]})", "[]", {}},
      {200, R"({"success":true,"message":"x","data":{"a":1}})", R"({"a":1})", {}},
      {201, R"({"success":true,"data":"s"})", R"("s")", {}},
      {200, R"({"success":"true","data":1})", std::nullopt, {"error", "请求失败"}},
      {200, R"({"success":1})", std::nullopt, {"error", "请求失败"}},
      {200, R"({"success":false,"message":""})", std::nullopt, {"error", "请求失败"}},
      {200, R"({"success":false,"message":"余额不足"})", std::nullopt, {"error", "余额不足"}},
      {200, R"({"success":false,"message":5})", std::nullopt, {"error", "请求失败"}},
      {200, "", std::nullopt, {"error", "请求失败"}},
      {200, "<html>bad gateway</html>", std::nullopt, {"error", "<html>bad gateway</html>"}},
      {200, R"({"success":true} trailing)", std::nullopt, {"error", R"({"success":true} trailing)"}},
      {200, R"([{"success":true}])", std::nullopt, {"error", "请求失败"}},
      {401, "denied", std::nullopt, {"unauthorized", "denied"}},
      {401, R"({"success":false,"message":"token expired"})", std::nullopt, {"unauthorized", "token expired"}},
      {401, "", std::nullopt, {"unauthorized", "请求失败"}},
      {404, "", std::nullopt, {"http", "请求失败（HTTP 404 Not Found）"}},
      {500,
       R"({"success":false,"message":"服务器错误"})",
       std::nullopt,
       {"http", "服务器错误（HTTP 500 Internal Server Error）"}},
      {503, R"({"success":true,"data":1})", std::nullopt, {"http", "请求失败（HTTP 503 Service Unavailable）"}},
      {599, "", std::nullopt, {"http", "请求失败（HTTP 599 <unknown status code>）"}},
      {302, "", std::nullopt, {"http", "请求失败（HTTP 302 Found）"}},
  };
  // The same GET /e is scripted anew for each case before its request goes out.
  for (const auto& c : cases) {
    gw.script("GET", "/e", Answer{.status = c.status, .body = c.body});
    auto r = send_request({.method = Method::get, .path = "/e"});
    // Placed before the assertions so any failure prints the case's status and body.
    SCOPED_TRACE(std::to_string(c.status) + " " + c.body);
    if (c.payload) {
      // A failing ASSERT returns from the whole test, so the remaining cases are not run.
      ASSERT_TRUE(r.ok()) << r.error().code << " " << r.error().message;
      // dump() gives compact text, so payloads are written without spaces, e.g. {"a":1}.
      EXPECT_EQ(r->dump(), *c.payload);
    } else {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error(), c.error);
    }
  }
}

// The closed port accepts no connection. The error must be "network", with the fixed prefix
// followed by some detail; the size check rejects a bare prefix.
TEST_F(Gateway, TransportFailureIsNetworkError) {
  test::ClosedPort closed;
  // Replaces the fixture's URL; gw stays alive but gets no traffic.
  settings::override_api_base_url_for_testing(closed.origin());
  auto r = send_request({.method = Method::get, .path = "/x"});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().code, "network");
  EXPECT_TRUE(r.error().message.starts_with("网络请求失败：")) << r.error().message;
  EXPECT_GT(r.error().message.size(), std::string("网络请求失败：").size());
}

// The fake closes after 12 bytes, so a 200 with a truncated body counts as a network failure, not
// as the unparsable-body "error" case from the table.
TEST_F(Gateway, BodyCutShortIsNetworkError) {
  gw.script("GET", "/cut",
            Answer{.status = 200,
                   .body = R"({"success":true,"data":"0123456789"})",
                   .cut = Answer::Cut::close,
                   .sent_bytes = 12});
  auto r = send_request({.method = Method::get, .path = "/cut"});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().code, "network");
}

// The answer stalls for 10s after 5 bytes, and the 300ms request timeout must still end the read
// of the body. The last check pins the default gateway timeout at 20s.
TEST_F(Gateway, InjectedTimeoutCountsTheBody) {
  using namespace std::chrono_literals;
  gw.script("GET", "/stall",
            Answer{.status = 200,
                   .body = R"({"success":true,"data":1})",
                   .cut = Answer::Cut::stall,
                   .sent_bytes = 5,
                   .stall = 10s});
  auto r = send_request({.method = Method::get, .path = "/stall", .timeout = 300ms});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().code, "network");
  EXPECT_EQ(http::gateway_timeout, 20s);
}

// The body is serialized with keys sorted ("a" before "z" though built z first). It sends "/"
// unescaped and é as its raw UTF-8 bytes. The JSON content type, the bearer header and the extra
// header are sent, and neither Cookie nor User-Agent is added.
TEST_F(Gateway, RequestShapeAndBearerToken) {
  gw.script("PUT", "/p", Answer::ok(nullptr));
  auto r = send_request({.method = Method::put,
                         .path = "/p",
                         .body = json{{"z", 1}, {"a", "/é"}},
                         .bearer_token = "tok",
                         .extra_header = std::pair<std::string, std::string>{"X-Security-Proof", "pf"}});
  ASSERT_TRUE(r.ok());
  auto seen = gw.requests_to("PUT", "/p");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].body, "{\"a\":\"/\xC3\xA9\",\"z\":1}");
  EXPECT_EQ(seen[0].header("Content-Type"), "application/json");
  EXPECT_EQ(seen[0].header("Authorization"), "Bearer tok");
  EXPECT_EQ(seen[0].header("X-Security-Proof"), "pf");
  EXPECT_FALSE(seen[0].header("Cookie").has_value());
  EXPECT_FALSE(seen[0].header("User-Agent").has_value());
}

// A header value containing a line feed is refused before anything reaches the gateway (count
// stays 0). It is reported as "network", and the message must not echo the bearer token.
TEST_F(Gateway, ExtraHeaderWithLineFeedIsNeverSent) {
  gw.script("PUT", "/p", Answer::ok(nullptr));
  auto r = send_request({.method = Method::put,
                         .path = "/p",
                         .bearer_token = "secret-token",
                         .extra_header = std::pair<std::string, std::string>{"X-Security-Proof", "a\nX-Admin: 1"}});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().code, "network");
  EXPECT_EQ(r.error().message.find("secret-token"), std::string::npos);
  EXPECT_EQ(gw.count("PUT", "/p"), 0u);
}

// post_json sends the sorted JSON body with no Authorization header at all.
TEST_F(Gateway, PostJsonSendsNoToken) {
  gw.script("POST", "/api/user/reset", Answer::ok("pw"));
  auto r = post_json("/api/user/reset", json{{"token", "t"}, {"email", "e"}});
  ASSERT_TRUE(r.ok());
  auto seen = gw.requests_to("POST", "/api/user/reset");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].body, R"({"email":"e","token":"t"})");
  EXPECT_FALSE(seen[0].header("Authorization").has_value());
}

TEST(GatewayIntegers, OnlyWholeNumbersInTheSigned64BitRange) {
  struct Case {
    const char* text;
    std::optional<std::int64_t> value;
  } cases[] = {
      {"0", 0},
      {"-5", -5},
      {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
      {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
      {"9223372036854775808", std::nullopt},
      {"18446744073709551615", std::nullopt},
      {"1.5", std::nullopt},
      {"1.0", std::nullopt},
      {"1e3", std::nullopt},
      {"\"100\"", std::nullopt},
      {"null", std::nullopt},
      {"true", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(as_int64(json::parse(c.text)), c.value) << c.text;
}

// Unknown codes get "<unknown status code>". With an empty object body, error_from_status uses the
// fallback "请求失败" and appends "（HTTP code phrase）".
TEST(GatewayStatus, ReasonPhrases) {
  EXPECT_EQ(status_text(404), "404 Not Found");
  EXPECT_EQ(status_text(418), "418 I'm a teapot");
  EXPECT_EQ(status_text(599), "599 <unknown status code>");
  EXPECT_EQ(error_from_status(429, json::object()).message, "请求失败（HTTP 429 Too Many Requests）");
}

}  // namespace
}  // namespace tamri::api
