// Arbitrary answer headers (one "name:value" per line): the refresh cookie
// found is non-empty, trimmed, printable, free of ";", and is the value of
// the first Set-Cookie header that names it with a usable value.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "api/authed.h"

namespace {

// Header names: ASCII letters only fold, whatever the locale.
bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  auto fold = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; };
  for (std::size_t i = 0; i < a.size(); ++i)
    if (fold(static_cast<unsigned char>(a[i])) != fold(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

bool printable(std::string_view s) {
  for (unsigned char c : s)
    if (c != '\t' && (c < 0x20 || c > 0x7e)) return false;
  return true;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  tamri::http::Headers headers;
  while (!in.empty()) {
    std::size_t nl = in.find('\n');
    std::string_view line = in.substr(0, nl);
    in = nl == std::string_view::npos ? std::string_view() : in.substr(nl + 1);
    std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    headers.emplace_back(std::string(line.substr(0, colon)), std::string(line.substr(colon + 1)));
  }

  auto got = tamri::api::refresh_cookie_from_response(headers);

  std::optional<std::string> expected;
  static constexpr std::string_view prefix = "new_api_refresh=";
  for (const auto& [name, value] : headers) {
    if (!iequals(name, "set-cookie") || !printable(value) || !std::string_view(value).starts_with(prefix)) continue;
    std::string_view v = std::string_view(value).substr(prefix.size());
    v = trim(v.substr(0, v.find(';')));
    if (!v.empty()) {
      expected = std::string(v);
      break;
    }
  }
  if (got != expected) abort();
  if (got && (got->empty() || got->find(';') != std::string::npos || !printable(*got))) abort();
  return 0;
}
