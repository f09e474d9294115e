/*
 * Finds the first active token with an integer id in the gateway's token list, asks for that
 * token's full key, and adds the sk- prefix when it is absent.
 */
#include "auth/api_key.h"

#include "api/authed.h"
#include "auth/subscription.h"

namespace tamri::auth {

using nlohmann::json;

std::string format_key_with_prefix(std::string_view key) { return std::string(api_key_prefix) + std::string(key); }

Result<std::string> fetch_api_key() {
  auto list = api::authed_request(saved_login(), {.method = api::Method::get, .path = "/api/token/"});
  if (!list) return std::move(list).error();

  std::optional<std::int64_t> id;
  if (const json* items = token_items(*list)) {
    for (const auto& item : *items) {
      if (!is_active_token(item)) continue;
      auto it = item.find("id");
      if (it == item.end()) continue;
      // An item whose id is not an integer is skipped and the search goes on. The first integer id
      // ends the loop.
      if ((id = api::as_int64(*it))) break;
    }
  }
  if (!id) return ApiError{"auth", "未找到可用的 API Key，请联系管理员开通"};

  auto answer = api::authed_request(
      saved_login(),
      {.method = api::Method::post, .path = "/api/token/" + std::to_string(*id) + "/key", .body = json::object()});
  if (!answer) return std::move(answer).error();
  auto key = api::string_member(*answer, "key");
  if (!key || key->empty()) return ApiError{"auth", "获取完整 API Key 失败"};
  // A key that already carries the prefix keeps it once: "sk-abc" stays "sk-abc", while "abc"
  // becomes "sk-abc".
  if (key->starts_with(api_key_prefix)) return std::move(*key);
  return format_key_with_prefix(*key);
}

Result<json> get_api_key_command() {
  auto key = fetch_api_key();
  if (!key) return std::move(key).error();
  return json(std::move(key).value());
}

}  // namespace tamri::auth
