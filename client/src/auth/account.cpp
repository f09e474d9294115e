#include "api/account_requests.h"
#include "api/authed.h"
#include "auth/login.h"

namespace tamri::auth {

using nlohmann::json;

namespace {

CommandResult null_or_error(Status s) {
  if (!s) return CommandResult::error(std::move(s).error());
  return CommandResult::null();
}

CommandResult subscription_text(std::string text) { return CommandResult{true, std::move(text)}; }

}  // namespace

CommandResult send_verification_code_command(const std::string& email) {
  return null_or_error(api::send_mail_request("/api/verification", email));
}

CommandResult send_password_reset_email_command(const std::string& email) {
  return null_or_error(api::send_mail_request("/api/reset_password", email));
}

CommandResult reset_password_command(const std::string& email, const std::string& token) {
  json body = json::object();
  body["email"] = email;
  body["token"] = token;
  auto data = api::post_json("/api/user/reset", body);
  if (!data) return CommandResult::error(std::move(data).error());
  if (!data->is_string() || data->get_ref<const std::string&>().empty())
    return CommandResult::error(ApiError{"error", "重置失败：未获取到新密码"});
  return CommandResult::value(*data);
}

CommandResult validate_session_command() {
  if (!load_auth_store().token) return CommandResult::null();
  auto sub = fetch_subscription();
  if (sub) {
    (void)save_subscription(*sub);
    return CommandResult::value(subscription_to_json(*sub));
  }
  if (sub.error().code == "unauthorized") {
    clear_token();
    clear_refresh_cookie();
    clear_subscription();
    return CommandResult::null();
  }
  return subscription_text(optional_subscription_json(stored_subscription()));
}

CommandResult get_subscription_command() {
  auto sub = fetch_subscription();
  if (!sub) return CommandResult::error(std::move(sub).error());
  return CommandResult::value(subscription_to_json(*sub));
}

CommandResult redeem_command(const std::string& code) {
  json body = json::object();
  body["key"] = code;
  auto topup = api::authed_request(saved_login(), {.method = api::Method::post, .path = "/api/user/topup", .body = body});
  if (!topup) return CommandResult::error(std::move(topup).error());
  auto sub = fetch_subscription();
  if (!sub) return CommandResult::error(std::move(sub).error());
  if (auto saved = error_from_text(save_subscription(*sub)); !saved)
    return CommandResult::error(std::move(saved).error());
  return CommandResult::value(subscription_to_json(*sub));
}

CommandResult change_password_command(const std::string& old_password, const std::string& new_password) {
  json verify = json::object();
  verify["method"] = "password";
  verify["password"] = old_password;
  verify["scope"] = "account.password.change";
  auto proof_answer = api::authed_request(saved_login(), {.method = api::Method::post, .path = "/api/verify", .body = verify});
  if (!proof_answer) return CommandResult::error(std::move(proof_answer).error());
  auto proof = api::string_member(*proof_answer, "proof_token");
  if (!proof || proof->empty()) return CommandResult::error(ApiError{"error", "获取安全验证凭证失败"});

  json update = json::object();
  update["original_password"] = old_password;
  update["password"] = new_password;
  auto updated = api::authed_request(saved_login(), {.method = api::Method::put,
                                      .path = "/api/user/self",
                                      .body = update,
                                      .extra_header = std::pair<std::string, std::string>{"X-Security-Proof", *proof}});
  if (!updated) return CommandResult::error(std::move(updated).error());
  return CommandResult::null();
}

CommandResult logout_command() {
  clear_token();
  clear_refresh_cookie();
  clear_subscription();
  return CommandResult::null();
}

CommandResult stored_user_command() { return subscription_text(optional_subscription_json(stored_subscription())); }

std::string resolve_username(const std::string& email) {
  auto map = load_auth_store().username_map;
  if (map) {
    auto sep = map->find("::");
    if (sep != std::string::npos && map->compare(0, sep, email) == 0 && sep == email.size())
      return map->substr(sep + 2);
  }
  std::string local = email.substr(0, email.find('@'));
  std::size_t chars = 0, i = 0;
  for (; i < local.size(); ++i) {
    if ((static_cast<unsigned char>(local[i]) & 0xC0) == 0x80) continue;
    if (chars == username_max_chars) break;
    ++chars;
  }
  return local.substr(0, i);
}

CommandResult resolve_username_command(const std::string& email) {
  return CommandResult::value(json(resolve_username(email)));
}

}  // namespace tamri::auth
