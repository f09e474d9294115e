// Hostile or broken answers from the network and messages from the page:
// nesting, byte-order marks, endless or stalled bodies, redirects to other
// hosts, oversized bridge messages.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include "account_support.h"
#include "api/gateway.h"
#include "api/http.h"
#include "auth/store.h"
#include "base/json.h"
#include "base/settings.h"
#include "fake_gateway/fake_gateway.h"
#include "selftest/selftest.h"
#include "shell/bridge.h"
#include "support/temp_home.h"

namespace tamri::test {
namespace {

using fake::Answer;
using fake::FakeGateway;
using nlohmann::json;
using namespace std::chrono_literals;

std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// 100,000 levels: the depth that overflowed a worker's stack when copied.
const std::string deep_text = nested(100000);

// One connection at a time: reads the request head, then hands the socket
// to `serve`, which writes what it likes and returns when it is done.
class StreamServer {
 public:
  // Binds a loopback listener on port zero, so the kernel picks a free port that getsockname then
  // reads back into port_. Any failing step throws before the thread exists.
  explicit StreamServer(std::function<void(int fd, const StreamServer&)> serve) : serve_(std::move(serve)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listener_, 4) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
      throw std::runtime_error("stream server: cannot listen");
    port_ = ntohs(addr.sin_port);
    // The thread starts last, after listener_ and port_ are set, because loop uses listener_ at
    // once.
    thread_ = std::thread([this] { loop(); });
  }
  // Shutting the listener down makes the blocked accept4 fail, so loop returns and join can
  // finish. stop_ is set first so that a serve_ callback polling stopping() also ends.
  ~StreamServer() {
    stop_ = true;
    ::shutdown(listener_, SHUT_RDWR);
    thread_.join();
    ::close(listener_);
  }
  std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  bool stopping() const { return stop_; }

  // Returns once the peer closed or the server stops.
  void wait_for_close(int fd) const {
    // The 100 ms poll timeout lets this loop recheck stopping(), so the destructor's join waits at
    // most about that long for a serve_ that sits here.
    while (!stopping()) {
      pollfd p{fd, POLLIN, 0};
      int r = ::poll(&p, 1, 100);
      if (r < 0) return;
      if (r == 0) continue;
      char c;
      // Readable bytes are drained one at a time. A zero or negative recv means the peer closed or
      // the socket failed.
      if (::recv(fd, &c, 1, MSG_DONTWAIT) <= 0) return;
    }
  }

 private:
  // Serves connections strictly one after another on the server thread. A second client waits in
  // the listen backlog of 4 until serve_ returns.
  void loop() {
    while (!stop_) {
      int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) return;
      std::string head;
      char buf[4096];
      // Reads until the blank line that ends the request head, or until the peer closes. The head
      // is only consumed, never parsed.
      while (head.find("\r\n\r\n") == std::string::npos) {
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        head.append(buf, static_cast<std::size_t>(n));
      }
      // serve_ decides everything that goes on the wire. The socket is closed as soon as it
      // returns, which ends any body that was sent without a length.
      serve_(fd, *this);
      ::close(fd);
    }
  }

