#include "auth/commands.h"

#include <glib.h>

#include <vector>

#include "api/account_requests.h"

namespace tamri::auth {

using nlohmann::json;

Result<std::string> extract_access_token(const json& data) {
  const json* candidate = nullptr;
  if (data.is_string()) {
    candidate = &data;
  } else if (data.is_object()) {
    auto it = data.find("access_token");
    if (it == data.end()) it = data.find("token");
    if (it != data.end()) candidate = &*it;
  }
  if (candidate && candidate->is_string() && !candidate->get_ref<const std::string&>().empty())
    return candidate->get<std::string>();
  return ApiError{"auth", "登录失败：未获取到访问令牌"};
}

Result<Subscription> login_with_password(const std::string& username, const std::string& password) {
  auto answer = api::post_login(username, password);
  if (!answer) return std::move(answer).error();
  auto token = extract_access_token(answer->data);
  if (!token) return std::move(token).error();
  if (auto saved = error_from_text(save_token(*token)); !saved) return std::move(saved).error();
  if (answer->refresh_cookie) {
    if (auto saved = error_from_text(save_refresh_cookie(*answer->refresh_cookie)); !saved)
      return std::move(saved).error();
  }
  auto sub = fetch_subscription();
  if (!sub) return std::move(sub).error();
  if (auto saved = error_from_text(save_subscription(*sub)); !saved) return std::move(saved).error();
  return std::move(sub).value();
}

CommandResult login_command(const std::string& username, const std::string& password) {
  auto sub = login_with_password(username, password);
  if (!sub) return CommandResult::error(std::move(sub).error());
  return CommandResult::value(subscription_to_json(*sub));
}

std::int64_t unix_seconds_or_zero(std::chrono::system_clock::time_point t) {
  auto secs = std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
  return secs < 0 ? 0 : static_cast<std::int64_t>(secs);
}

namespace {

bool is_cased(gunichar c) { return g_unichar_isupper(c) || g_unichar_islower(c) || g_unichar_istitle(c); }

bool is_case_ignorable(gunichar c) {
  switch (g_unichar_type(c)) {
    case G_UNICODE_NON_SPACING_MARK:
    case G_UNICODE_ENCLOSING_MARK:
    case G_UNICODE_FORMAT:
    case G_UNICODE_MODIFIER_LETTER:
    case G_UNICODE_MODIFIER_SYMBOL:
      return true;
    default:
      return c == '\'' || c == '.' || c == ':' || c == 0x00B7 || c == 0x2018 || c == 0x2019 || c == 0x2024 ||
             c == 0x2027;
  }
}

// Capital sigma at the end of a word becomes the final form.
bool is_final_sigma(const std::vector<gunichar>& text, std::size_t at) {
  std::size_t i = at;
  bool cased_before = false;
  while (i > 0) {
    gunichar c = text[--i];
    if (is_case_ignorable(c)) continue;
    cased_before = is_cased(c);
    break;
  }
  if (!cased_before) return false;
  for (std::size_t j = at + 1; j < text.size(); ++j) {
    if (is_case_ignorable(text[j])) continue;
    return !is_cased(text[j]);
  }
  return true;
}

}  // namespace

std::string unicode_lower(const std::string& text) {
  if (!is_valid_utf8(text) || text.find('\0') != std::string::npos) {
    std::string out = text;
    for (char& c : out)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
  }
  // GLib's whole-string lower-casing follows the process locale (a Turkish
  // one turns "I" into a dotless "ı"); the character tables do not.
  std::vector<gunichar> chars;
  for (const char* p = text.c_str(); *p; p = g_utf8_next_char(p)) chars.push_back(g_utf8_get_char(p));
  std::string out;
  out.reserve(text.size());
  auto put = [&out](gunichar c) {
    char buf[6];
    out.append(buf, static_cast<std::size_t>(g_unichar_to_utf8(c, buf)));
  };
  for (std::size_t i = 0; i < chars.size(); ++i) {
    gunichar c = chars[i];
    if (c == 0x0130) {  // capital I with dot: "i" and a combining dot above
      put('i');
      put(0x0307);
    } else if (c == 0x03A3) {
      put(is_final_sigma(chars, i) ? 0x03C2 : 0x03C3);
    } else {
      put(g_unichar_tolower(c));
    }
  }
  return out;
}

CommandResult register_command(const std::string& username, const std::string& email, const std::string& password,
                               const std::string& verification_code) {
  json body = json::object();
  body["email"] = email;
  body["password"] = password;
  body["username"] = username;
  body["verification_code"] = verification_code;

  auto created = api::post_json("/api/user/register", body);
  if (!created) {
    ApiError error = std::move(created).error();
    if (unicode_lower(error.message).find("exists") != std::string::npos) error.code = "username_exists";
    return CommandResult::error(std::move(error));
  }

  auto sub = login_with_password(username, password);
  if (!sub) return CommandResult::error(std::move(sub).error());
  sub->created_time = unix_seconds_or_zero(std::chrono::system_clock::now());
  if (auto saved = error_from_text(save_subscription(*sub)); !saved)
    return CommandResult::error(std::move(saved).error());
  if (auto saved = error_from_text(remember_username_for_email(email, username)); !saved)
    return CommandResult::error(std::move(saved).error());
  return CommandResult::value(subscription_to_json(*sub));
}

}  // namespace tamri::auth
