#include "fake_gateway.h"

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <stdexcept>
#include <thread>

namespace tamri::fake {
namespace {

using nlohmann::json;

// HTTP header names are case-insensitive, so the comparison folds ASCII case. The unsigned char
// casts keep tolower defined for bytes above 127.
bool iequals(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// The handler map key. For example, "POST /api/user/login". Matching is on the exact path, without
// the query.
std::string key_of(const std::string& method, const std::string& path) { return method + " " + path; }

// Produces n hex digits for tokens. The counter makes two calls in the same clock tick start from
// different seeds. Each round shifts and xors x and emits its low four bits as one digit.
std::string random_hex(std::size_t n) {
  static std::atomic<std::uint64_t> counter{0x5eed};
  static constexpr char hex[] = "0123456789abcdef";
  std::uint64_t x = ++counter * 0x9E3779B97F4A7C15ull ^
                    static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  std::string out;
  for (std::size_t i = 0; i < n; ++i) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    out += hex[x & 0xF];
  }
  return out;
}

// Success wraps data as {"success":true,"message":"","data":...}. Failure carries only success and
// message.
std::string envelope_ok(const json& data) { return json{{"success", true}, {"message", ""}, {"data", data}}.dump(); }
std::string envelope_fail(const std::string& message) { return json{{"success", false}, {"message", message}}.dump(); }

}  // namespace

// Returns the first header whose name matches, ignoring case, or nullopt when there is none.
std::optional<std::string> RecordedRequest::header(const std::string& name) const {
  for (const auto& [n, v] : headers)
    if (iequals(n, name)) return v;
  return std::nullopt;
}

nlohmann::json RecordedRequest::json() const {
  // With exceptions off, an empty or unparsable body gives a discarded value instead of throwing,
  // which is why callers test is_object before reading fields.
  return nlohmann::json::parse(body, nullptr, /*allow_exceptions=*/false);
}

// ok always answers 200 with the success envelope. fail uses the status it is given. json sends
// the body as is, with no envelope.
Answer Answer::ok(nlohmann::json data) { return Answer{.status = 200, .body = envelope_ok(data)}; }
Answer Answer::fail(std::string message, int status) {
  return Answer{.status = status, .body = envelope_fail(message)};
}
Answer Answer::json(int status, const nlohmann::json& body) { return Answer{.status = status, .body = body.dump()}; }

struct FakeGateway::Impl {
  httplib::Server server;
  std::thread thread;
  int port = 0;

  // Guards every field below, the scenario and the tokens. It is mutable so that const readers can
  // lock it.
  mutable std::mutex mu;
  std::condition_variable stopping_cv;
  bool stopping = false;

  std::map<std::string, Handler> handlers;
  std::vector<RecordedRequest> recorded;
  std::function<void(const RecordedRequest&)> observer;
  // Control paths stay off until enable_control_paths, so /__fake/ requests are otherwise served
  // like any other path.
  bool control = false;

  Scenario scenario;
  std::string access_token;
  std::string refresh_cookie;
  // Issued by POST /api/verify and cleared by a successful PUT /api/user/self, so each proof works
  // once.
  std::string proof_token;

  // Sleeps unless the server is being stopped.
  void pause(std::chrono::milliseconds d) {
    // Returns early once stopping is set, so stop() does not have to wait out long delays or
    // stalls.
    std::unique_lock lock(mu);
    stopping_cv.wait_for(lock, d, [this] { return stopping; });
  }

  // The caller must hold mu. Each call replaces both tokens, so the previous access token and
  // refresh cookie stop matching.
  std::string issue_login_locked() {
    access_token = "at-" + random_hex(24);
    refresh_cookie = "rc-" + random_hex(24);
    return access_token;
  }

  std::string cookie_line() const {
    return "new_api_refresh=" + refresh_cookie + "; Path=/; HttpOnly; SameSite=Strict";
  }

