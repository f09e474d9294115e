#pragma once
// Routing of the page's messages, without GTK: where a message may come
// from, its key, and which side answers it.
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "shell/bridge.h"
#include "shell/call.h"
#include "shell/plugins.h"

namespace tamri::shell {

// Takes the call over; false when the name is not one it handles.
using InvokeHandler = bool (*)(CommandCall);

// A message is taken only from our own page and with the invoke key; the
// error is the reason it was refused (never the key). `page_uri` is the
// view's current address, nullopt when it has none.
Result<BridgeMessage, std::string> accept_message(std::optional<std::string_view> page_uri, std::string_view invoke_key,
                                                  std::string_view text);

struct Routes {
  InvokeHandler handler = nullptr;
  PluginEnv plugins;
};

// Plug-in names go to the shell's plug-ins, everything else to the handler;
// a name nobody takes, or a handler that throws, is a plain rejection.
void route_call(const Routes& routes, BridgeMessage message, Reply reply);

}  // namespace tamri::shell
