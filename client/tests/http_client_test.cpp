// The HTTP layer: what goes on the wire, and when an exchange fails.
#include <gtest/gtest.h>

#include <string>

#include "api/http.h"
#include "fake_gateway/fake_gateway.h"
#include "fake_gateway/raw_server.h"
#include "support/closed_port.h"

namespace tamri {
namespace {

using fake::Answer;
using fake::FakeGateway;
using fake::RawServer;
using namespace std::chrono_literals;

// RawServer returns a canned 200 and keeps each raw request, so the exact header lines sent can be
// inspected.
TEST(HttpClient, SendsOnlyTheGivenHeadersWithAcceptAnyAndNoUserAgent) {
  RawServer server({RawServer::response(200, "{}")});
  http::Request req;
  req.method = "POST";
  req.url = server.base_url() + "/x";
  req.headers = {{"Cookie", "new_api_refresh=abc"}, {"Origin", "https://o"}, {"Referer", "https://o/"}};
  auto r = http::perform(req);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->status, 200);

  // Each header's name is the text before its first colon.
  auto lines = fake::header_lines(server.requests().at(0));
  std::vector<std::string> names;
  for (const auto& l : lines) names.push_back(l.substr(0, l.find(':')));
  // Our three in the order given; libcurl adds Host, Accept and the length.
  std::vector<std::string> ours;
  for (const auto& n : names)
    if (n == "Cookie" || n == "Origin" || n == "Referer") ours.push_back(n);
  EXPECT_EQ(ours, (std::vector<std::string>{"Cookie", "Origin", "Referer"}));
  // No User-Agent is added, no Content-Type is sent since none was given, and no Expect header
  // appears.
  for (const auto& l : lines) {
    EXPECT_NE(l.substr(0, 11), "User-Agent:") << l;
    EXPECT_NE(l.substr(0, 13), "Content-Type:") << "no body type was asked for: " << l;
    EXPECT_NE(l.substr(0, 7), "Expect:") << l;
  }
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Accept: */*"), lines.end());
}

// A value holding CR, LF, NUL, DEL or the other control byte tested makes perform fail before
// anything is sent, and so does a name with a space or an empty name. Tab and UTF-8 bytes pass.
// The gateway's count shows whether the request reached it.
TEST(HttpClient, HeaderBytesThatCouldSplitARequestAreNeverSent) {
  struct Case {
    std::string name, value;
    bool sent;
  } cases[] = {
      {"X-Ok", "plain value", true},    {"X-Tab", "a\tb", true},
      {"X-Utf8", "\xE4\xB8\xAD", true}, {"X-Lf", "a\nb", false},
      {"X-Cr", "a\rX-Evil: 1", false},  {"X-Nul", std::string("a\0b", 3), false},
      {"X-Del", "a\x7f", false},        {"X-Unit", "a\x1f", false},
      {"Bad Name", "v", false},         {"", "v", false},
  };
  FakeGateway gw;
  for (const auto& c : cases) {
    gw.clear_requests();
    http::Request req;
    req.url = gw.base_url() + "/probe";
    req.headers = {{c.name, c.value}};
    auto r = http::perform(req);
    EXPECT_EQ(r.ok(), c.sent) << c.name;
    EXPECT_EQ(gw.count("GET", "/probe"), c.sent ? 1u : 0u) << c.name;
  }
}

// The 300 ms limit covers the whole exchange. Headers and 32 body bytes arrive at once, so only a
// limit that keeps counting while the body stalls for 10 s can end the call, with "timed out" in
// the error.
TEST(HttpClient, TotalTimeoutCountsTheBody) {
  FakeGateway gw;
  // Headers and half the body arrive at once; the rest never comes.
  gw.script(
      "GET", "/slow",
      Answer{.status = 200, .body = std::string(64, 'x'), .cut = Answer::Cut::stall, .sent_bytes = 32, .stall = 10s});
  http::Request req;
  req.url = gw.base_url() + "/slow";
  req.timeout = 300ms;
  auto r = http::perform(req);
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().find("timed out"), std::string::npos) << r.error();
}

// Only ten of the 100 announced bytes arrive before the close, so the body is short and the
// exchange fails.
TEST(HttpClient, ConnectionClosedMidBodyIsAFailure) {
  FakeGateway gw;
  gw.script("GET", "/cut",
            Answer{.status = 200, .body = std::string(100, 'y'), .cut = Answer::Cut::close, .sent_bytes = 10});
  http::Request req;
  req.url = gw.base_url() + "/cut";
  EXPECT_FALSE(http::perform(req).ok());
}

TEST(HttpClient, FollowsRedirectsAndKeepsNoCookies) {
  FakeGateway gw;
  // The Set-Cookie on the redirect answer must not be replayed on the follow-up request to /b.
  gw.script("GET", "/a", Answer{.status = 302, .headers = {{"Location", "/b"}, {"Set-Cookie", "s=1; Path=/"}}});
  gw.script("GET", "/b", Answer{.status = 200, .body = "done"});
  http::Request req;
  req.url = gw.base_url() + "/a";
  auto r = http::perform(req);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->body, "done");
  ASSERT_EQ(gw.count("GET", "/b"), 1u);
  EXPECT_FALSE(gw.requests_to("GET", "/b")[0].header("Cookie").has_value());
}

// Eleven requests reach /loop: the first one plus ten followed redirects. The next redirect is
// refused and perform fails.
TEST(HttpClient, GivesUpAfterTenRedirects) {
  FakeGateway gw;
  gw.script("GET", "/loop", Answer{.status = 302, .headers = {{"Location", "/loop"}}});
  http::Request req;
  req.url = gw.base_url() + "/loop";
  EXPECT_FALSE(http::perform(req).ok());
  EXPECT_EQ(gw.count("GET", "/loop"), 11u);
}

// Repeated headers come back as separate pairs, in the order the server sent them.
TEST(HttpClient, AnswersRepeatedHeadersInOrder) {
  FakeGateway gw;
  gw.script("GET", "/c", Answer{.status = 200, .headers = {{"Set-Cookie", "a=1"}, {"Set-Cookie", "b=2"}}});
  http::Request req;
  req.url = gw.base_url() + "/c";
  auto r = http::perform(req);
  ASSERT_TRUE(r.ok());
  std::vector<std::string> cookies;
  for (const auto& [n, v] : r->headers)
    if (n == "Set-Cookie") cookies.push_back(v);
  EXPECT_EQ(cookies, (std::vector<std::string>{"a=1", "b=2"}));
}

// ClosedPort gives an origin with nothing listening, so the connection fails.
TEST(HttpClient, UnreachableHostIsAFailure) {
  test::ClosedPort closed;
  http::Request req;
  req.url = closed.origin() + "/nothing";
  EXPECT_FALSE(http::perform(req).ok());
}

}  // namespace
}  // namespace tamri
