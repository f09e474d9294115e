// The client as the product builds it (context, shell, opener, dispatcher),
// with the round-trip hooks around its one command handler. Its gateway is a
// local fake whose mail request answers after 2 s, for the trip with 50
// calls waiting.
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdio>

#include "base/settings.h"
#include "bench_probe.h"
#include "fake_gateway/fake_gateway.h"
#include "lib/app_context.h"
#include "lib/dispatch.h"
#include "shell/assets.h"
#include "shell/call.h"
#include "shell/shell.h"
#include "shell/shell_testing.h"

namespace {

bool handle(tamri::CommandCall call) {
  bench::note_message(call.name);
  return tamri::dispatch_command(std::move(call));
}

}  // namespace

int main() {
  bench::start("client");
  tamri::fake::FakeGateway gateway;
  tamri::fake::Answer slow = tamri::fake::Answer::ok(nullptr);
  slow.delay = std::chrono::seconds(2);
  gateway.script("GET", "/api/verification", slow);
  tamri::settings::override_api_base_url_for_testing(gateway.base_url());
  tamri::settings::override_download_base_url_for_testing(gateway.base_url() + "/download");

  auto builder = tamri::shell::Builder::defaults();
  builder.plugin(tamri::shell::opener());
  builder.invoke_handler(handle);
  tamri::shell::TestHooks hooks;
  hooks.on_web_view = [](void* view) {
    bench::attach(WEBKIT_WEB_VIEW(view), /*concurrent=*/true, tamri::missing_arg_message("redeem", "code"));
  };
  auto ran = tamri::shell::run_with_hooks(std::move(builder), tamri::build_app_context(tamri::shell::embedded_assets()),
                                          std::move(hooks));
  if (!ran) {
    std::fprintf(stderr, "%s\n", ran.error().c_str());
    return 1;
  }
  return 0;
}