  // An empty access_token, for example after expire_access_token, never matches, so every account
  // call then gets 401.
  bool bearer_ok(const RecordedRequest& r) const {
    auto h = r.header("Authorization");
    return h && !access_token.empty() && *h == "Bearer " + access_token;
  }

  // Splits the Cookie header on ';' and strips leading spaces. For "x=1; new_api_refresh=rc-ab" it
  // returns "rc-ab". Matching on name + "=" keeps a longer cookie name that starts with this one
  // from matching.
  static std::optional<std::string> cookie_value(const RecordedRequest& r, const std::string& name) {
    auto h = r.header("Cookie");
    if (!h) return std::nullopt;
    std::string_view rest(*h);
    while (!rest.empty()) {
      auto semi = rest.find(';');
      std::string_view part = rest.substr(0, semi);
      while (!part.empty() && part.front() == ' ') part.remove_prefix(1);
      if (part.starts_with(name + "=")) return std::string(part.substr(name.size() + 1));
      if (semi == std::string_view::npos) break;
      rest.remove_prefix(semi + 1);
    }
    return std::nullopt;
  }

  json profile_locked() const {
    return json{{"id", 1},
                {"username", scenario.username},
                {"display_name", scenario.username},
                {"email", scenario.email},
                {"role", 1},
                {"status", 1},
                {"quota", scenario.quota},
                {"used_quota", scenario.used_quota},
                {"request_count", 42},
                {"group", "default"},
                {"created_time", scenario.created_time}};
  }

  static Answer unauthorized() { return Answer::fail("未登录或登录已过期，请重新登录", 401); }

