#pragma once
// The account commands answered from the saved login alone, without the
// gateway: sign-out, the saved user and the user name for an e-mail.
#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>

#include "base/json.h"
#include "base/result.h"

namespace tamri::auth {

Status logout_command();
Result<JsonText> stored_user_command();
Result<nlohmann::json> resolve_username_command(const std::string& email);

// The user name for a sign-in by e-mail: the registered one, else the text
// before the at-sign, at most 20 characters.
std::string resolve_username(const std::string& email);
inline constexpr std::size_t username_max_chars = 20;

}  // namespace tamri::auth
