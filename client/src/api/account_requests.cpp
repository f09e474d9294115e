/*
 * Builds the gateway requests that send_request cannot express: the login also reads Set-Cookie
 * headers, the mail requests carry the address as a form-encoded query, and the model list
 * authenticates with an API key and reads a plain {"data": [...]} body. Each function fills an
 * http::Request, sends it through exchange, and turns transport failures and non-2xx statuses into
 * ApiError with the gateway helpers.
 */
#include "api/account_requests.h"

#include "api/authed.h"
#include "base/json.h"
#include "base/settings.h"

namespace tamri::api {

Result<LoginAnswer> post_login(const std::string& username, const std::string& password) {
  json body = json::object();
  body["username"] = username;
  body["password"] = password;

  http::Request req;
  req.method = "POST";
  req.url = settings::api_base_url() + "/api/user/login";
  req.body = to_json_text(body);
  req.headers.emplace_back("Content-Type", "application/json");

  auto answer = exchange(std::move(req));
  if (!answer) return std::move(answer).error();
  // The cookie is read whatever the status, but it reaches the caller only when the envelope
  // reports success; it may be absent.
  auto cookie = refresh_cookie_from_response(answer->headers);
  auto data = envelope_result(answer->status, answer->body);
  if (!data) return std::move(data).error();
  return LoginAnswer{std::move(data).value(), std::move(cookie)};
}

std::string form_urlencode(std::string_view text) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  // Worst case: every byte becomes three characters.
  out.reserve(text.size() * 3);
  for (unsigned char c : text) {
    bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '*' || c == '-' ||
                c == '.' || c == '_';
    if (keep) {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      // High nibble first, in upper-case hex, so '&' (0x26) becomes "%26" and "a b&c" becomes
      // "a+b%26c".
      out += hex[c >> 4];
      out += hex[c & 0xF];
    }
  }
  return out;
}

Status send_mail_request(const std::string& path, const std::string& email) {
  http::Request req;
  req.method = "GET";
  // Only the address is encoded; path is appended as given.
  req.url = settings::api_base_url() + path + "?email=" + form_urlencode(email);

  auto answer = exchange(std::move(req));
  if (!answer) return std::move(answer).error();
  auto data = envelope_result(answer->status, answer->body);
  if (!data) return std::move(data).error();
  return Unit{};
}

Result<std::vector<std::string>> fetch_models(const std::string& api_key) {
  http::Request req;
  req.method = "GET";
  req.url = settings::api_base_url() + "/v1/models";
  req.headers.emplace_back("Authorization", "Bearer " + api_key);

  auto answer = exchange(std::move(req));
  if (!answer) return std::move(answer).error();

  // Unlike the envelope rule, a body that is not JSON reads as {}.
  json body = parse_answer_json(answer->body).value_or(json::object());
  // Outside 2xx, the JSON body's message or the default text becomes the error.
  if (answer->status < 200 || answer->status > 299)
    return error_from_status(static_cast<std::uint16_t>(answer->status), body);

  std::vector<std::string> ids;
  if (body.is_object()) {
    auto data = body.find("data");
    if (data != body.end() && data->is_array()) {
      for (const auto& item : *data)
        if (auto id = string_member(item, "id")) ids.push_back(std::move(*id));
    }
  }
  return ids;
}

}  // namespace tamri::api
