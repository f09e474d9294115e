#pragma once
// The account snapshot: built from the profile and the token list, answered
// to the page, and kept in the saved login.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "auth/store.h"
#include "base/result.h"

namespace tamri::auth {

struct Subscription {
  std::string email;
  std::string username;
  std::int64_t quota = 0;
  std::int64_t used_quota = 0;
  std::int64_t remain_quota = 0;
  bool unlimited_quota = false;
  std::int64_t expired_time = 0;
  std::int64_t created_time = 0;

  bool operator==(const Subscription&) const = default;
};

// GET /api/user/self and GET /api/token/, mapped field by field.
Result<Subscription> fetch_subscription();

// The record from the two payloads (the mapping of fetch_subscription).
Subscription subscription_from(const nlohmann::json& profile, const nlohmann::json& tokens);

// The token items: the list itself, or the "items" array of an object.
const nlohmann::json* token_items(const nlohmann::json& list);
bool is_active_token(const nlohmann::json& item);

// Answer form: the eight keys in declaration order.
nlohmann::ordered_json subscription_to_json(const Subscription& s);
std::string serialize_subscription(const Subscription& s);
std::string optional_subscription_json(const std::optional<Subscription>& s);

// Stored form (sorted keys) and its decoder (object of eight keys or an
// array of eight values).
nlohmann::json subscription_stored_form(const Subscription& s);
std::optional<Subscription> decode_stored_subscription(const nlohmann::json& v);

SaveResult save_subscription(const Subscription& s);
std::optional<Subscription> stored_subscription();

}  // namespace tamri::auth
