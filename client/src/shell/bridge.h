#pragma once
// The page <-> shell bridge, without GTK: the invoke key, the messages the
// page posts, the scripts the shell injects and evaluates.
#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace tamri::shell {

inline constexpr std::string_view app_scheme = "tamri";
inline constexpr std::string_view app_origin = "tamri://localhost";
inline constexpr std::string_view message_handler_name = "tamri";

// 32 bytes from the OS's random source, as 64 lower-case hex digits.
Result<std::string, std::string> generate_invoke_key();

// Compares in time independent of where the texts differ.
bool keys_equal(std::string_view expected, std::string_view given);

// True for pages served by our own scheme, i.e. tamri://localhost/...
bool is_app_uri(std::string_view uri);

// Far above anything the page sends; larger messages are dropped unread.
inline constexpr std::size_t max_bridge_message_bytes = 4 * 1024 * 1024;

struct BridgeMessage {
  std::string key;
  std::string cmd;
  nlohmann::json args = nlohmann::json::object();
};

// Parses JSON {key, cmd, args}; other members are ignored. The error says
// what was wrong (never the key itself).
Result<BridgeMessage, std::string> parse_bridge_message(std::string_view text);

// The script injected at document start into our own pages.
std::string bridge_script(std::string_view invoke_key);

// The text the shell replies to a call with: the JSON array [ok, value],
// which the page parses, never evaluates, and settles its promise with.
// `json_value` must be a JSON text; anything else settles it as a rejection.
std::string reply_text(bool ok, std::string_view json_value);

struct PluginName {
  std::string plugin;
  std::string command;
};

// "plugin:<plugin>|<command>" -> its parts; nullopt for any other name.
std::optional<PluginName> parse_plugin_name(std::string_view cmd);

}  // namespace tamri::shell