  // The default scenario: what the real gateway would answer.
  Answer default_answer(const RecordedRequest& r) {
    // Held for the whole answer, so each request's reads and changes to the scenario and tokens
    // happen as one step.
    std::lock_guard lock(mu);
    const std::string& m = r.method;
    const std::string& p = r.path;
    json body = r.json();

    if (m == "POST" && p == "/api/user/login") {
      std::string user = body.is_object() ? body.value("username", "") : "";
      std::string pass = body.is_object() ? body.value("password", "") : "";
      // A wrong username always fails. A wrong password fails unless accept_any_password is set.
      if (user != scenario.username || (!scenario.accept_any_password && pass != scenario.password))
        return Answer::fail("用户名或密码错误");
      std::string token = issue_login_locked();
      Answer a = Answer::ok(json{{"access_token", token}, {"id", 1}, {"username", scenario.username}});
      a.headers.emplace_back("Set-Cookie", cookie_line());
      return a;
    }
    if (m == "POST" && p == "/api/user/auth/refresh") {
      auto cookie = cookie_value(r, "new_api_refresh");
      // An empty refresh cookie, after revoke_refresh_cookie, never matches. A success rotates
      // both tokens and sends the new cookie.
      if (!cookie || refresh_cookie.empty() || *cookie != refresh_cookie)
        return Answer::fail("刷新令牌无效或已过期", 401);
      issue_login_locked();
      Answer a = Answer::ok(json{{"access_token", access_token}});
      a.headers.emplace_back("Set-Cookie", cookie_line());
      return a;
    }
    // Mails are only recorded, like every request.
    if (m == "GET" && (p == "/api/verification" || p == "/api/reset_password")) return Answer::ok(nullptr);
    if (m == "POST" && p == "/api/user/register") {
      std::string user = body.is_object() ? body.value("username", "") : "";
      std::string mail = body.is_object() ? body.value("email", "") : "";
      std::string code = body.is_object() ? body.value("verification_code", "") : "";
      std::string pass = body.is_object() ? body.value("password", "") : "";
      bool taken = std::find(scenario.taken_usernames.begin(), scenario.taken_usernames.end(), user) !=
                   scenario.taken_usernames.end();
      // The taken check comes first, so a taken name fails even with the right verification code.
      if (taken) return Answer::fail("用户名已存在 (username already exists)");
      if (code != scenario.verification_code) return Answer::fail("验证码错误或已过期");
      // The new account becomes the scenario's account.
      scenario.taken_usernames.push_back(user);
      scenario.username = user;
      scenario.email = mail;
      scenario.password = pass;
      return Answer::ok(nullptr);
    }
    if (m == "POST" && p == "/api/user/reset") {
      std::string mail = body.is_object() ? body.value("email", "") : "";
      std::string token = body.is_object() ? body.value("token", "") : "";
      if (mail != scenario.email || token != scenario.reset_token) return Answer::fail("重置链接非法或已过期");
      // The password becomes scenario.new_password, not a value from the request, and is returned
      // as data.
      scenario.password = scenario.new_password;
      return Answer::ok(scenario.new_password);
    }
    if (p == "/v1/models" && m == "GET") {
      auto h = r.header("Authorization");
      // Checks the API key, sent as "Bearer sk-" plus scenario.api_key, rather than the session
      // token, and answers without the envelope.
      if (!h || *h != "Bearer sk-" + scenario.api_key)
        return Answer::json(401, json{{"error", {{"message", "Invalid API key"}, {"type", "invalid_request_error"}}}});
      json data = json::array();
      for (const auto& id : scenario.models)
        data.push_back(json{{"id", id}, {"object", "model"}, {"owned_by", "tamri"}});
      return Answer::json(200, json{{"object", "list"}, {"data", data}});
    }
    if (m == "GET" && p == "/download/latest.json") {
      // The download URL uses the bound port, so clients that follow it come back to this server.
      json manifest{{"version", scenario.manifest_version},
                    {"notes", scenario.manifest_notes},
                    {"download_url_macos", "http://127.0.0.1:" + std::to_string(port) + "/download/Tamri-latest.dmg"}};
      return Answer::json(200, manifest);
    }

    // Everything below needs a signed-in account.
    bool account_path = p == "/api/user/self" || p == "/api/token/" || p == "/api/user/topup" || p == "/api/verify" ||
                        (p.starts_with("/api/token/") && p.ends_with("/key"));
    // Unknown paths get 404 before any auth check, so a 401 only appears on account paths.
    if (!account_path) return Answer::fail("not found", 404);
    if (!bearer_ok(r)) return unauthorized();

    if (m == "GET" && p == "/api/user/self") return Answer::ok(profile_locked());
    if (m == "PUT" && p == "/api/user/self") {
      auto proof = r.header("X-Security-Proof");
      // The proof from /api/verify must be sent and must match. It is cleared on success, so a
      // second change needs a new verify.
      if (!proof || proof_token.empty() || *proof != proof_token) return Answer::fail("安全验证失败，请重新验证", 403);
      std::string original = body.is_object() ? body.value("original_password", "") : "";
      if (!scenario.accept_any_password && original != scenario.password) return Answer::fail("原密码错误");
      scenario.password = body.is_object() ? body.value("password", "") : "";
      proof_token.clear();
      return Answer::ok(nullptr);
    }
    if (m == "POST" && p == "/api/verify") {
      std::string pass = body.is_object() ? body.value("password", "") : "";
      if (!scenario.accept_any_password && pass != scenario.password) return Answer::fail("密码错误");
      proof_token = "proof-" + random_hex(16);
      return Answer::ok(json{{"proof_token", proof_token}, {"expires_in", 300}});
    }
    if (m == "GET" && p == "/api/token/") return Answer::ok(scenario.token_list);
    if (m == "POST" && p.starts_with("/api/token/") && p.ends_with("/key")) {
      // 11 is the length of "/api/token/" and 4 of "/key", so "/api/token/7/key" gives "7". This
      // is compared with the dumped id, so a numeric id 7 matches.
      std::string id = p.substr(11, p.size() - 11 - 4);
      // token_list may be a bare array or an object holding "items".
      const json* items = scenario.token_list.is_array() ? &scenario.token_list
                          : scenario.token_list.is_object() && scenario.token_list.contains("items")
                              ? &scenario.token_list["items"]
                              : nullptr;
      if (items && items->is_array())
        for (const auto& t : *items)
          if (t.is_object() && t.contains("id") && t["id"].dump() == id)
            return Answer::ok(json{{"key", scenario.api_key}});
      return Answer::fail("令牌不存在");
    }
    if (m == "POST" && p == "/api/user/topup") {
      std::string code = body.is_object() ? body.value("key", "") : "";
      auto it = std::find(scenario.redeem_codes.begin(), scenario.redeem_codes.end(), code);
      if (it == scenario.redeem_codes.end()) return Answer::fail("兑换码无效或已被使用");
      // Each code works once, and every redemption adds redeem_quota to quota.
      scenario.redeem_codes.erase(it);
      scenario.quota += scenario.redeem_quota;
      return Answer::ok(scenario.redeem_quota);
    }
    return Answer::fail("method not allowed", 405);
  }

