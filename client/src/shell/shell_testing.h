#pragma once
// For the window fixture only: the product never includes this header, so
// nothing in the product can reach these hooks.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "shell/plugins.h"
#include "shell/shell.h"

namespace tamri::shell {

struct TestHooks {
  std::optional<std::string> invoke_key;            // a known key instead of the random one
  std::function<void(void* web_view)> on_web_view;  // WebKitWebView*, on the main thread
  UrlOpener open_url;                               // instead of the system's default application
  std::function<void(std::string_view reason)> on_refused;
};

Result<Unit, std::string> run_with_hooks(Builder builder, AppContext ctx, TestHooks hooks);

}  // namespace tamri::shell
