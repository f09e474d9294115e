#pragma once
// Reading the process environment: only values that are valid UTF-8 count.
#include <optional>
#include <string>

namespace tamri::env {

// The variable's value when it is set and valid UTF-8 (empty counts).
std::optional<std::string> utf8_value(const char* name);

// A test switch counts only when set, valid UTF-8 and exactly "1".
bool switch_on(const char* name);

}  // namespace tamri::env