  // Sets handled to false for unknown /__fake/ paths so they fall through to normal serving.
  // Control requests are never recorded.
  Answer control_answer(const RecordedRequest& r, bool& handled) {
    handled = true;
    if (r.method == "GET" && r.path == "/__fake/requests") {
      json list = json::array();
      std::lock_guard lock(mu);
      for (const auto& q : recorded) {
        json headers = json::array();
        // Headers are kept as [name, value] pairs so that order and repeated names survive.
        for (const auto& [n, v] : q.headers) headers.push_back(json::array({n, v}));
        list.push_back(
            json{{"method", q.method}, {"path", q.path}, {"query", q.query}, {"headers", headers}, {"body", q.body}});
      }
      return Answer::json(200, list);
    }
    if (r.method == "POST" && r.path == "/__fake/expire_token") {
      std::lock_guard lock(mu);
      access_token.clear();
      return Answer::ok(nullptr);
    }
    if (r.method == "POST" && r.path == "/__fake/script") {
      // {"method","path","status","body","headers":[[n,v]],"delay_ms"}; no
      // "status" removes the script.
      json s = r.json();
      if (!s.is_object() || !s.contains("method") || !s.contains("path")) return Answer::fail("bad script", 400);
      std::string key = key_of(s["method"].get<std::string>(), s["path"].get<std::string>());
      std::lock_guard lock(mu);
      // A script without "status" removes the handler for that method and path.
      if (!s.contains("status")) {
        handlers.erase(key);
        return Answer::ok(nullptr);
      }
      Answer a;
      a.status = s["status"].get<int>();
      a.body = s.value("body", "");
      a.delay = std::chrono::milliseconds(s.value("delay_ms", 0));
      if (s.contains("headers"))
        for (const auto& h : s["headers"]) a.headers.emplace_back(h[0].get<std::string>(), h[1].get<std::string>());
      // Every matching request gets a copy of this same answer.
      handlers[key] = [a](const RecordedRequest&) { return a; };
      return Answer::ok(nullptr);
    }
    handled = false;
    return {};
  }

