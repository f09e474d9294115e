/*
 * Routes a named call from the page to its native body through one fixed table. Each entry holds a
 * name, a sync or async mode, the keys of its string arguments in order, and the body. dispatch_in
 * finds the entry, takes the arguments by key, runs the body and passes its Answer to the call's
 * reply as resolve or reject. Sync entries run on the calling thread; async ones go to
 * runtime::spawn inside run_guarded. An unknown name returns false, while a found one returns true
 * whatever becomes of its arguments.
 */
#include "lib/dispatch.h"

#include "auth/account.h"
#include "auth/api_key.h"
#include "auth/local.h"
#include "auth/login.h"
#include "auth/models.h"
#include "base/runtime.h"
#include "codex/model.h"
#include "codex/setup.h"
#include "selftest/selftest.h"
#include "update/update.h"

namespace tamri {
namespace {

// The native command contract. A command appears here once its body exists.
const std::vector<CommandEntry>& table() {
  // Built once, on the first call. take_args fills one value per key before any body runs, so a
  // body reading a[0] to a[n-1] gets exactly the n keys listed in its entry, in that order.
  static const std::vector<CommandEntry> t = {
      // clang-format off
      {"login", Mode::async, {"username", "password"}, body([](const Args& a) { return auth::login_command(a[0], a[1]); })},
      {"register", Mode::async, {"username", "email", "password", "verificationCode"}, body([](const Args& a) { return auth::register_command(a[0], a[1], a[2], a[3]); })},
      {"send_verification_code", Mode::async, {"email"}, body([](const Args& a) { return auth::send_verification_code_command(a[0]); })},
      {"send_password_reset_email", Mode::async, {"email"}, body([](const Args& a) { return auth::send_password_reset_email_command(a[0]); })},
      {"reset_password", Mode::async, {"email", "token"}, body([](const Args& a) { return auth::reset_password_command(a[0], a[1]); })},
      {"logout", Mode::sync, {}, body([](const Args&) { return auth::logout_command(); })},
      {"stored_user", Mode::sync, {}, body([](const Args&) { return auth::stored_user_command(); })},
      {"validate_session", Mode::async, {}, body([](const Args&) { return auth::validate_session_command(); })},
      {"get_subscription", Mode::async, {}, body([](const Args&) { return auth::get_subscription_command(); })},
      {"get_api_key", Mode::async, {}, body([](const Args&) { return auth::get_api_key_command(); })},
      {"list_models", Mode::async, {}, body([](const Args&) { return auth::list_models_command(); })},
      {"redeem", Mode::async, {"code"}, body([](const Args& a) { return auth::redeem_command(a[0]); })},
      {"change_password", Mode::async, {"oldPassword", "newPassword"}, body([](const Args& a) { return auth::change_password_command(a[0], a[1]); })},
      {"resolve_username", Mode::sync, {"email"}, body([](const Args& a) { return auth::resolve_username_command(a[0]); })},
      {"detect_config_state", Mode::sync, {}, body([](const Args&) { return codex::respond_config_state(codex::detect_config_state()); })},
      {"configure", Mode::async, {}, body([](const Args&) { return codex::respond_config_state(codex::configure()); })},
      {"restore", Mode::sync, {}, body([](const Args&) { return codex::respond_config_state(codex::restore()); })},
      {"self_test", Mode::async, {}, body([](const Args&) { return selftest::self_test_command(); })},
      {"fix_all", Mode::async, {}, body([](const Args&) { return selftest::fix_all_command(); })},
      {"get_model", Mode::sync, {}, body([](const Args&) { return codex::get_model_command(); })},
      {"set_model", Mode::sync, {"model"}, body([](const Args& a) { return codex::set_model(a[0]); })},
      {"check_update", Mode::async, {}, body([](const Args&) { return update::check_update_command(); })},
      // clang-format on
  };
  return t;
}

// These bounds match the shortest and longest names in the table: "login" has 5 characters and
// "send_password_reset_email" has 25. Any table handed to dispatch_in is searched with the same
// bounds, so a name outside 5 to 25 characters is never found there.
constexpr std::size_t shortest_name = 5;
constexpr std::size_t longest_name = 25;

// A linear scan; if a name appears twice, the first entry wins.
const CommandEntry* find(std::span<const CommandEntry> table, std::string_view name) {
  if (name.size() < shortest_name || name.size() > longest_name) return nullptr;
  for (const auto& entry : table)
    if (entry.name == name) return &entry;
  return nullptr;
}

// Takes the arguments in table order; the first bad one rejects the call.
bool take_args(const CommandEntry& entry, const CommandCall& call, Args& out) {
  out.reserve(entry.keys.size());
  for (auto key : entry.keys) {
    auto value = take_string_arg(call, key);
    // Stops at the first key that yields no value and leaves out partly filled; each caller drops
    // it and runs no body.
    if (!value) return false;
    out.push_back(std::move(*value));
  }
  return true;
}

void answer(const Reply& reply, Answer result) {
  if (result.ok)
    reply.resolve(std::move(result.json));
  else
    reply.reject(std::move(result.json));
}

}  // namespace

std::span<const CommandEntry> command_table() { return table(); }

bool dispatch_command(CommandCall call) { return dispatch_in(table(), std::move(call)); }

bool dispatch_in(std::span<const CommandEntry> table, CommandCall call) {
  const CommandEntry* entry = find(table, call.name);
  if (!entry) return false;

  // Runs on the caller's thread and returns true even when the arguments are rejected.
  if (entry->mode == Mode::sync) {
    Args args;
    if (take_args(*entry, call, args)) answer(call.reply, entry->body(args));
    return true;
  }

  // Only a copy of the body, the name and the reply are captured, so whatever arguments came with
  // the call are dropped.
  if (entry->keys.empty()) {
    // Whatever the page sent is ignored; only the reply handle goes along.
    runtime::spawn([body = entry->body, name = std::move(call.name), reply = std::move(call.reply)] {
      run_guarded(reply, name, [&] { answer(reply, body({})); });
    });
  } else {
    // The task keeps a pointer into the table and owns the moved call. The table must outlive the
    // task; the static one behind dispatch_command lasts until the program ends.
    runtime::spawn([entry, call = std::move(call)] {
      run_guarded(call.reply, call.name, [&] {
        Args args;
        if (take_args(*entry, call, args)) answer(call.reply, entry->body(args));
      });
    });
  }
  return true;
}

}  // namespace tamri
