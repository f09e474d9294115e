#pragma once
// Requests on behalf of the signed-in user, with one token refresh on 401.
#include <optional>
#include <string>

#include "api/gateway.h"
#include "api/saved_login.h"

namespace tamri::api {

inline constexpr const char* refresh_cookie_name = "new_api_refresh";

// Sends with the token of `login`; on 401 renews the login once with its
// refresh cookie, saves what the renewal returns into it and repeats the
// request with the new token. Refreshes are
// serialised: a request that met 401 while another refresh ran retries
// with the token that refresh saved instead of presenting the cookie again.
Result<json> authed_request(SavedLogin& login, ApiRequest request);

// The first non-empty "new_api_refresh" value among the Set-Cookie headers.
std::optional<std::string> refresh_cookie_from_response(const http::Headers& headers);

}  // namespace tamri::api
