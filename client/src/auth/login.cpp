/*
 * Signing in posts the credentials, takes the access token from the answer, and saves it with the
 * refresh cookie in one write. It then fetches and saves the subscription, and any failing step
 * ends the flow with its error. Registering creates the account, runs that same flow, and stores
 * the e-mail to user name pair that resolve_username reads.
 */
#include "auth/login.h"

#include "api/account_requests.h"
#include "base/clock.h"
#include "base/text.h"

namespace tamri::auth {

using nlohmann::json;

Result<std::string> extract_access_token(const json& data) {
  const json* candidate = nullptr;
  if (data.is_string()) {
    candidate = &data;
  } else if (data.is_object()) {
    auto it = data.find("access_token");
    // When both keys exist, "access_token" wins; "token" is only the fallback.
    if (it == data.end()) it = data.find("token");
    if (it != data.end()) candidate = &*it;
  }
  // A present value that is not a string, or is empty, fails like a missing one.
  if (candidate && candidate->is_string() && !candidate->get_ref<const std::string&>().empty())
    return candidate->get<std::string>();
  return ApiError{"auth", "登录失败：未获取到访问令牌"};
}

Result<Subscription> login_with_password(const std::string& username, const std::string& password) {
  auto answer = api::post_login(username, password);
  if (!answer) return std::move(answer).error();
  auto token = extract_access_token(answer->data);
  if (!token) return std::move(token).error();
  // This must come before fetch_subscription, because that fetch sends the token held in the saved
  // login.
  if (auto saved = error_from_text(save_login(*token, answer->refresh_cookie)); !saved) return std::move(saved).error();
  auto sub = fetch_subscription();
  if (!sub) return std::move(sub).error();
  if (auto saved = error_from_text(save_subscription(*sub)); !saved) return std::move(saved).error();
  return std::move(sub).value();
}

Result<nlohmann::ordered_json> login_command(const std::string& username, const std::string& password) {
  auto sub = login_with_password(username, password);
  if (!sub) return std::move(sub).error();
  return subscription_to_json(*sub);
}

Result<nlohmann::ordered_json> register_command(const std::string& username, const std::string& email,
                                                const std::string& password, const std::string& verification_code) {
  json body = json::object();
  body["email"] = email;
  body["password"] = password;
  body["username"] = username;
  body["verification_code"] = verification_code;

  auto created = api::post_json("/api/user/register", body);
  if (!created) {
    ApiError error = std::move(created).error();
    // A message containing "exists", in any letter case, is reported with code username_exists.
    // Other errors pass on as they came.
    if (text::unicode_lower(error.message).find("exists") != std::string::npos) error.code = "username_exists";
    return error;
  }

  auto sub = login_with_password(username, password);
  if (!sub) return std::move(sub).error();
  // The local clock replaces the profile's creation time, and the record is saved again over the
  // copy login_with_password stored.
  sub->created_time = clock::now_unix_seconds();
  if (auto saved = error_from_text(save_subscription(*sub)); !saved) return std::move(saved).error();
  // If this fails, the error is returned even though the account exists and the login and
  // subscription are already saved.
  if (auto saved = error_from_text(remember_username_for_email(email, username)); !saved)
    return std::move(saved).error();
  return subscription_to_json(*sub);
}

}  // namespace tamri::auth