  void serve(const httplib::Request& req, httplib::Response& res) {
    RecordedRequest r;
    r.method = req.method;
    r.path = req.path;
    r.target = req.target;
    // The query is the text after the first '?' in the target. The path excludes it.
    if (auto q = req.target.find('?'); q != std::string::npos) r.query = req.target.substr(q + 1);
    for (const auto& [n, v] : req.headers) {
      // The server library files the peer's address among the headers.
      if (n == "REMOTE_ADDR" || n == "REMOTE_PORT" || n == "LOCAL_ADDR" || n == "LOCAL_PORT") continue;
      r.headers.emplace_back(n, v);
    }
    r.body = req.body;

    bool is_control = false;
    Answer answer;
    bool control_enabled;
    {
      std::lock_guard lock(mu);
      // Read under the lock, and the lock is released before control_answer runs, because
      // control_answer takes mu itself.
      control_enabled = control;
    }
    if (control_enabled && r.path.starts_with("/__fake/")) answer = control_answer(r, is_control);

    if (!is_control) {
      std::function<void(const RecordedRequest&)> obs;
      Handler handler;
      {
        // The handler and observer are copied under the lock and called after it is released, so
        // they can call FakeGateway methods that lock mu. default_answer locks on its own.
        std::lock_guard lock(mu);
        recorded.push_back(r);
        obs = observer;
        if (auto it = handlers.find(key_of(r.method, r.path)); it != handlers.end()) handler = it->second;
      }
      if (obs) obs(r);
      answer = handler ? handler(r) : default_answer(r);
    }

    // The delay applies to control and normal answers alike. pause returns early once stop()
    // begins.
    if (answer.delay.count() > 0) pause(answer.delay);
    res.status = answer.status;
    for (const auto& [n, v] : answer.headers) res.headers.emplace(n, v);

    if (answer.cut == Answer::Cut::none) {
      res.set_content(answer.body, answer.content_type);
      return;
    }
    auto body = std::make_shared<std::string>(answer.body);
    // sent_bytes is clamped to the body size. For a 100-byte body with sent_bytes 40, the length
    // is declared as 100, 40 bytes go out, and the connection then drops.
    std::size_t first = std::min(answer.sent_bytes, body->size());
    res.set_content_provider(body->size(), answer.content_type,
                             [this, body, first, answer](size_t offset, size_t, httplib::DataSink& sink) {
                               if (offset < first) {
                                 sink.write(body->data() + offset, first - offset);
                                 return true;
                               }
                               // A stall keeps the half-sent connection open for the stall time
                               // before dropping it.
                               if (answer.cut == Answer::Cut::stall) pause(answer.stall);
                               return false;  // drops the connection with the body incomplete
                             });
  }
};

FakeGateway::FakeGateway(int port) : impl_(std::make_unique<Impl>()) {
  auto& s = impl_->server;
  // A 64-thread pool, so concurrent, delayed or stalled requests do not queue behind one another.
  s.new_task_queue = [] { return new httplib::ThreadPool(64); };
  auto h = [this](const httplib::Request& req, httplib::Response& res) { impl_->serve(req, res); };
  s.Get(".*", h);
  s.Post(".*", h);
  s.Put(".*", h);
  s.Delete(".*", h);
  s.Patch(".*", h);
  // cpp-httplib sets SO_REUSEPORT by default: a second server could then bind
  // the same port without an error and the kernel would split connections
  // between the two. This socket gets no option, so a taken port fails.
  s.set_socket_options([](socket_t) {});
  if (port == 0) {
    // Port 0 lets the system pick a free port, which bind_to_any_port returns. A failed bind
    // leaves port at zero or below.
    impl_->port = s.bind_to_any_port("127.0.0.1");
  } else if (s.bind_to_port("127.0.0.1", port)) {
    impl_->port = port;
  }
  if (impl_->port <= 0)
    throw std::runtime_error("fake gateway: cannot listen on 127.0.0.1:" + std::to_string(port) + ": " +
                             std::strerror(errno));
  // Listens on its own thread. The loop below returns only once the server runs, so requests work
  // as soon as the constructor ends.
  impl_->thread = std::thread([this] { impl_->server.listen_after_bind(); });
  while (!s.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

FakeGateway::~FakeGateway() { stop(); }

// Sets stopping and wakes pauses first, so handlers in a delay or stall return, then stops the
// server and joins. When the destructor calls this again, the joinable check skips the join.
void FakeGateway::stop() {
  {
    std::lock_guard lock(impl_->mu);
    impl_->stopping = true;
  }
  impl_->stopping_cv.notify_all();
  impl_->server.stop();
  if (impl_->thread.joinable()) impl_->thread.join();
}

int FakeGateway::port() const { return impl_->port; }
std::string FakeGateway::base_url() const { return "http://127.0.0.1:" + std::to_string(impl_->port); }

void FakeGateway::script(const std::string& method, const std::string& path, Answer answer) {
  handle(method, path, [answer = std::move(answer)](const RecordedRequest&) { return answer; });
}

// Answers in order and then repeats the last one. For example, {401, 200} gives 401, then 200 for
// every later call. The queue has its own mutex because handlers run outside impl's lock, possibly
// on several threads.
void FakeGateway::script_sequence(const std::string& method, const std::string& path, std::vector<Answer> answers) {
  if (answers.empty()) throw std::invalid_argument("script_sequence needs at least one answer");
  auto queue = std::make_shared<std::deque<Answer>>(answers.begin(), answers.end());
  auto mu = std::make_shared<std::mutex>();
  handle(method, path, [queue, mu](const RecordedRequest&) {
    std::lock_guard lock(*mu);
    Answer a = queue->front();
    if (queue->size() > 1) queue->pop_front();
    return a;
  });
}

void FakeGateway::handle(const std::string& method, const std::string& path, Handler handler) {
  std::lock_guard lock(impl_->mu);
  // Replaces any existing handler for the same method and path.
  impl_->handlers[key_of(method, path)] = std::move(handler);
}

void FakeGateway::unscript(const std::string& method, const std::string& path) {
  std::lock_guard lock(impl_->mu);
  impl_->handlers.erase(key_of(method, path));
}

void FakeGateway::with_scenario(const std::function<void(Scenario&)>& change) {
  std::lock_guard lock(impl_->mu);
  // change runs while holding mu, so it must not call other FakeGateway methods, which would lock
  // the same non-recursive mutex.
  change(impl_->scenario);
}

Scenario FakeGateway::scenario() const {
  std::lock_guard lock(impl_->mu);
  // Returns a copy, which later requests do not change.
  return impl_->scenario;
}

std::string FakeGateway::current_access_token() const {
  std::lock_guard lock(impl_->mu);
  return impl_->access_token;
}

std::string FakeGateway::current_refresh_cookie() const {
  std::lock_guard lock(impl_->mu);
  return impl_->refresh_cookie;
}

std::string FakeGateway::issue_login() {
  std::lock_guard lock(impl_->mu);
  // Lets a test create a signed-in state without sending a login request.
  return impl_->issue_login_locked();
}

void FakeGateway::expire_access_token() {
  std::lock_guard lock(impl_->mu);
  // Account calls then get 401 until a refresh or login issues a new token.
  impl_->access_token.clear();
}

void FakeGateway::revoke_refresh_cookie() {
  std::lock_guard lock(impl_->mu);
  impl_->refresh_cookie.clear();
}

// Returns a copy, so requests that arrive afterwards do not appear in it.
std::vector<RecordedRequest> FakeGateway::requests() const {
  std::lock_guard lock(impl_->mu);
  return impl_->recorded;
}

std::vector<RecordedRequest> FakeGateway::requests_to(const std::string& method, const std::string& path) const {
  std::vector<RecordedRequest> out;
  std::lock_guard lock(impl_->mu);
  for (const auto& r : impl_->recorded)
    if (r.method == method && r.path == path) out.push_back(r);
  return out;
}

std::size_t FakeGateway::count(const std::string& method, const std::string& path) const {
  return requests_to(method, path).size();
}

void FakeGateway::clear_requests() {
  std::lock_guard lock(impl_->mu);
  impl_->recorded.clear();
}

void FakeGateway::on_request(std::function<void(const RecordedRequest&)> observer) {
  std::lock_guard lock(impl_->mu);
  // Replaces any earlier observer. It is called outside the lock for every request that is not a
  // control request.
  impl_->observer = std::move(observer);
}

void FakeGateway::enable_control_paths() {
  std::lock_guard lock(impl_->mu);
  impl_->control = true;
}

}  // namespace tamri::fake
