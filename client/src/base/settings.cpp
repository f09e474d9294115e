#include "base/settings.h"

#include <mutex>
#include <optional>

#ifdef TAMRI_GATEWAY_ORIGIN_ENV
#include <cstdio>
#include <cstdlib>
#include <string_view>
#endif

#ifndef TAMRI_API_BASE_URL
#error "settings come from the build (TAMRI_API_BASE_URL and friends)"
#endif

namespace tamri::settings {
namespace {

std::mutex mu;
std::optional<std::string> api_override;
std::optional<std::string> download_override;

#ifdef TAMRI_GATEWAY_ORIGIN_ENV
// The test-only build talks to a fake gateway on a port chosen when the test
// starts it. Anything but a plain loopback origin is refused at start-up, so
// this build can never be pointed at a real service by accident.
bool is_loopback_origin(std::string_view v) {
  constexpr std::string_view prefix = "http://127.0.0.1:";
  if (!v.starts_with(prefix)) return false;
  std::string_view port = v.substr(prefix.size());
  if (port.empty() || port.size() > 5 || port.front() == '0') return false;
  long n = 0;
  for (char c : port) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + (c - '0');
  }
  return n <= 65535;
}

const std::string& gateway_origin() {
  static const std::string origin = [] {
    const char* v = std::getenv(TAMRI_GATEWAY_ORIGIN_ENV);
    if (!v || !is_loopback_origin(v)) {
      std::fprintf(stderr, "%s must be the fake gateway's origin, http://127.0.0.1:PORT (got %s)\n",
                   TAMRI_GATEWAY_ORIGIN_ENV, v ? "another value" : "nothing");
      std::exit(2);
    }
    return std::string(v);
  }();
  return origin;
}

// Checked before main, so a missing origin stops the program before a window opens.
[[maybe_unused]] const bool origin_checked = !gateway_origin().empty();

std::string built_api_base_url() { return gateway_origin(); }
std::string built_download_base_url() { return gateway_origin() + "/download"; }
#else
std::string built_api_base_url() { return TAMRI_API_BASE_URL; }
std::string built_download_base_url() { return TAMRI_DOWNLOAD_BASE_URL; }
#endif

}  // namespace

std::string api_base_url() {
  std::lock_guard lock(mu);
  return api_override ? *api_override : built_api_base_url();
}

std::string download_base_url() {
  std::lock_guard lock(mu);
  return download_override ? *download_override : built_download_base_url();
}

std::string chatgpt_download_page_url() { return TAMRI_CHATGPT_DOWNLOAD_PAGE_URL; }
std::string support_email() { return TAMRI_SUPPORT_EMAIL; }

void override_api_base_url_for_testing(std::string url) {
  std::lock_guard lock(mu);
  api_override = std::move(url);
}

void override_download_base_url_for_testing(std::string url) {
  std::lock_guard lock(mu);
  download_override = std::move(url);
}

}  // namespace tamri::settings
