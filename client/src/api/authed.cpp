/*
 * Sends requests with the saved login's bearer token and renews the login once through the refresh
 * endpoint when the gateway answers with an "unauthorized" error. One process-wide mutex
 * serialises renewals. Under it the saved login is reloaded, so a request whose token a concurrent
 * renewal already replaced retries with that token instead of presenting the refresh cookie again.
 * refresh_login saves the new token and the cookie it received into the SavedLogin before the
 * retry. refresh_cookie_from_response pulls that cookie out of Set-Cookie headers here and for the
 * login request.
 */
#include "api/authed.h"

#include <mutex>

#include "base/settings.h"
#include "base/text.h"

namespace tamri::api {
namespace {

std::mutex& refresh_mutex() {
  // A function-local static, built on first use and shared by every SavedLogin.
  static std::mutex mu;
  return mu;
}

bool visible_ascii(std::string_view v) {
  for (unsigned char c : v)
    if (!(c == '\t' || (c >= 0x20 && c <= 0x7E))) return false;
  return true;
}

// White space as the C locale's isspace knows it, around a cookie value.
std::string_view trim_ascii_space(std::string_view s) {
  auto ws = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!s.empty() && ws(s.front())) s.remove_prefix(1);
  while (!s.empty() && ws(s.back())) s.remove_suffix(1);
  return s;
}

// The refresh round trip; on success the new token and cookie are saved.
Result<std::string> refresh_login(SavedLogin& login, const std::string& cookie, std::chrono::milliseconds timeout) {
  const std::string base = settings::api_base_url();
  http::Request req;
  req.method = "POST";
  req.url = base + "/api/user/auth/refresh";
  req.timeout = timeout;
  // The cookie goes out under refresh_cookie_name, the same name refresh_cookie_from_response
  // looks for.
  req.headers = {
      {"Cookie", std::string(refresh_cookie_name) + "=" + cookie}, {"Origin", base}, {"Referer", base + "/"}};

  auto answer = exchange(std::move(req));
  if (!answer) return std::move(answer).error();
  std::optional<std::string> new_cookie = refresh_cookie_from_response(answer->headers);

  auto payload = envelope_result(answer->status, answer->body);
  if (!payload) return std::move(payload).error();
  auto token = string_member(*payload, "access_token");
  // A successful envelope without a non-empty access_token still counts as a failed refresh.
  if (!token || token->empty()) return refresh_failed_error();

  // A failed save is turned into an error, and the request is not retried.
  if (auto saved = error_from_text(login.save_login(*token, new_cookie)); !saved) return std::move(saved).error();
  return *token;
}

}  // namespace

std::optional<std::string> refresh_cookie_from_response(const http::Headers& headers) {
  static constexpr std::string_view prefix = "new_api_refresh=";
  for (const auto& [name, value] : headers) {
    if (!text::ascii_iequals(name, "set-cookie") || !visible_ascii(value)) continue;
    std::string_view v(value);
    if (!v.starts_with(prefix)) continue;
    v.remove_prefix(prefix.size());
    // "new_api_refresh= abc ; Path=/" becomes " abc " here and "abc" after trimming. The header
    // name is matched case-insensitively, but the prefix is matched exactly.
    v = v.substr(0, v.find(';'));
    v = trim_ascii_space(v);
    // An empty value lets a later Set-Cookie header supply the cookie.
    if (!v.empty()) return std::string(v);
  }
  return std::nullopt;
}

Result<json> authed_request(SavedLogin& login, ApiRequest request) {
  auto token = login.load().token;
  // Without a token, it fails before any network call.
  if (!token) return ApiError{"unauthorized", "未登录，请先登录"};

  request.bearer_token = *token;
  auto first = send_request(request);
  // Only an "unauthorized" error leads to renewal; a success or any other error is returned
  // unchanged.
  if (first || first.error().code != "unauthorized") return first;

  std::string retry_token;
  {
    std::lock_guard lock(refresh_mutex());
    auto store = login.load();
    // The login is reloaded under the lock, because the token read before sending may be stale by
    // now.
    if (store.token && *store.token != *token) {
      // Another request renewed the login while this one waited.
      retry_token = *store.token;
    } else {
      if (!store.refresh_cookie) return ApiError{"unauthorized", "登录已过期，请重新登录"};
      // The refresh runs while the lock is held, so other requests that got 401 wait for it.
      auto renewed = refresh_login(login, *store.refresh_cookie, request.timeout);
      if (!renewed) return std::move(renewed).error();
      retry_token = std::move(renewed).value();
    }
  }

  request.bearer_token = std::move(retry_token);
  // The retry's result is final; a second 401 is not refreshed again.
  return send_request(request);
}

}  // namespace tamri::api
