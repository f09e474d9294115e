#pragma once
// The program's one command handler: routes the page's command names.
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shell/call.h"

namespace tamri {

enum class Mode { sync, async };

using Args = std::vector<std::string>;
using CommandBody = CommandResult (*)(const Args& args);

struct CommandSpec {
  std::string_view name;
  Mode mode;
  std::vector<std::string_view> keys;  // taken from the call in this order
  CommandBody body;
};

// True when the call was taken (answered, or spawned to answer later);
// false when the name is not one of ours, and the call is dropped.
bool dispatch_command(CommandCall call);

// The table, for tests.
std::span<const CommandSpec> command_table();

// Dispatching against another table: the same rules, for tests.
bool dispatch_in(std::span<const CommandSpec> table, CommandCall call);

}  // namespace tamri
