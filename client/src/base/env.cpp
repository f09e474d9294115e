/*
 * Environment values are read through getenv and kept only when valid UTF-8.
 */
#include "base/env.h"

#include <cstdlib>

#include "base/text.h"

namespace tamri::env {

std::optional<std::string> utf8_value(const char* name) {
  const char* v = std::getenv(name);
  if (!v) return std::nullopt;
  std::string s(v);
  if (!text::valid_utf8(s)) return std::nullopt;
  return s;
}

// Unset or invalid values never equal "1", and neither do "01" or " 1".
bool switch_on(const char* name) { return utf8_value(name) == "1"; }

}  // namespace tamri::env
