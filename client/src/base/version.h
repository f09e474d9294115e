#pragma once
// The client's version: the update check and the application's identity
// both read this one constant. It comes from the project's version in the
// top CMakeLists.txt; web/package.json repeats it and a test compares them.
#include <string_view>

#ifndef TAMRI_VERSION
#error "TAMRI_VERSION is set by the build (project(tamri VERSION ...))"
#endif

namespace tamri {

inline constexpr std::string_view app_version = TAMRI_VERSION;

}  // namespace tamri
