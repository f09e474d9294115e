#pragma once
// This program's application context, built once at start-up from
// compiled-in constants and handed to the shell.
#include <optional>
#include <string_view>

#include "shell/context.h"

namespace tamri {

// Strict semantic version text; nullopt when it does not parse.
std::optional<SemVer> parse_semver(std::string_view text);

// Throws std::runtime_error when one of its fixed texts fails to parse.
AppContext build_app_context(const shell::AssetSet& assets);

}  // namespace tamri
