#pragma once
// The model name the Codex tool uses, as set in ~/.codex/config.toml.
#include <string>

#include "shell/call.h"
#include "base/result.h"

namespace tamri::codex {

// The configured model, or the default one.
std::string get_model();
Status set_model(const std::string& model);

CommandResult get_model_command();
CommandResult set_model_command(const std::string& model);

}  // namespace tamri::codex
