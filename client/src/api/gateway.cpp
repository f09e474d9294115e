/*
 * Turns ApiRequest values into gateway exchanges and reads every answer by one envelope rule. A
 * 2xx body must be an object with "success": true, and its "data" is the result. Any other status
 * becomes an ApiError carrying the envelope's message and, except for 401, the status text.
 * Control runs send_request → exchange → envelope_result → parse_body_or_message →
 * parse_success_envelope or error_from_status. A body that is not JSON is wrapped as a failed
 * envelope with the raw text as its message, so the text surfaces in the error.
 */
#include "api/gateway.h"

#include <limits>

#include "base/json.h"
#include "base/settings.h"

namespace tamri::api {
namespace {

const char* method_name(Method m) {
  switch (m) {
    case Method::get: return "GET";
    case Method::post: return "POST";
    case Method::put: return "PUT";
  }
  // Reached only for a value outside the three enumerators.
  return "GET";
}

// One line per registered status, so longer than a function should be.
const char* reason_phrase(std::uint16_t status) {
  switch (status) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 102: return "Processing";
    case 103: return "Early Hints";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 203: return "Non Authoritative Information";
    case 204: return "No Content";
    case 205: return "Reset Content";
    case 206: return "Partial Content";
    case 207: return "Multi-Status";
    case 208: return "Already Reported";
    case 226: return "IM Used";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 305: return "Use Proxy";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Payload Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 417: return "Expectation Failed";
    case 418: return "I'm a teapot";
    case 421: return "Misdirected Request";
    case 422: return "Unprocessable Entity";
    case 423: return "Locked";
    case 424: return "Failed Dependency";
    case 425: return "Too Early";
    case 426: return "Upgrade Required";
    case 428: return "Precondition Required";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 451: return "Unavailable For Legal Reasons";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    case 506: return "Variant Also Negotiates";
    case 507: return "Insufficient Storage";
    case 508: return "Loop Detected";
    case 510: return "Not Extended";
    case 511: return "Network Authentication Required";
    // status_text prints a placeholder for nullptr.
    default: return nullptr;
  }
}

std::string envelope_message(const json& value) {
  // An empty message counts as missing and falls back to the default text.
  if (auto m = string_member(value, "message"); m && !m->empty()) return *m;
  return "请求失败";
}

}  // namespace

std::optional<std::int64_t> as_int64(const json& v) {
  if (v.is_number_unsigned()) {
    auto u = v.get<std::uint64_t>();
    // 9223372036854775808 gives nullopt instead of wrapping to a negative value.
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(u);
  }
  if (v.is_number_integer()) return v.get<std::int64_t>();
  // Floating-point numbers, even 1.0, also give nullopt.
  return std::nullopt;
}

std::optional<std::string> string_member(const json& v, const char* key) {
  if (!v.is_object()) return std::nullopt;
  auto it = v.find(key);
  if (it == v.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

std::string status_text(std::uint16_t status) {
  const char* phrase = reason_phrase(status);
  std::string code = std::to_string(status);
  while (code.size() < 3) code.insert(code.begin(), '0');
  return code + " " + (phrase ? phrase : "<unknown status code>");
}

ApiError network_error(const std::string& client_text) { return ApiError{"network", "网络请求失败：" + client_text}; }

Result<json> parse_success_envelope(const json& value) {
  if (value.is_object()) {
    auto s = value.find("success");
    // "success" must be the boolean true; the string "true" or the number 1 fail.
    if (s != value.end() && s->is_boolean() && s->get<bool>()) {
      auto d = value.find("data");
      // Success without "data" yields JSON null, not an error.
      return d == value.end() ? json(nullptr) : *d;
    }
  }
  // Non-object bodies such as arrays also end here, with the default message.
  return ApiError{"error", envelope_message(value)};
}

ApiError error_from_status(std::uint16_t status, const json& value) {
  std::string message = envelope_message(value);
  // This code is what authed_request keys its refresh on; no status text is added.
  if (status == 401) return ApiError{"unauthorized", std::move(message)};
  // A 404 with message "x" becomes "x（HTTP 404 Not Found）".
  return ApiError{"http", message + "（HTTP " + status_text(status) + "）"};
}

std::optional<json> parse_answer_json(std::string_view body) {
  // The JSON reader would skip a leading byte-order mark.
  if (body.starts_with("\xEF\xBB\xBF")) return std::nullopt;
  return parse_json(body);
}

json parse_body_or_message(const std::string& body) {
  if (auto v = parse_answer_json(body)) return std::move(*v);
  // A plain-text 502 body "oops" reads as message "oops", giving "oops（HTTP 502 Bad Gateway）".
  return json{{"success", false}, {"message", body}};
}

Result<json> envelope_result(long status, const std::string& body) {
  json value = parse_body_or_message(body);
  if (status >= 200 && status <= 299) return parse_success_envelope(value);
  // Every status outside 200–299 is an error, whatever the body's "success" says.
  return error_from_status(static_cast<std::uint16_t>(status), value);
}

Result<http::Response> exchange(http::Request request) {
  auto r = http::perform(request);
  // Only transport failures become "network" errors; an HTTP error status still comes back as a
  // Response.
  if (!r) return network_error(r.error());
  return std::move(r).value();
}

Result<json> send_request(const ApiRequest& request) {
  http::Request req;
  req.method = method_name(request.method);
  req.url = settings::api_base_url() + request.path;
  req.timeout = request.timeout;
  if (request.body) {
    req.body = to_json_text(*request.body);
    // Content-Type is sent only with a body.
    req.headers.emplace_back("Content-Type", "application/json");
  }
  if (request.bearer_token) req.headers.emplace_back("Authorization", "Bearer " + *request.bearer_token);
  // The extra header goes last, after Authorization; http sends headers in list order.
  if (request.extra_header) req.headers.push_back(*request.extra_header);

  auto answer = exchange(std::move(req));
  if (!answer) return std::move(answer).error();
  return envelope_result(answer->status, answer->body);
}

Result<json> post_json(const std::string& path, const json& body) {
  ApiRequest request;
  request.method = Method::post;
  request.path = path;
  request.body = body;
  // No bearer token, and the default gateway timeout.
  return send_request(request);
}

}  // namespace tamri::api