  std::function<void(int, const StreamServer&)> serve_;
  int listener_ = -1;
  int port_ = 0;
  // Atomic because the destructor writes it on the test thread while loop and wait_for_close read
  // it on the server thread.
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Loops because send may write fewer bytes than asked. It returns false on an error or a zero-byte
// send, so callers can stop once the client has hung up.
bool send_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of a SIGPIPE that
    // would end the test process.
    ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// --- nesting and byte-order marks -----------------------------------------

class HostileAnswers : public AccountTest {};

// A body that is too deep or starts with a byte-order mark must not read as JSON. A 200 then
// becomes code "error", 401 becomes "unauthorized" and other failing statuses become "http". The
// raw body stands as the message, and for "http" the status line is appended in parentheses.
TEST_F(HostileAnswers, TooDeepOrMarkedBodiesAreNotJson) {
  const std::string deep_envelope = R"({"success":true,"data":)" + deep_text + "}";
  const std::string bom = "\xEF\xBB\xBF";
  struct Case {
    int status;
    std::string body;
    bool ok;
    std::string code, message;
  } cases[] = {
      {200, deep_envelope, false, "error", deep_envelope},
      {500, deep_envelope, false, "http", deep_envelope + "（HTTP 500 Internal Server Error）"},
      {401, R"({"message":)" + deep_text + "}", false, "unauthorized", R"({"message":)" + deep_text + "}"},
      {200, bom + R"({"success":true,"data":1})", false, "error", bom + R"({"success":true,"data":1})"},
      {404, bom + R"({"message":"gone"})", false, "http", bom + R"({"message":"gone"})" + "（HTTP 404 Not Found）"},
      {200,
       " \t\r\n"
       R"({"success":true,"data":1})"
       " \r\n\t",
       true, "", ""},
      {200, R"({"success":true,"data":)" + nested(max_json_depth - 1) + "}", true, "", ""},
  };
  // The last two cases must pass. Surrounding whitespace is allowed, and max_json_depth - 1 arrays
  // inside the envelope object reach exactly max_json_depth levels.
  for (const auto& c : cases) {
    gw.script("POST", "/api/user/register", Answer{.status = c.status, .body = c.body});
    auto r = api::post_json("/api/user/register", json::object());
    // Failure output is cut to 40 characters so that a 200,000-character body is not printed.
    ASSERT_EQ(r.ok(), c.ok) << c.body.substr(0, 40);
    if (c.ok) continue;
    EXPECT_EQ(r.error().code, c.code) << c.body.substr(0, 40);
    EXPECT_EQ(r.error().message, c.message) << c.body.substr(0, 40);
  }
}

// Each command runs through call_command on the runtime's workers, as the page's calls do, so a
// deep answer is parsed there and not on the test thread.
TEST_F(HostileAnswers, DeepAnswersEndEveryKindOfCallWithoutACrash) {
  sign_in_locally();
  // Through the dispatcher, on the runtime's workers, as the page calls.
  gw.script("GET", "/api/user/self", Answer{.body = R"({"success":true,"data":{"a":)" + deep_text + "}}"});
  auto sub = call_command("get_subscription");
  EXPECT_FALSE(sub.ok);
  EXPECT_EQ(sub.code(), "error");

  gw.script("GET", "/v1/models", Answer{.body = R"({"data":)" + deep_text + "}"});
  auto models = call_command("list_models");
  ASSERT_TRUE(models.ok) << models.text;
  EXPECT_EQ(models.value, json::array());  // not JSON reads as {}

  // With the access token expired, get_subscription goes through the refresh endpoint, whose deep
  // answer must end the call as a failure. The deep self answer is removed first so that it cannot
  // be what fails the call.
  gw.expire_access_token();
  gw.script("POST", "/api/user/auth/refresh", Answer{.body = R"({"success":true,"data":)" + deep_text + "}"});
  gw.unscript("GET", "/api/user/self");
  auto refreshed = call_command("get_subscription");
  EXPECT_FALSE(refreshed.ok);

  // Points update checks at the fake gateway's /download path.
  settings::override_download_base_url_for_testing(gw.base_url() + "/download");
  gw.script("GET", "/download/latest.json", Answer{.body = R"({"version":"9.9.9","x":)" + deep_text + "}"});
  auto update = call_command("check_update");
  ASSERT_TRUE(update.ok);
  // A latest.json that cannot be parsed still lets check_update succeed, but with an empty
  // latest_version.
  EXPECT_EQ(update.value["latest_version"], "");
}

// --- body size ---------------------------------------------------------------

TEST(HostileBodies, BodiesOverTheCapEndAsNetworkFailures) {
  // A valid envelope of exactly n bytes.
  auto envelope = [](std::size_t n) {
    // head is 24 characters and tail is 2, so envelope(100) holds 74 'a's. n must be at least 26.
    std::string head = R"({"success":true,"data":")", tail = "\"}";
    return head + std::string(n - head.size() - tail.size(), 'a') + tail;
  };
  struct Case {
    std::size_t size;
    bool ok;
  } cases[] = {{http::max_body_bytes, true}, {http::max_body_bytes + 1, false}};
  // A body of exactly max_body_bytes passes and one byte more fails. Both hold when Content-Length
  // announces the size and when the body runs to the connection close.
  for (const auto& c : cases) {
    std::string body = envelope(c.size);
    // Announced with its length, and sent without one (read to the close).
    for (bool announced : {true, false}) {
      StreamServer server([&](int fd, const StreamServer&) {
        std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n";
        // Without this header the client can find the end only by the close that follows serve_'s
        // return.
        if (announced) head += "Content-Length: " + std::to_string(body.size()) + "\r\n";
        send_all(fd, head + "\r\n") && send_all(fd, body);
      });
      // send_request builds its URL from the API base, so each new server's port must be set
      // before the call.
      settings::override_api_base_url_for_testing(server.base_url());
      auto r = api::send_request(api::ApiRequest{.path = "/x"});
      EXPECT_EQ(r.ok(), c.ok) << c.size << (announced ? " announced" : " to the close");
      // A body over the cap is reported as code "network", with the usual network-failure prefix
      // on its message.
      if (!c.ok) {
        EXPECT_EQ(r.error().code, "network");
        EXPECT_TRUE(r.error().message.starts_with("网络请求失败：")) << r.error().message;
      }
    }
  }
}

