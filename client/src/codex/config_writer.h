#pragma once
// Every change the client makes to ~/.codex/config.toml, and its backups.
#include <toml++/toml.h>

#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace tamri::codex {

inline constexpr std::string_view backup_prefix = "config.toml.bak-";

// The text as a TOML table; nullopt when it does not parse or nests deeper
// than max_toml_depth. Every read of config.toml goes through here.
std::optional<toml::table> parse_config(std::string_view text);
// The text parses (parse_config) and its root "model_provider" is exactly
// our provider id.
bool config_uses_own_provider(std::string_view text);
// The table as the file's text, each line ending in a line feed; refused
// unless the text reads back as exactly this table, within the read limit.
Result<std::string> serialize_config(const toml::table& root);

// What write_codex_config writes over a config.toml holding `old` (none:
// no file).
Result<std::string> configured_text(const std::optional<std::string>& old);

// Makes our provider the active one; backs up a file that is not ours.
Status write_codex_config();

// The entry of ~/.codex named "config.toml.bak..." that sorts greatest.
std::optional<std::string> latest_config_backup();

// A byte copy of `bytes` under a backup name that is free and sorts after
// every existing "config.toml.bak-<digits>" (never replacing one).
Result<std::string> make_config_backup(const std::string& bytes);

}  // namespace tamri::codex
