/*
 * Answers from the saved login alone. resolve_username reads the single e-mail::name pair that
 * registering stores.
 */
#include "auth/local.h"

#include "auth/subscription.h"

namespace tamri::auth {

Status logout_command() {
  clear_login();
  return ok_status();
}

Result<JsonText> stored_user_command() { return JsonText{optional_subscription_json(stored_subscription())}; }

std::string resolve_username(const std::string& email) {
  auto map = load_auth_store().username_map;
  if (map) {
    auto sep = map->find("::");
    if (sep != std::string::npos && map->compare(0, sep, email) == 0 && sep == email.size())
      return map->substr(sep + 2);
  }
  // Without an at-sign, find gives npos and the whole e-mail is kept.
  std::string local = email.substr(0, email.find('@'));
  std::size_t chars = 0, i = 0;
  for (; i < local.size(); ++i) {
    // UTF-8 continuation bytes are not counted, so the cut falls between whole characters. With 21
    // two-byte characters, the first 20 are kept, which is 40 bytes.
    if ((static_cast<unsigned char>(local[i]) & 0xC0) == 0x80) continue;
    if (chars == username_max_chars) break;
    ++chars;
  }
  return local.substr(0, i);
}

Result<nlohmann::json> resolve_username_command(const std::string& email) {
  return nlohmann::json(resolve_username(email));
}

}  // namespace tamri::auth
