#pragma once
// The account commands that ask the gateway: mails, password reset and
// change, the session check, the subscription and redeeming a code.
#include <nlohmann/json.hpp>
#include <string>

#include "base/json.h"
#include "base/result.h"

namespace tamri::auth {

Status send_verification_code_command(const std::string& email);
Status send_password_reset_email_command(const std::string& email);
// The new password the gateway sets.
Result<nlohmann::json> reset_password_command(const std::string& email, const std::string& token);
// The fresh subscription; null when signed out or the login expired; the
// saved one when the gateway cannot be asked.
Result<JsonText> validate_session_command();
Result<nlohmann::ordered_json> get_subscription_command();
Result<nlohmann::ordered_json> redeem_command(const std::string& code);
Status change_password_command(const std::string& old_password, const std::string& new_password);

}  // namespace tamri::auth
