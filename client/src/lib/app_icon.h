#pragma once
// The window icon compiled in, already decoded; app_icon.cpp is generated
// from icons/32x32.png at build time.
#include "shell/context.h"

namespace tamri {

WindowIcon default_window_icon();

}  // namespace tamri
