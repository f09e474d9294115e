#include "shell/plugins.h"

#include <glib.h>

#include "shell/bridge.h"
#include "shell/call.h"

namespace tamri::shell {
namespace {

std::string not_found(std::string_view cmd) { return "command " + std::string(cmd) + " not found"; }

// Spaces and control characters never appear in a serialised URL (links'
// hrefs come percent-encoded); GLib's parser alone lets some of them pass.
bool well_formed_uri(const std::string& url) {
  for (unsigned char c : url)
    if (c <= 0x20 || c == 0x7f) return false;
  return g_uri_is_valid(url.c_str(), G_URI_FLAGS_NONE, nullptr);
}

Result<Unit, std::string> open_url(const PluginEnv& env, const nlohmann::json& args) {
  auto it = args.is_object() ? args.find("url") : args.end();
  if (!args.is_object() || it == args.end() || !it->is_string()) return Err{missing_arg_message("open_url", "url")};
  std::string url = it->get<std::string>();
  // The scope patterns are plain text matches; a text that is no URI at all
  // must not slip through them to the launcher.
  if (!env.permissions->opener_urls.permits(url) || !well_formed_uri(url)) return Err{"Not allowed to open url " + url};
  if (!env.open_url) return Err{"no URL opener for " + url};
  if (auto error = env.open_url(url)) return Err{*error};
  return Unit{};
}

}  // namespace

Result<Unit, std::string> call_plugin(const PluginEnv& env, std::string_view cmd, const nlohmann::json& args) {
  auto name = parse_plugin_name(cmd);
  if (!name || !env.permissions) return Err{not_found(cmd)};
  if (!env.permissions->allows(cmd, env.window_label, env.own_page))
    return Err{"Command " + std::string(cmd) + " not allowed by ACL"};
  if (name->plugin == opener_plugin && env.opener_added && name->command == "open_url") return open_url(env, args);
  // Granted, but nothing on the page uses it, so the shell does not provide it.
  return Err{not_found(cmd)};
}

}  // namespace tamri::shell
