/*
 * Answers the service addresses and contact details fixed by the build's TAMRI_ macros; the API
 * and download bases can be replaced at run time by test overrides guarded by one mutex.
 */
#include "settings.h"

#include <mutex>
#include <optional>

#ifndef TAMRI_API_BASE_URL
#error "settings come from the build (TAMRI_API_BASE_URL and friends)"
#endif

namespace tamri::settings {
namespace {

std::mutex mu;
std::optional<std::string> api_override;
std::optional<std::string> download_override;

}  // namespace

std::string api_base_url() {
  std::lock_guard lock(mu);
  return api_override ? *api_override : std::string(TAMRI_API_BASE_URL);
}

std::string download_base_url() {
  std::lock_guard lock(mu);
  return download_override ? *download_override : std::string(TAMRI_DOWNLOAD_BASE_URL);
}

std::string chatgpt_download_page_url() { return TAMRI_CHATGPT_DOWNLOAD_PAGE_URL; }
std::string support_email() { return TAMRI_SUPPORT_EMAIL; }

// Once set, an override holds for the rest of the process, because nothing in this file clears it.
void override_api_base_url_for_testing(std::string url) {
  std::lock_guard lock(mu);
  api_override = std::move(url);
}

void override_download_base_url_for_testing(std::string url) {
  std::lock_guard lock(mu);
  download_override = std::move(url);
}

}  // namespace tamri::settings
