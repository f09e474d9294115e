#pragma once
// One HTTP exchange with a client built for it alone: total timeout,
// redirects (up to 10; none to another origin for a request with a body),
// the environment's proxy settings, no cookie store, bounded answers.
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/result.h"

namespace tamri::http {

using Headers = std::vector<std::pair<std::string, std::string>>;

inline constexpr std::chrono::milliseconds gateway_timeout{20'000};

// Far above any answer of ours; a longer body ends the exchange as a failure
// instead of filling memory.
inline constexpr std::size_t max_body_bytes = 8 * 1024 * 1024;

struct Request {
  std::string method = "GET";
  std::string url;
  Headers headers;                  // sent in this order
  std::optional<std::string> body;  // sent as is
  std::chrono::milliseconds timeout = gateway_timeout;
  // Gateway calls stop the process when no client can be built; the update
  // check reports it as a failed exchange instead.
  bool fatal_if_unbuildable = true;
  // The exchange ends as soon as the final status and headers are in; the
  // body is never read.
  bool status_only = false;
};

struct Response {
  long status = 0;
  Headers headers;  // as received, names in the server's spelling
  std::string body;
};

// The error is the HTTP client's own text (send failed, body unreadable,
// timeout, a header value that may not be sent).
Result<Response, std::string> perform(const Request& request);

}  // namespace tamri::http
