#pragma once
// The account's API key, as the Codex set-up exports it.
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "base/result.h"

namespace tamri::auth {

// The prefix OpenAI-style secret keys begin with.
inline constexpr std::string_view api_key_prefix = "sk-";

std::string format_key_with_prefix(std::string_view key);

// The full key of the account's first active token with an integer id.
// An expired login gives code "unauthorized"; no key, code "auth".
Result<std::string> fetch_api_key();

Result<nlohmann::json> get_api_key_command();

}  // namespace tamri::auth
