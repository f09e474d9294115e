#pragma once
// A stand-in for the gateway and the download host, on a loopback port.
//
// Out of the box it behaves like the real service for one account (the
// default scenario below): it issues access tokens and refresh cookies at
// sign-in, checks the bearer token and the refresh cookie on every call,
// rotates both on refresh, and answers every account path in the gateway's
// envelope {"success", "message", "data"}.
//
// Tests take over any method+path with a scripted answer (status, body,
// headers such as Set-Cookie, a delay, a stall or a cut connection after
// part of the body), and read back every request it received.
//
//   tamri::fake::FakeGateway gw;               // random loopback port
//   settings::override_api_base_url_for_testing(gw.base_url());
//   gw.script("GET", "/api/user/self", {.status = 500, .body = "oops"});
//   ... run the client ...
//   auto seen = gw.requests_to("GET", "/api/user/self");
//
// Default scenario (all values are members of Scenario and may be changed
// before or while the server runs, through scenario()):
//   user "tester" <tester@example.com>, password "Passw0rd!" (or any
//     password when accept_any_password), quota 500000, used 1250,
//     created_time 1700000000;
//   POST /api/user/login            {"username","password"} -> data
//                                   {"access_token"} + Set-Cookie
//                                   new_api_refresh=...; wrong password:
//                                   success false "用户名或密码错误"
//   POST /api/user/auth/refresh     Cookie new_api_refresh=<current> -> new
//                                   token and new cookie; else 401
//   GET  /api/user/self             bearer -> profile; else 401
//   PUT  /api/user/self             bearer + X-Security-Proof from /api/verify
//                                   + "original_password" -> new password
//   POST /api/verify                {"method":"password","password",...}
//                                   -> {"proof_token"}
//   GET  /api/token/                {"items":[{"id":1,"status":1,
//                                   "expired_time":1900000000,...}]}
//   POST /api/token/{id}/key        -> {"key": api_key without "sk-"}
//   POST /api/user/topup            {"key": one of redeem_codes} adds
//                                   redeem_quota; else success false
//   GET  /api/verification?email=   records a mail; the code is
//                                   verification_code ("123456")
//   GET  /api/reset_password?email= records a mail; the link's token is
//                                   reset_token ("reset-token-1")
//   POST /api/user/register         a taken name or address: success false
//                                   "用户名已存在 (username already exists)";
//                                   a wrong code: success false "验证码错误"
//   POST /api/user/reset            {"email","token"} -> data new_password
//   GET  /v1/models                 Authorization "Bearer sk-<api_key>" ->
//                                   {"object":"list","data":[{"id":...}]};
//                                   else 401
//   GET  /download/latest.json      manifest {"version": manifest_version,
//                                   "notes", "download_url_macos"}
// Any other path answers 404 with an envelope.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tamri::fake {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct RecordedRequest {
  std::string method;
  std::string path;    // decoded path, without the query
  std::string target;  // as sent: path and raw query bytes
  std::string query;   // raw bytes after "?", empty when none
  HeaderList headers;  // names in the client's spelling
  std::string body;

  // First header of that name (case-insensitive), if any.
  std::optional<std::string> header(const std::string& name) const;
  // The body as JSON (discarded value when it is not JSON).
  nlohmann::json json() const;
};

struct Answer {
  int status = 200;
  std::string body;
  HeaderList headers;  // repeated names are sent repeatedly (Set-Cookie)
  std::string content_type = "application/json";
  std::chrono::milliseconds delay{0};  // before the status line

  // Cut the answer short: send headers announcing the whole body and the
  // first `sent_bytes` of it, then either hold the connection open for
  // `stall` or close it at once.
  enum class Cut { none, stall, close };
  Cut cut = Cut::none;
  std::size_t sent_bytes = 0;
  std::chrono::milliseconds stall{0};

  // An envelope {"success": true, "data": data}.
  static Answer ok(nlohmann::json data);
  // An envelope {"success": false, "message": message} with a status.
  static Answer fail(std::string message, int status = 200);
  static Answer json(int status, const nlohmann::json& body);
};

// The account the default scenario serves, and its current credentials.
struct Scenario {
  std::string username = "tester";
  std::string email = "tester@example.com";
  std::string password = "Passw0rd!";
  bool accept_any_password = false;
  std::int64_t quota = 500000;
  std::int64_t used_quota = 1250;
  std::int64_t created_time = 1700000000;
  // The token list as GET /api/token/ answers it (data).
  nlohmann::json token_list = nlohmann::json::parse(
      R"({"items":[{"id":1,"name":"default","status":1,"expired_time":1900000000,"remain_quota":500000}]})");
  std::string api_key = "fakekey0123456789abcdef";  // answered without the "sk-" prefix
  std::vector<std::string> models = {"gpt-5", "gpt-5-codex", "gpt-4.1"};
  std::vector<std::string> redeem_codes = {"REDEEM-100"};
  std::int64_t redeem_quota = 100000;
  std::vector<std::string> taken_usernames = {"tester"};
  std::string verification_code = "123456";
  std::string reset_token = "reset-token-1";
  std::string new_password = "NewPassw0rd!";
  std::string manifest_version = "0.0.3";
  std::string manifest_notes;
};

class FakeGateway {
 public:
  // Listens on 127.0.0.1; port 0 picks a free one.
  explicit FakeGateway(int port = 0);
  ~FakeGateway();
  FakeGateway(const FakeGateway&) = delete;
  FakeGateway& operator=(const FakeGateway&) = delete;

  int port() const;
  std::string base_url() const;  // "http://127.0.0.1:PORT", no trailing slash

  // The same answer to every request to method+path (path without query).
  void script(const std::string& method, const std::string& path, Answer answer);
  // One answer per request in turn; the last one repeats.
  void script_sequence(const std::string& method, const std::string& path, std::vector<Answer> answers);
  // Computed answers.
  using Handler = std::function<Answer(const RecordedRequest&)>;
  void handle(const std::string& method, const std::string& path, Handler handler);
  // Back to the default scenario for this method+path.
  void unscript(const std::string& method, const std::string& path);

  // The default scenario's state. Lock-free access is not safe while
  // requests run: change it through with_scenario.
  void with_scenario(const std::function<void(Scenario&)>& change);
  Scenario scenario() const;

  // Credentials the default scenario accepts right now.
  std::string current_access_token() const;
  std::string current_refresh_cookie() const;
  // Signs the account in without a request: returns the access token and
  // makes the refresh cookie current.
  std::string issue_login();
  // The current access token stops working (as when it expires); the
  // refresh cookie stays valid.
  void expire_access_token();
  void revoke_refresh_cookie();

  // Every request received, in arrival order.
  std::vector<RecordedRequest> requests() const;
  std::vector<RecordedRequest> requests_to(const std::string& method, const std::string& path) const;
  std::size_t count(const std::string& method, const std::string& path) const;
  void clear_requests();

  // Called with each request as it arrives (the standalone program logs).
  void on_request(std::function<void(const RecordedRequest&)> observer);

  // Serves POST /__fake/script, /__fake/expire_token, GET /__fake/requests
  // (for tests that drive the standalone program from outside).
  void enable_control_paths();

  void stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tamri::fake
