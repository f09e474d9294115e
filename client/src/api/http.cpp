#include "api/http.h"

#include <curl/curl.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/text.h"

namespace tamri::http {
namespace {

using text::ascii_iequals;

void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// RFC 9110 token characters: what a header name may hold.
bool is_token_char(unsigned char c) {
  if (c >= '0' && c <= '9') return true;
  if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

bool valid_header_name(std::string_view name) {
  if (name.empty()) return false;
  for (unsigned char c : name)
    if (!is_token_char(c)) return false;
  return true;
}

// A control byte could split the header or smuggle another one.
bool valid_header_value(std::string_view value) {
  for (unsigned char c : value)
    if ((c < 0x20 && c != '\t') || c == 0x7F) return false;
  return true;
}

bool valid_method(std::string_view method) { return valid_header_name(method); }

struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

struct Origin {
  std::string scheme, host, port;
};

// Scheme, host and port of `url`, resolved against `base` when relative.
std::optional<Origin> origin_of(const char* base, const std::string& url) {
  std::unique_ptr<CURLU, UrlDeleter> u(curl_url());
  if (!u) return std::nullopt;
  if (base && curl_url_set(u.get(), CURLUPART_URL, base, 0) != CURLUE_OK) return std::nullopt;
  if (curl_url_set(u.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return std::nullopt;
  Origin o;
  auto part = [&](CURLUPart which, std::string& into, unsigned flags) {
    char* text = nullptr;
    if (curl_url_get(u.get(), which, &text, flags) != CURLUE_OK || !text) return false;
    into = text;
    curl_free(text);
    return true;
  };
  if (!part(CURLUPART_SCHEME, o.scheme, 0) || !part(CURLUPART_HOST, o.host, 0) ||
      !part(CURLUPART_PORT, o.port, CURLU_DEFAULT_PORT))
    return std::nullopt;
  return o;
}

bool same_origin(const Origin& a, const Origin& b) {
  return ascii_iequals(a.scheme, b.scheme) && ascii_iequals(a.host, b.host) && a.port == b.port;
}

struct Collected {
  CURL* easy = nullptr;
  bool has_body = false;
  bool status_only = false;
  std::optional<Origin> origin;  // of the request's own URL

  long status = 0;  // of the answer whose headers are coming in
  std::optional<std::string> location;
  Headers headers;
  std::string body;

  bool stopped = false;  // ended on purpose after the headers
  std::string failure;   // why a callback refused to go on
};

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* out = static_cast<Collected*>(user);
  size_t n = size * count;
  if (n > max_body_bytes - out->body.size()) {
    out->failure = "answer body larger than " + std::to_string(max_body_bytes) + " bytes";
    return 0;
  }
  out->body.append(data, n);
  return n;
}

// A header line's value: optional white space (space, tab) at the front;
// that and the line's CR LF at the end.
std::string_view trim_header_field(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

long status_of(std::string_view status_line) {
  auto space = status_line.find(' ');
  if (space == std::string_view::npos) return 0;
  long code = 0;
  for (std::size_t i = space + 1; i < status_line.size() && i < space + 4; ++i) {
    char c = status_line[i];
    if (c < '0' || c > '9') return 0;
    code = code * 10 + (c - '0');
  }
  return code;
}

// At the blank line that ends one answer's headers: whether to go on.
bool headers_complete(Collected& out) {
  if (out.status >= 100 && out.status < 200) return true;  // the real answer follows
  if (out.status >= 300 && out.status < 400 && out.location) {
    // libcurl follows it next. A body must not travel to another origin.
    if (!out.has_body) return true;
    char* current = nullptr;
    curl_easy_getinfo(out.easy, CURLINFO_EFFECTIVE_URL, &current);
    auto next = origin_of(current, *out.location);
    if (out.origin && next && same_origin(*out.origin, *next)) return true;
    out.stopped = true;
    return false;
  }
  if (out.status_only) {
    out.stopped = true;
    return false;
  }
  return true;
}

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* out = static_cast<Collected*>(user);
  std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) {
    // A new status line: an earlier answer (redirect, 100 Continue) is over.
    out->headers.clear();
    out->location.reset();
    out->status = status_of(line);
    return line.size();
  }
  if (trim_header_field(line).empty()) return headers_complete(*out) ? line.size() : 0;
  auto colon = line.find(':');
  if (colon == std::string_view::npos || colon == 0) return line.size();
  std::string_view name = line.substr(0, colon);
  std::string_view value = trim_header_field(line.substr(colon + 1));
  if (ascii_iequals(name, "Location") && !value.empty()) out->location = std::string(value);
  out->headers.emplace_back(std::string(name), std::string(value));
  return line.size();
}

struct EasyDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct ListDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

bool has_header(const Headers& headers, std::string_view name) {
  for (const auto& [n, v] : headers)
    if (ascii_iequals(n, name)) return true;
  return false;
}

// What may not be sent at all is refused before any client is built.
std::optional<std::string> refusal_of(const Request& request) {
  if (!valid_method(request.method)) return "builder error: invalid HTTP method";
  for (const auto& [name, value] : request.headers) {
    if (!valid_header_name(name)) return "builder error: invalid header name";
    if (!valid_header_value(value)) return "builder error: invalid header value";
  }
  return std::nullopt;
}

void set_transfer_options(CURL* c, const Request& request, Collected& collected, char* error_buffer) {
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error_buffer);
  curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &collected);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &collected);
  // A proxy's own answer to CONNECT is not the server's answer.
  curl_easy_setopt(c, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  // An announced length over the limit is refused before any of it is read.
  if (!request.status_only) curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(max_body_bytes));
}