TEST(HostileBodies, AnEndlessBodyIsCutAtTheCap) {
  // Atomic because the server thread adds to it while the test thread reads it.
  std::atomic<std::size_t> sent{0};
  // Sends a string body with no length and no end, 64 KiB at a time, until send fails because the
  // client hung up. sent counts only what left this side.
  StreamServer server([&](int fd, const StreamServer&) {
    send_all(fd, "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n\r\n{\"success\":true,\"data\":\"");
    const std::string chunk(64 * 1024, 'a');
    while (send_all(fd, chunk)) sent += chunk.size();
  });
  settings::override_api_base_url_for_testing(server.base_url());
  // The product's own 20 s limit: the cap, not the clock, must end it.
  auto r = api::send_request(api::ApiRequest{.path = "/x"});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().code, "network");
  // What the kernel buffers on loopback comes on top of what was read.
  EXPECT_LT(sent.load(), 4 * http::max_body_bytes);
}

// --- redirects ---------------------------------------------------------------

TEST(HostileRedirects, ABodyNeverFollowsARedirectToAnotherOrigin) {
  // other stands for a second origin. Any request it records means a redirect was followed there.
  FakeGateway gw, other;
  settings::override_api_base_url_for_testing(gw.base_url());
  struct Case {
    int status;
    std::string location;
    std::string method;
    bool body_moves;
  } cases[] = {
      {307, other.base_url() + "/api/user/login", "POST", false},
      {308, other.base_url() + "/api/user/login", "POST", false},
      {307, other.base_url() + "/api/user/login", "PUT", false},
      {307, "http://localhost:" + std::to_string(gw.port()) + "/api/user/login", "POST", false},  // another host name
      {307, "/moved", "POST", true},
      {308, gw.base_url() + "/moved", "PUT", true},
  };
  for (const auto& c : cases) {
    gw.clear_requests();
    other.clear_requests();
    // Both routes are scripted again each round because the method changes between cases.
    gw.script(c.method, "/api/user/login", Answer{.status = c.status, .headers = {{"Location", c.location}}});
    gw.script(c.method, "/moved", Answer::ok("moved"));
    http::Request req;
    req.method = c.method;
    req.url = gw.base_url() + "/api/user/login";
    req.headers = {{"Content-Type", "application/json"}};
    req.body = R"({"password":"S3cret pw"})";
    auto r = http::perform(req);
    // A redirect that is not followed still counts as a successful exchange, and its 3xx status is
    // the result.
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(other.requests().size(), 0u) << c.location;
    if (c.body_moves) {
      EXPECT_EQ(r->status, 200) << c.location;
      ASSERT_EQ(gw.count(c.method, "/moved"), 1u) << c.location;
      // The password body must arrive at the new path byte for byte.
      EXPECT_EQ(gw.requests_to(c.method, "/moved").at(0).body, *req.body);
    } else {
      EXPECT_EQ(r->status, c.status) << c.location;
      EXPECT_EQ(gw.count(c.method, "/moved"), 0u);
    }
  }

  // Through the envelope rules: the redirect is the answer.
  gw.script("POST", "/api/user/login", Answer{.status = 307, .headers = {{"Location", other.base_url() + "/x"}}});
  // Through post_json, the unfollowed 307 becomes an "http" error whose message carries the
  // status.
  auto r = api::post_json("/api/user/login", json{{"password", "S3cret pw"}});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().code, "http");
  EXPECT_EQ(r.error().message, "请求失败（HTTP 307 Temporary Redirect）");
  EXPECT_EQ(other.requests().size(), 0u);
}

