#pragma once
// How far the Codex set-up has come, as read from disk.
#include <string>

#include "base/json.h"
#include "base/result.h"

namespace tamri::codex {

struct ConfigState {
  bool chatgpt_installed = false;
  bool codex_configured = false;
  bool env_key_set = false;
  bool configured_mark = false;
  std::string windows_arch;

  bool operator==(const ConfigState&) const = default;
};

// Only reads; never fails, a file that cannot be read counts as not set.
Result<ConfigState> detect_config_state();

std::string config_state_to_json(const ConfigState& state);

// The answer of detect_config_state, configure and restore: the state's
// JSON form, or the error as the rejection.
Result<JsonText> respond_config_state(Result<ConfigState> state);

}  // namespace tamri::codex
