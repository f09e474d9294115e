#pragma once
// Build settings shared by the native side and the page build. Their values
// come from the CMake cache (see client/settings.json for the defaults).
#include <string>

namespace tamri::settings {

// The gateway's origin, no trailing slash.
std::string api_base_url();
// The maker's download host: update manifest and installer mirrors.
std::string download_base_url();
// The official ChatGPT download page, the last fall-back download link.
std::string chatgpt_download_page_url();
std::string support_email();

// Tests point the client at a local fake gateway. Not for product code.
void override_api_base_url_for_testing(std::string url);
void override_download_base_url_for_testing(std::string url);

}  // namespace tamri::settings