// With no body to carry, the cross-origin 302 is followed, and other answers with 200.
TEST(HostileRedirects, ARequestWithoutBodyStillFollowsToAnotherOrigin) {
  FakeGateway gw, other;
  gw.script("GET", "/latest.json", Answer{.status = 302, .headers = {{"Location", other.base_url() + "/m"}}});
  other.script("GET", "/m", Answer::ok(1));
  http::Request req;
  req.url = gw.base_url() + "/latest.json";
  auto r = http::perform(req);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(other.count("GET", "/m"), 1u);
}

// --- status without the body -------------------------------------------------

TEST(StatusOnly, TheStatusDecidesWhileTheBodyStalls) {
  // Sends an interim 100 Continue, then a 403 that promises 1000 body bytes but gives one. The
  // connection is then held open so that the body stalls rather than ends.
  StreamServer server([&](int fd, const StreamServer& self) {
    send_all(fd, "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 403 Forbidden\r\nContent-Length: 1000\r\n\r\n{");
    self.wait_for_close(fd);
  });
  http::Request req;
  req.url = server.base_url() + "/v1/models";
  // status_only lets perform return as soon as the final status is known. The interim 100 must be
  // passed over and not taken as the status.
  req.status_only = true;
  auto r = http::perform(req);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->status, 403);
}

// The models route sends its headers at once and then stalls for ten minutes, so run_self_test can
// return only because its probes stop at the status.
TEST(StatusOnly, SelfTestProbesDoNotWaitForTheBody) {
  TempHome home;
  FakeGateway gw;
  settings::override_api_base_url_for_testing(gw.base_url());
  ASSERT_TRUE(auth::save_token(gw.issue_login()).ok());
  ASSERT_TRUE(auth::save_refresh_cookie(gw.current_refresh_cookie()).ok());
  // Headers at once, then a body that never comes (until the server stops).
  gw.script(
      "GET", "/v1/models",
      Answer{
          .status = 200, .body = std::string(1000, ' '), .cut = Answer::Cut::stall, .sent_bytes = 0, .stall = 10min});
  auto r = selftest::run_self_test();
  ASSERT_TRUE(r.ok());
  // The fourth and fifth of the seven items must pass with these exact detail texts, and the
  // models route must have been hit twice.
  ASSERT_EQ(r->items.size(), 7u);
  EXPECT_TRUE(r->items[3].ok);
  EXPECT_EQ(r->items[3].detail, "网关连通正常");
  EXPECT_TRUE(r->items[4].ok);
  EXPECT_EQ(r->items[4].detail, "Key 有效");
  EXPECT_EQ(gw.count("GET", "/v1/models"), 2u);
}

// --- bridge messages ---------------------------------------------------------

TEST(HostileBridge, OversizedOrTooDeepMessagesAreRefusedUnread) {
  // message(args) builds a bridge message with a 64-character key and the get_model command, with
  // args placed in it raw.
  const std::string key(64, 'a');
  auto message = [&](const std::string& args) {
    return R"({"key":")" + key + R"(","cmd":"get_model","args":)" + args + "}";
  };
  // The message ends in quote, quote, brace, brace, so inserting at size() - 3 lands between the
  // two quotes of the empty pad value. The x's fill that string, and the result is valid JSON of
  // exactly total bytes; a 200-byte message padded to 250 gets 50 x's.
  auto padded = [&](std::size_t total) {
    std::string m = message(R"({"pad":""})");
    m.insert(m.size() - 3, std::string(total - m.size(), 'x'));
    return m;
  };
  struct Case {
    std::string text;
    bool parses;
    std::string error;
  } cases[] = {
      {padded(shell::max_bridge_message_bytes), true, ""},
      {padded(shell::max_bridge_message_bytes + 1), false, "message too large"},
      {message(nested(max_json_depth - 1)), true, ""},
      {message(nested(100000)), false, "message is not a JSON object"},
  };
  // The size cap is checked exactly at its limit. Too-deep args are refused as not being a JSON
  // object, while max_json_depth - 1 arrays inside the message object still parse.
  for (const auto& c : cases) {
    auto m = shell::parse_bridge_message(c.text);
    ASSERT_EQ(m.ok(), c.parses) << c.text.size();
    if (!c.parses) {
      EXPECT_EQ(m.error(), c.error);
    }
  }
}

}  // namespace
}  // namespace tamri::test