void set_method_and_body(CURL* c, const Request& request) {
  if (request.method == "GET") {
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  } else if (request.method == "POST") {
    curl_easy_setopt(c, CURLOPT_POST, 1L);
  } else {
    curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }
  if (request.body || request.method != "GET") {
    const std::string& body = request.body ? *request.body : std::string();
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(c, CURLOPT_COPYPOSTFIELDS, body.c_str());
    if (request.method == "GET") curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, "GET");
  }
}

using HeaderList = std::unique_ptr<curl_slist, ListDeleter>;

HeaderList header_list(const Request& request) {
  curl_slist* raw = nullptr;
  HeaderList list;
  auto append = [&](const std::string& line) {
    curl_slist* next = curl_slist_append(raw, line.c_str());
    if (!next) {
      std::fputs("failed to build http client: out of memory\n", stderr);
      std::abort();
    }
    raw = next;
    list.release();
    list.reset(raw);
  };
  for (const auto& [name, value] : request.headers) {
    // "Name;" is libcurl's way to send a header with an empty value.
    append(value.empty() ? name + ";" : name + ": " + value);
  }
  // libcurl would add its own form content type and Expect to a body.
  if (!has_header(request.headers, "Content-Type") && request.method != "GET") append("Content-Type:");
  if (!has_header(request.headers, "Expect")) append("Expect:");
  return list;
}

}  // namespace

Result<Response, std::string> perform(const Request& request) {
  global_init();
  if (auto refused = refusal_of(request)) return Err{std::move(*refused)};

  std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  if (!easy) {
    if (!request.fatal_if_unbuildable) return Err{std::string("failed to build http client")};
    std::fputs("failed to build http client: curl_easy_init failed\n", stderr);
    std::abort();
  }
  CURL* c = easy.get();

  char error_buffer[CURL_ERROR_SIZE] = {0};
  Collected collected;
  collected.easy = c;
  collected.has_body = request.body || request.method != "GET";
  collected.status_only = request.status_only;
  collected.origin = origin_of(nullptr, request.url);

  set_transfer_options(c, request, collected, error_buffer);
  set_method_and_body(c, request);
  HeaderList headers = header_list(request);
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());

  CURLcode rc = curl_easy_perform(c);
  if (!collected.failure.empty()) return Err{std::move(collected.failure)};
  if (rc != CURLE_OK && !(collected.stopped && rc == CURLE_WRITE_ERROR)) {
    std::string text = error_buffer[0] ? error_buffer : curl_easy_strerror(rc);
    return Err{std::move(text)};
  }

  Response response;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &response.status);
  if (collected.stopped) response.status = collected.status;
  response.headers = std::move(collected.headers);
  response.body = std::move(collected.body);
  return response;
}

}  // namespace tamri::http
