/*
 * Each command builds a JSON body or path, asks the gateway through the api layer, and turns the
 * answer into a JSON result or an ApiError. Requests made for the signed-in user go through
 * saved_login(), the one process-wide holder of the token and cookie. The subscription is always
 * fetched fresh, and some commands write it back into the saved login.
 */
#include "auth/account.h"

#include "api/account_requests.h"
#include "api/authed.h"
#include "auth/subscription.h"

namespace tamri::auth {

using nlohmann::json;

Status send_verification_code_command(const std::string& email) {
  return api::send_mail_request("/api/verification", email);
}

Status send_password_reset_email_command(const std::string& email) {
  return api::send_mail_request("/api/reset_password", email);
}

Result<json> reset_password_command(const std::string& email, const std::string& token) {
  json body = json::object();
  body["email"] = email;
  body["token"] = token;
  auto data = api::post_json("/api/user/reset", body);
  if (!data) return std::move(data).error();
  // A reply that is not a non-empty string counts as failed, even though the request itself
  // succeeded.
  if (!data->is_string() || data->get_ref<const std::string&>().empty())
    return ApiError{"error", "重置失败：未获取到新密码"};
  return std::move(data).value();
}

Result<JsonText> validate_session_command() {
  // With no saved token the answer is null at once, and the gateway is not asked.
  if (!load_auth_store().token) return JsonText{"null"};
  auto sub = fetch_subscription();
  if (sub) {
    (void)save_subscription(*sub);
    return JsonText{serialize_subscription(*sub)};
  }
  // Only an unauthorized answer signs out. Any other failure falls back to the saved subscription,
  // which reads as null when none is stored or it no longer decodes.
  if (sub.error().code == "unauthorized") {
    clear_login();
    return JsonText{"null"};
  }
  return JsonText{optional_subscription_json(stored_subscription())};
}

Result<nlohmann::ordered_json> get_subscription_command() {
  auto sub = fetch_subscription();
  if (!sub) return std::move(sub).error();
  return subscription_to_json(*sub);
}

Result<nlohmann::ordered_json> redeem_command(const std::string& code) {
  json body = json::object();
  body["key"] = code;
  auto topup =
      api::authed_request(saved_login(), {.method = api::Method::post, .path = "/api/user/topup", .body = body});
  if (!topup) return std::move(topup).error();
  auto sub = fetch_subscription();
  if (!sub) return std::move(sub).error();
  // Unlike the session check, a failed save is reported, even though the top-up has already
  // succeeded.
  if (auto saved = error_from_text(save_subscription(*sub)); !saved) return std::move(saved).error();
  return subscription_to_json(*sub);
}

Status change_password_command(const std::string& old_password, const std::string& new_password) {
  json verify = json::object();
  verify["method"] = "password";
  verify["password"] = old_password;
  verify["scope"] = "account.password.change";
  // The change takes two calls. The verify request trades the old password for a proof token,
  // which the PUT then carries in the X-Security-Proof header.
  auto proof_answer =
      api::authed_request(saved_login(), {.method = api::Method::post, .path = "/api/verify", .body = verify});
  if (!proof_answer) return std::move(proof_answer).error();
  auto proof = api::string_member(*proof_answer, "proof_token");
  // A missing or empty proof stops here, before any update is sent.
  if (!proof || proof->empty()) return ApiError{"error", "获取安全验证凭证失败"};

  json update = json::object();
  update["original_password"] = old_password;
  update["password"] = new_password;
  auto updated = api::authed_request(saved_login(),
                                     {.method = api::Method::put,
                                      .path = "/api/user/self",
                                      .body = update,
                                      .extra_header = std::pair<std::string, std::string>{"X-Security-Proof", *proof}});
  if (!updated) return std::move(updated).error();
  return ok_status();
}

}  // namespace tamri::auth
