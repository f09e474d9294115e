#pragma once
// One command call from the page and the handle that answers it.
#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"

namespace tamri {

// Answers a call exactly once, from any thread. The sink decides how the
// answer travels back to the page; it is called at most once. A handle whose
// last copy goes away unanswered rejects the call, so no promise hangs.
class Reply {
 public:
  using Sink = std::function<void(bool ok, std::string json_text)>;

  Reply() = default;
  explicit Reply(Sink sink);

  // Both return false when the call was answered already.
  bool resolve(std::string json_text) const;
  bool reject(std::string json_text) const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

struct CommandCall {
  std::string name;
  nlohmann::json args = nlohmann::json::object();
  Reply reply;
};

// The shell's own rejections: a plain JSON string.
void reject_plain(const Reply& reply, std::string_view text);

// The rejection text of a command whose handler threw, wherever it ran.
std::string command_failed_message(std::string_view command, std::string_view what);

// Runs a command's handler; whatever it throws rejects the call with that
// text, on the main thread and on a worker alike.
template <class Run>
void run_guarded(const Reply& reply, std::string_view command, Run run) {
  try {
    run();
  } catch (const std::exception& e) {
    reject_plain(reply, command_failed_message(command, e.what()));
  } catch (...) {
    reject_plain(reply, command_failed_message(command, "unknown exception"));
  }
}

// The shell's argument extraction: a JSON string gives its text; a missing
// key or any other type rejects the call with a plain string naming both.
std::optional<std::string> take_string_arg(const CommandCall& call, std::string_view key);
std::string missing_arg_message(std::string_view command, std::string_view key);

}  // namespace tamri
