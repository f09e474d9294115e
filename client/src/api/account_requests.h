#pragma once
// Gateway requests that need more than the envelope: the sign-in (its
// Set-Cookie headers), the two mails (a query) and the model list (the
// API key instead of the login).
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/gateway.h"

namespace tamri::api {

struct LoginAnswer {
  json data;
  std::optional<std::string> refresh_cookie;
};

// POST /api/user/login with {"password", "username"}.
Result<LoginAnswer> post_login(const std::string& username, const std::string& password);

// application/x-www-form-urlencoded as the WHATWG URL standard serializes it.
std::string form_urlencode(std::string_view text);

// GET path?email=... without login; the payload is dropped.
Status send_mail_request(const std::string& path, const std::string& email);

// GET /v1/models with the API key; ids in the gateway's order.
Result<std::vector<std::string>> fetch_models(const std::string& api_key);

}  // namespace tamri::api
