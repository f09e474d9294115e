#include "shell/page_settings.h"

#include "base/json.h"

namespace tamri::shell {

std::string page_settings_script(std::string_view settings_json) {
  auto parsed = parse_json(settings_json);
  if (!parsed || !parsed->is_object()) return {};
  // Flat text values only: Object.freeze would leave anything nested writable.
  for (const auto& value : *parsed)
    if (!value.is_string()) return {};
  // The object travels as one string literal parsed in the page, so no value
  // can end the literal or name a prototype.
  std::string literal = to_json_text(nlohmann::json(to_json_text(*parsed)));
  return R"JS((function () {
  'use strict';
  var name = '__TAMRI_RUNTIME_SETTINGS__';
  if (Object.prototype.hasOwnProperty.call(window, name)) return;
  Object.defineProperty(window, name, {
    value: Object.freeze(JSON.parse()JS" +
         literal + R"JS()), writable: false, configurable: false, enumerable: false
  });
})();
)JS";
}

}  // namespace tamri::shell
