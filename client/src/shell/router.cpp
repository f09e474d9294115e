#include "shell/router.h"

#include <utility>

namespace tamri::shell {

Result<BridgeMessage, std::string> accept_message(std::optional<std::string_view> page_uri, std::string_view invoke_key,
                                                  std::string_view text) {
  if (!page_uri || !is_app_uri(*page_uri)) return Err{std::string("not sent from the application's own page")};
  auto message = parse_bridge_message(text);
  if (!message) return message;
  if (!keys_equal(invoke_key, message->key)) return Err{std::string("wrong invoke key")};
  return message;
}

void route_call(const Routes& routes, BridgeMessage message, Reply reply) {
  if (parse_plugin_name(message.cmd)) {
    auto done = call_plugin(routes.plugins, message.cmd, message.args);
    if (done)
      reply.resolve("null");
    else
      reject_plain(reply, done.error());
    return;
  }
  std::string name = message.cmd;
  // Never let an exception unwind through GTK's C frames; a throw is
  // answered by the guard, so it leaves `taken` as it is.
  bool taken = true;
  run_guarded(reply, name, [&] {
    taken = routes.handler && routes.handler(CommandCall{std::move(message.cmd), std::move(message.args), reply});
  });
  if (!taken) reject_plain(reply, "command " + name + " not found");
}

}  // namespace tamri::shell
