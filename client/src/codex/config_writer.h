#pragma once
// Every change the client makes to ~/.codex/config.toml, and its backups.
#include <optional>
#include <string>

#include "shell/call.h"
#include "base/result.h"

namespace tamri::codex {

inline constexpr std::string_view backup_prefix = "config.toml.bak-";

// Makes our provider the active one; backs up a file that is not ours.
Status write_codex_config();

// The entry of ~/.codex named "config.toml.bak..." that sorts greatest.
std::optional<std::string> latest_config_backup();

// A byte copy of `bytes` under a backup name that is free and sorts after
// every existing "config.toml.bak-<digits>" (never replacing one).
Result<std::string> make_config_backup(const std::string& bytes);

// The configured model, or the default one.
std::string get_model();
Status set_model(const std::string& model);

CommandResult get_model_command();
CommandResult set_model_command(const std::string& model);

}  // namespace tamri::codex
