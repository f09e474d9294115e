/*
 * Parses outside JSON through nlohmann's callback, refusing containers nested past max_json_depth,
 * and writes values back as compact text.
 */
#include "base/json.h"

#include <exception>

namespace tamri {
namespace {

struct TooDeep : std::exception {};

}  // namespace

std::optional<nlohmann::json> parse_json(std::string_view text, const JsonWatch& watch) {
  using event = nlohmann::json::parse_event_t;
  // The depth given with a start event is that of the new container's parent.
  auto bounded = [&watch](int depth, event e, nlohmann::json& parsed) {
    // The throw stops the parse before the deep subtree is built. The catch below turns it, a
    // syntax error or a throw from `watch` into nothing.
    if ((e == event::object_start || e == event::array_start) && depth >= max_json_depth) throw TooDeep();
    return watch ? watch(depth, e, parsed) : true;
  };
  try {
    nlohmann::json v = nlohmann::json::parse(text, bounded, /*allow_exceptions=*/true);
    if (v.is_discarded()) return std::nullopt;
    return v;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::string to_json_text(const nlohmann::ordered_json& v) {
  return v.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string to_json_text(const nlohmann::json& v) {
  return v.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace tamri
