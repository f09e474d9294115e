#pragma once
// What a request on behalf of the user needs of the saved login. The
// account layer keeps the login on disk and hands its store in, so this
// layer never depends on where or how it is kept.
#include <optional>
#include <string>

#include "base/result.h"

namespace tamri::api {

// Both read at once, so they come from the same state of the store.
struct LoginTokens {
  std::optional<std::string> token;
  std::optional<std::string> refresh_cookie;
};

class SavedLogin {
 public:
  // The error is the store's own text.
  using Saved = Result<Unit, std::string>;

  virtual ~SavedLogin() = default;

  virtual LoginTokens load() = 0;
  // The token and the cookie of one answer (none: the saved one stays), in
  // one write, so that no crash pairs the new token with the previous cookie.
  virtual Saved save_login(const std::string& token, const std::optional<std::string>& refresh_cookie) = 0;
};

}  // namespace tamri::api
