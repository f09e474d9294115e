#include "dispatch.h"

#include "runtime.h"

namespace tamri {
namespace {

// The native command contract. A command appears here once its body exists.
const std::vector<CommandSpec>& table() {
  static const std::vector<CommandSpec> t = {
      // clang-format off
      // clang-format on
  };
  return t;
}

constexpr std::size_t kShortestName = 5;
constexpr std::size_t kLongestName = 25;

const CommandSpec* find(std::span<const CommandSpec> table, std::string_view name) {
  if (name.size() < kShortestName || name.size() > kLongestName) return nullptr;
  for (const auto& spec : table)
    if (spec.name == name) return &spec;
  return nullptr;
}

// Takes the arguments in table order; the first bad one rejects the call.
bool take_args(const CommandSpec& spec, const CommandCall& call, Args& out) {
  out.reserve(spec.keys.size());
  for (auto key : spec.keys) {
    auto value = take_string_arg(call, key);
    if (!value) return false;
    out.push_back(std::move(*value));
  }
  return true;
}

void answer(const Reply& reply, CommandResult result) {
  if (result.ok)
    reply.resolve(std::move(result.json));
  else
    reply.reject(std::move(result.json));
}

}  // namespace

std::span<const CommandSpec> command_table() { return table(); }

bool dispatch_command(CommandCall call) { return dispatch_in(table(), std::move(call)); }

bool dispatch_in(std::span<const CommandSpec> table, CommandCall call) {
  const CommandSpec* spec = find(table, call.name);
  if (!spec) return false;

  if (spec->mode == Mode::sync) {
    Args args;
    if (take_args(*spec, call, args)) answer(call.reply, spec->body(args));
    return true;
  }

  if (spec->keys.empty()) {
    // Whatever the page sent is ignored; only the reply handle goes along.
    runtime::spawn([body = spec->body, reply = std::move(call.reply)] { answer(reply, body({})); });
  } else {
    runtime::spawn([spec, call = std::move(call)] {
      Args args;
      if (take_args(*spec, call, args)) answer(call.reply, spec->body(args));
    });
  }
  return true;
}

}  // namespace tamri
