// The client as the product builds it (context, shell, opener, dispatcher),
// with the measuring hooks around its one command handler. In full mode the
// gateway is a local fake whose mail request answers after 2 s, for the
// concurrency figure.
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdio>
#include <memory>

#include "bench_probe.h"
#include "fake_gateway/fake_gateway.h"
#include "lib/app_context.h"
#include "lib/dispatch.h"
#include "lib/settings.h"
#include "shell/assets.h"
#include "shell/shell.h"
#include "shell/shell_testing.h"

namespace {

bool handle(tamri::CommandCall call) {
  bench::note_message(call.name);
  return tamri::dispatch_command(std::move(call));
}

}  // namespace

int main(int argc, char** argv) {
  bench::start(argc, argv, "client");
  std::unique_ptr<tamri::fake::FakeGateway> gateway;
  if (bench::full_mode()) {
    gateway = std::make_unique<tamri::fake::FakeGateway>();
    tamri::fake::Answer slow = tamri::fake::Answer::ok(nullptr);
    slow.delay = std::chrono::seconds(2);
    gateway->script("GET", "/api/verification", slow);
    tamri::settings::override_api_base_url_for_testing(gateway->base_url());
    tamri::settings::override_download_base_url_for_testing(gateway->base_url() + "/download");
  }

  auto builder = tamri::shell::Builder::defaults();
  builder.plugin(tamri::shell::opener());
  builder.invoke_handler(handle);
  tamri::shell::TestHooks hooks;
  hooks.on_web_view = [](void* view) { bench::attach(WEBKIT_WEB_VIEW(view), /*concurrent=*/true); };
  auto ran = tamri::shell::run_with_hooks(std::move(builder), tamri::build_app_context(tamri::shell::embedded_assets()),
                                          std::move(hooks));
  if (!ran) {
    std::fprintf(stderr, "%s\n", ran.error().c_str());
    return 1;
  }
  return 0;
}
