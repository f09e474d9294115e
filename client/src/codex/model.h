#pragma once
// The model name the Codex tool uses, as set in ~/.codex/config.toml.
#include <nlohmann/json.hpp>
#include <string>

#include "base/result.h"

namespace tamri::codex {

// The configured model, or the default one.
std::string get_model();
Status set_model(const std::string& model);

// The answer of get_model: the name as a JSON string; never a rejection.
Result<nlohmann::json> get_model_command();

}  // namespace tamri::codex
