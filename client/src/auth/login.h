#pragma once
// The account commands' bodies, as the dispatcher calls them.
#include <cstddef>
#include <string>

#include "auth/api_key.h"
#include "auth/subscription.h"
#include "shell/call.h"

namespace tamri::auth {

// The sign-in flow shared by login and register.
Result<Subscription> login_with_password(const std::string& username, const std::string& password);
// The token of a sign-in answer's data: a bare string, or "access_token"
// (else "token") of an object.
Result<std::string> extract_access_token(const nlohmann::json& data);

CommandResult login_command(const std::string& username, const std::string& password);
CommandResult register_command(const std::string& username, const std::string& email, const std::string& password,
                               const std::string& verification_code);
CommandResult send_verification_code_command(const std::string& email);
CommandResult send_password_reset_email_command(const std::string& email);
CommandResult reset_password_command(const std::string& email, const std::string& token);
CommandResult validate_session_command();
CommandResult get_subscription_command();
CommandResult redeem_command(const std::string& code);
CommandResult change_password_command(const std::string& old_password, const std::string& new_password);

CommandResult logout_command();
CommandResult stored_user_command();
CommandResult resolve_username_command(const std::string& email);

// The user name for a sign-in by e-mail: the registered one, else the text
// before the at-sign, at most 20 characters.
std::string resolve_username(const std::string& email);
inline constexpr std::size_t username_max_chars = 20;

}  // namespace tamri::auth
