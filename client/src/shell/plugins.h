#pragma once
// Plugin commands ("plugin:<plugin>|<command>") as the shell answers them.
// Only the link opener's open_url is built; it is all the page uses.
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "shell/permissions.h"

namespace tamri::shell {

inline constexpr std::string_view opener_plugin = "opener";

// Opens a URL in the system's default application; an error text on failure.
using UrlOpener = std::function<std::optional<std::string>(const std::string& url)>;

struct PluginEnv {
  const PermissionSet* permissions = nullptr;
  std::string_view window_label;
  bool own_page = false;
  bool opener_added = false;
  UrlOpener open_url;
};

// Checks the grant, then runs the command; a refusal is the plain text the
// call is rejected with.
Result<Unit, std::string> call_plugin(const PluginEnv& env, std::string_view cmd, const nlohmann::json& args);

}  // namespace tamri::shell
