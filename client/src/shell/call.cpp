/*
 * Gives each page call a shared answer state: every Reply copy points at one State, whose atomic
 * flag lets only the first resolve or reject reach the sink and makes later ones return false.
 * When the last copy is destroyed unanswered, the State's destructor rejects the call itself.
 */
#include "shell/call.h"

namespace tamri {

struct Reply::State {
  Sink sink;
  std::atomic<bool> answered{false};

  bool answer(bool ok, std::string text) {
    if (answered.exchange(true)) return false;
    sink(ok, std::move(text));
    return true;
  }

  ~State() {
    if (!answered.load()) answer(false, to_json_text(nlohmann::json("command ended without an answer")));
  }
};

Reply::Reply(Sink sink) : state_(std::make_shared<State>()) { state_->sink = std::move(sink); }

// A default-constructed Reply has no state, so both calls return false and nothing is sent.
bool Reply::resolve(std::string json_text) const { return state_ && state_->answer(true, std::move(json_text)); }

bool Reply::reject(std::string json_text) const { return state_ && state_->answer(false, std::move(json_text)); }

void reject_plain(const Reply& reply, std::string_view text) {
  reply.reject(to_json_text(nlohmann::json(std::string(text))));
}

std::string command_failed_message(std::string_view command, std::string_view what) {
  return "command " + std::string(command) + " failed: " + std::string(what);
}

std::string missing_arg_message(std::string_view command, std::string_view key) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: command " +
         std::string(command) + " missing required key " + std::string(key) + " or it is not a string";
}

// On nullopt the call has already been rejected, so the caller only needs to return.
std::optional<std::string> take_string_arg(const CommandCall& call, std::string_view key) {
  if (call.args.is_object()) {
    auto it = call.args.find(std::string(key));
    if (it != call.args.end() && it->is_string()) return it->get<std::string>();
  }
  reject_plain(call.reply, missing_arg_message(call.name, key));
  return std::nullopt;
}

}  // namespace tamri
