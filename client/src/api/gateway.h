#pragma once
// Requests to the gateway and the rules that read its answer envelope
// {"success": bool, "message": string, "data": any}.
#include <chrono>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "api/http.h"
#include "base/result.h"

namespace tamri::api {

using nlohmann::json;

enum class Method { get, post, put };

struct ApiRequest {
  Method method = Method::get;
  std::string path;  // appended to api_base_url, begins with "/"
  std::optional<json> body;
  std::optional<std::string> bearer_token;
  std::optional<std::pair<std::string, std::string>> extra_header;
  // A product constant; only tests shorten it.
  std::chrono::milliseconds timeout = http::gateway_timeout;
};

// One round trip: the envelope's payload or the error.
Result<json> send_request(const ApiRequest& request);
// Unauthenticated POST of a JSON body.
Result<json> post_json(const std::string& path, const json& body);

Result<json> parse_success_envelope(const json& value);
ApiError error_from_status(std::uint16_t status, const json& value);

// "404 Not Found", "599 <unknown status code>".
std::string status_text(std::uint16_t status);

// "网络请求失败：" + the HTTP client's text.
ApiError network_error(const std::string& client_text);

// A gateway body as one JSON value: only space, tab, LF and CR may stand
// around it (no byte-order mark), nesting within max_json_depth.
std::optional<json> parse_answer_json(std::string_view body);

// The body as JSON, or {"success": false, "message": <body>} when it is not.
json parse_body_or_message(const std::string& body);

// Both answer rules by status: 2xx reads the envelope, the rest is an error.
Result<json> envelope_result(long status, const std::string& body);

// Sends one request with a client of its own; transport failures come back
// as "network" errors.
Result<http::Response> exchange(http::Request request);

// A JSON number without fraction or exponent within the signed 64-bit range.
std::optional<std::int64_t> as_int64(const json& v);

// The string under key when v is an object holding one there.
std::optional<std::string> string_member(const json& v, const char* key);

}  // namespace tamri::api
