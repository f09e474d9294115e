/*
 * Builds the Subscription record from two authorized answers, the user profile and the token list,
 * and converts it to and from JSON. The answer form uses ordered_json, so keys keep their
 * insertion order. The stored form uses plain json, which sorts its keys, and goes into the
 * AuthStore's subscription slot through update_auth_store. Decoding the stored form is strict: a
 * single missing or mistyped field drops the whole record.
 */
#include "auth/subscription.h"

#include "api/authed.h"
#include "base/json.h"

namespace tamri::auth {
namespace {

using api::as_int64;
using nlohmann::json;

// A non-object, a missing key or a value that as_int64 rejects all read as 0.
std::int64_t int_or_zero(const json& obj, const char* key) {
  if (!obj.is_object()) return 0;
  auto it = obj.find(key);
  if (it == obj.end()) return 0;
  return as_int64(*it).value_or(0);
}

std::string string_or_empty(const json& obj, const char* key) {
  return api::string_member(obj, key).value_or(std::string());
}

bool take_string(const json& v, std::string& out) {
  if (!v.is_string()) return false;
  out = v.get<std::string>();
  return true;
}

bool take_int(const json& v, std::int64_t& out) {
  auto i = as_int64(v);
  if (!i) return false;
  out = *i;
  return true;
}

bool take_bool(const json& v, bool& out) {
  if (!v.is_boolean()) return false;
  out = v.get<bool>();
  return true;
}

// The index order shared by take_field and the array form of the stored record. Reordering it
// changes how stored arrays decode.
constexpr const char* field_order[] = {"email",        "username",        "quota",        "used_quota",
                                       "remain_quota", "unlimited_quota", "expired_time", "created_time"};

// Only indexes 0 to 7 fill a field; any other index fails.
bool take_field(std::size_t i, const json& v, Subscription& s) {
  switch (i) {
    case 0: return take_string(v, s.email);
    case 1: return take_string(v, s.username);
    case 2: return take_int(v, s.quota);
    case 3: return take_int(v, s.used_quota);
    case 4: return take_int(v, s.remain_quota);
    case 5: return take_bool(v, s.unlimited_quota);
    case 6: return take_int(v, s.expired_time);
    case 7: return take_int(v, s.created_time);
  }
  return false;
}

}  // namespace

const json* token_items(const json& list) {
  if (list.is_array()) return &list;
  if (list.is_object()) {
    auto it = list.find("items");
    if (it != list.end() && it->is_array()) return &*it;
  }
  return nullptr;
}

bool is_active_token(const json& item) {
  if (!item.is_object()) return false;
  auto it = item.find("status");
  if (it == item.end()) return false;
  auto status = as_int64(*it);
  return status && *status == 1;
}

Subscription subscription_from(const json& profile, const json& tokens) {
  Subscription s;
  s.email = string_or_empty(profile, "email");
  s.username = string_or_empty(profile, "username");
  s.quota = int_or_zero(profile, "quota");
  s.used_quota = int_or_zero(profile, "used_quota");
  // No remaining quota is read from the profile. remain_quota starts equal to quota, and
  // unlimited_quota is always false.
  s.remain_quota = s.quota;
  s.unlimited_quota = false;
  s.created_time = int_or_zero(profile, "created_time");
  // The value stays -1 when no token is active. Otherwise it is the first active token's
  // expired_time, or 0 when that token lacks one.
  s.expired_time = -1;
  if (const json* items = token_items(tokens)) {
    for (const auto& item : *items) {
      if (!is_active_token(item)) continue;
      s.expired_time = int_or_zero(item, "expired_time");
      break;
    }
  }
  return s;
}

Result<Subscription> fetch_subscription() {
  // The profile is asked first. If it fails, its error ends the fetch and the token list is never
  // requested.
  auto profile = api::authed_request(saved_login(), {.method = api::Method::get, .path = "/api/user/self"});
  if (!profile) return std::move(profile).error();
  auto tokens = api::authed_request(saved_login(), {.method = api::Method::get, .path = "/api/token/"});
  if (!tokens) return std::move(tokens).error();
  return subscription_from(*profile, *tokens);
}

namespace {

// The record's fields into either JSON object kind: the answer keeps
// declaration order, the stored form sorts its keys.
template <class Json>
Json subscription_object(const Subscription& s) {
  Json v = Json::object();
  v["email"] = s.email;
  v["username"] = s.username;
  v["quota"] = s.quota;
  v["used_quota"] = s.used_quota;
  v["remain_quota"] = s.remain_quota;
  v["unlimited_quota"] = s.unlimited_quota;
  v["expired_time"] = s.expired_time;
  v["created_time"] = s.created_time;
  return v;
}

}  // namespace

// Insertion order is kept, so the page sees the keys in the order subscription_object adds them.
nlohmann::ordered_json subscription_to_json(const Subscription& s) {
  return subscription_object<nlohmann::ordered_json>(s);
}

std::string serialize_subscription(const Subscription& s) { return to_json_text(subscription_to_json(s)); }

std::string optional_subscription_json(const std::optional<Subscription>& s) {
  return s ? serialize_subscription(*s) : std::string("null");
}

json subscription_stored_form(const Subscription& s) { return subscription_object<json>(s); }

std::optional<Subscription> decode_stored_subscription(const json& v) {
  Subscription s;
  if (v.is_object()) {
    for (std::size_t i = 0; i < 8; ++i) {
      auto it = v.find(field_order[i]);
      // An object needs all eight keys with the right types; extra keys are ignored.
      if (it == v.end() || !take_field(i, *it, s)) return std::nullopt;
    }
    return s;
  }
  // An array must hold exactly eight values, in field_order's order.
  if (v.is_array() && v.size() == 8) {
    for (std::size_t i = 0; i < 8; ++i)
      if (!take_field(i, v[i], s)) return std::nullopt;
    return s;
  }
  return std::nullopt;
}

SaveResult save_subscription(const Subscription& s) {
  json stored = subscription_stored_form(s);
  // Only the subscription slot changes. Token, cookie and user-name pair are kept as loaded.
  return update_auth_store([&](AuthStore& store) { store.subscription = stored; });
}

std::optional<Subscription> stored_subscription() {
  auto store = load_auth_store();
  if (!store.subscription) return std::nullopt;
  // A stored value that no longer decodes reads as none, just like a missing one.
  return decode_stored_subscription(*store.subscription);
}

}  // namespace tamri::auth
