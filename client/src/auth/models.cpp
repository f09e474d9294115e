/*
 * Gets the account's API key, then asks for the model list with it; a failure at either step is
 * returned as it came.
 */
#include "auth/models.h"

#include "api/account_requests.h"
#include "auth/api_key.h"

namespace tamri::auth {

Result<nlohmann::json> list_models_command() {
  auto key = fetch_api_key();
  if (!key) return std::move(key).error();
  auto models = api::fetch_models(*key);
  if (!models) return std::move(models).error();
  return nlohmann::json(std::move(models).value());
}

}  // namespace tamri::auth
