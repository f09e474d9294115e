#pragma once
// The saved login: ~/.tamri/auth.json, read whole and written whole.
//
// Every operation takes one process-wide lock, and inside it an advisory
// lock on a file beside auth.json shared by every client process, from its
// load to the end of its save; a save replaces the file only once the new
// content is complete, so overlapping commands lose no change and never
// read a half-written file.
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "api/saved_login.h"
#include "base/result.h"

namespace tamri::auth {

struct AuthStore {
  std::optional<std::string> token;
  std::optional<std::string> refresh_cookie;
  std::optional<nlohmann::json> subscription;
  std::optional<std::string> username_map;

  bool operator==(const AuthStore&) const = default;
};

using SaveResult = Result<Unit, std::string>;

std::string auth_file_path();

AuthStore load_auth_store();
SaveResult save_auth_store(const AuthStore& store);

// Load, change, save under the lock; the change sees the loaded store.
SaveResult update_auth_store(const std::function<void(AuthStore&)>& change);

SaveResult save_token(const std::string& token);
SaveResult save_refresh_cookie(const std::string& cookie);
// A sign-in's or refresh's token and cookie (none: the saved one stays), in
// one replace of the file: a kill between two saves would leave the new
// token with the previous session's cookie.
SaveResult save_login(const std::string& token, const std::optional<std::string>& refresh_cookie);
void clear_token();
void clear_refresh_cookie();
void clear_subscription();
// Signing out: token, cookie and subscription go in one replace of the
// file, so a kill half-way cannot leave a cookie without its token.
void clear_login();
SaveResult remember_username_for_email(const std::string& email, const std::string& username);

// The saved login as requests on behalf of the user read and renew it:
// one instance for the process, over the functions above.
api::SavedLogin& saved_login();

// The file's text form; decode answers nothing for an undecodable text.
std::string encode_auth_store(const AuthStore& store);
std::optional<AuthStore> decode_auth_store(const std::string& text);

}  // namespace tamri::auth
