#pragma once
// The settings the native side runs with, handed to our own pages before
// their scripts start: the test build points at a gateway chosen at run
// time, which the page's compiled-in values cannot know.
#include <string>
#include <string_view>

namespace tamri::shell {

// A script defining window.__TAMRI_RUNTIME_SETTINGS__ once, frozen and not
// writable, from `settings_json`: a JSON object of text values. Empty (inject
// nothing) for any other text.
std::string page_settings_script(std::string_view settings_json);

}  // namespace tamri::shell
