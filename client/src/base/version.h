#pragma once
// The client's version: the update check and the application's identity
// both read this one constant.
#include <string_view>

namespace tamri {

inline constexpr std::string_view app_version = "0.0.3";

}  // namespace tamri
