#pragma once
// JSON from outside (gateway bodies, saved files, bridge messages), parsed
// with a bound on nesting: a deeply nested value would otherwise overflow a
// thread's stack when it is later copied or walked.
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace tamri {

// Far deeper than any answer or file of ours; shallow enough for an 8 MiB
// worker stack to copy it.
inline constexpr int max_json_depth = 256;

// nlohmann's parser callback; may throw to refuse the text.
using JsonWatch = std::function<bool(int depth, nlohmann::json::parse_event_t, nlohmann::json&)>;

// The value, or nothing when the text is not JSON or nests deeper than
// max_json_depth. `watch`, when given, sees every parse event.
std::optional<nlohmann::json> parse_json(std::string_view text, const JsonWatch& watch = nullptr);

// JSON text kept as it was read (a saved record), answered unchanged.
struct JsonText {
  std::string text;
};

// Compact JSON text as sent and saved: UTF-8 as is, "/" unescaped, invalid
// UTF-8 replaced rather than thrown on.
std::string to_json_text(const nlohmann::ordered_json& v);
std::string to_json_text(const nlohmann::json& v);

}  // namespace tamri
