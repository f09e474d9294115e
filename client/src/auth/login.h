#pragma once
// Signing in: the login and register commands and the flow they share.
#include <nlohmann/json.hpp>
#include <string>

#include "auth/subscription.h"
#include "base/result.h"

namespace tamri::auth {

// The sign-in flow shared by login and register.
Result<Subscription> login_with_password(const std::string& username, const std::string& password);
// The token of a sign-in answer's data: a bare string, or "access_token"
// (else "token") of an object.
Result<std::string> extract_access_token(const nlohmann::json& data);

Result<nlohmann::ordered_json> login_command(const std::string& username, const std::string& password);
Result<nlohmann::ordered_json> register_command(const std::string& username, const std::string& email,
                                                const std::string& password, const std::string& verification_code);

}  // namespace tamri::auth
