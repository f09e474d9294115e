#pragma once
// configure and restore: the Codex set-up as a whole, with rollbacks.
#include <string>

#include "base/result.h"
#include "codex/config_state.h"

namespace tamri::codex {

// The file work of configure once the key is known; holds the run lock
// throughout, so runs never overlap.
Result<ConfigState> configure_with_key(const std::string& key);

// Fetches the key (no lock held while waiting), then configure_with_key.
Result<ConfigState> configure();

Result<ConfigState> restore();

}  // namespace tamri::codex
