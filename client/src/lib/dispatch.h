#pragma once
// The program's one command handler: routes the page's command names.
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "base/result.h"
#include "shell/call.h"

namespace tamri {

enum class Mode { sync, async };

using Args = std::vector<std::string>;

// What the page is told: success or rejection, both as JSON text.
struct Answer {
  bool ok = true;
  std::string json;
};

// The answer's text for each kind of value a command body gives.
inline std::string answer_text(const nlohmann::json& v) { return to_json_text(v); }
inline std::string answer_text(const nlohmann::ordered_json& v) { return to_json_text(v); }
inline std::string answer_text(Unit) { return "null"; }
inline std::string answer_text(JsonText t) { return std::move(t.text); }

// The one place a body's result becomes its answer or its rejection.
template <class T>
Answer answer_of(Result<T> result) {
  if (!result) return {false, to_json_text(api_error_to_value(std::move(result).error()))};
  return {true, answer_text(std::move(result).value())};
}

using CommandBody = std::function<Answer(const Args& args)>;

// A table entry's body: any callable from the arguments to a Result.
template <class F>
CommandBody body(F f) {
  return [f](const Args& args) { return answer_of(f(args)); };
}

// A new command is one line of the table in dispatch.cpp:
// - its name is 5 to 25 bytes, unique, matched byte for byte;
// - sync bodies run on the window's thread: only quick local work, never the
//   network or a wait; everything else is async and runs on the worker pool;
// - the body returns Result<T>, T one of the answer_text overloads above, and
//   never throws: every failure is an ApiError, which the page gets as the
//   rejection;
// - the page calls it through web/src/commands.js, with the same argument
//   keys in the same order (page_contract_test fails when the two differ);
//   dispatch_test's contract table and the browser journeys' fake handlers
//   (web/browser/*.mjs) name it too.
struct CommandEntry {
  std::string_view name;
  Mode mode;
  std::vector<std::string_view> keys;  // taken from the call in this order
  CommandBody body;
};

// True when the call was taken (answered, or spawned to answer later);
// false when the name is not one of ours, and the call is dropped.
bool dispatch_command(CommandCall call);

// The table, for tests.
std::span<const CommandEntry> command_table();

// Dispatching against another table: the same rules, for tests.
bool dispatch_in(std::span<const CommandEntry> table, CommandCall call);

}  // namespace tamri
