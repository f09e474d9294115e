#pragma once
// Our web-view shell: one GTK window with a WebKit view that shows the
// embedded page and carries the page's command calls to a handler.
#include <string>
#include <vector>

#include "base/result.h"
#include "shell/call.h"
#include "shell/context.h"
#include "shell/router.h"

namespace tamri::shell {

struct Plugin {
  std::string name;
};

// The link opener: "plugin:opener|open_url" within the permission set's scope.
Plugin opener();

struct TestHooks;

class Builder {
 public:
  // A fresh random invoke key, no plugins, a handler that handles nothing.
  static Builder defaults();

  Builder& plugin(Plugin p);
  Builder& invoke_handler(InvokeHandler handler);

  // Creates the window from the context and runs the event loop on the
  // calling thread until the window closes. An error text when the shell
  // cannot be built or run.
  Result<Unit, std::string> run(AppContext ctx);

 private:
  friend Result<Unit, std::string> run_with_hooks(Builder builder, AppContext ctx, TestHooks hooks);

  std::vector<Plugin> plugins_;
  InvokeHandler handler_ = nullptr;
  Result<std::string, std::string> key_ = Err{std::string("no invoke key")};
};

}  // namespace tamri::shell
