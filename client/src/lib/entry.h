#pragma once
// Program entry: the shell with the opener and the one command handler,
// run with the application context built on its own 8 MiB thread.
#include "lib/app_context.h"

namespace tamri {

// Returns once the window has closed; any start-up fault aborts the process.
void run();

namespace entry_detail {

using ContextBuilder = AppContext (*)(const shell::AssetSet&);

// `run` with the context builder passed in; only `run` and the start-up
// fixture call it.
void run_with(ContextBuilder build, const shell::AssetSet& assets);

}  // namespace entry_detail
}  // namespace tamri
