// The product's page, shell and commands (as tamri-e2e runs them, against the
// gateway of TAMRI_E2E_GATEWAY_ORIGIN) with a way to read the page's layout:
// each line on stdin is a base64-encoded script, evaluated in the page; its
// value comes back on stdout as "EVAL <JSON text>", or "EVAL-ERROR <text>".
#include <webkit2/webkit2.h>

#include <cstdio>
#include <string>

#include "lib/app_context.h"
#include "lib/dispatch.h"
#include "shell/shell_testing.h"

namespace {

// Far above any script the tests send.
constexpr gsize max_line_bytes = 1024 * 1024;

WebKitWebView* g_view = nullptr;

void emit(const char* tag, const std::string& text) {
  std::printf("%s %s\n", tag, text.c_str());
  std::fflush(stdout);
}

void on_evaluated(GObject* view, GAsyncResult* result, gpointer) {
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
  if (!value) {
    emit("EVAL-ERROR", error ? error->message : "no value");
    if (error) g_error_free(error);
    return;
  }
  char* json = jsc_value_to_json(value, 0);
  emit("EVAL", json ? json : "undefined");
  g_free(json);
  g_object_unref(value);
}

gboolean on_stdin(GIOChannel* in, GIOCondition cond, gpointer) {
  if (!(cond & G_IO_IN)) return G_SOURCE_REMOVE;
  gchar* line = nullptr;
  gsize length = 0;
  GIOStatus status = g_io_channel_read_line(in, &line, &length, nullptr, nullptr);
  if (status == G_IO_STATUS_EOF || status == G_IO_STATUS_ERROR) {
    g_free(line);
    return G_SOURCE_REMOVE;
  }
  std::string encoded = line ? std::string(line, length) : "";
  g_free(line);
  while (!encoded.empty() && (encoded.back() == '\n' || encoded.back() == '\r')) encoded.pop_back();
  if (encoded.empty()) return G_SOURCE_CONTINUE;
  if (encoded.size() > max_line_bytes || !g_view) {
    emit("EVAL-ERROR", g_view ? "script too long" : "no web view yet");
    return G_SOURCE_CONTINUE;
  }
  gsize n = 0;
  guchar* script = g_base64_decode(encoded.c_str(), &n);
  webkit_web_view_evaluate_javascript(g_view, reinterpret_cast<const char*>(script), static_cast<gssize>(n), nullptr,
                                      nullptr, nullptr, on_evaluated, nullptr);
  g_free(script);
  return G_SOURCE_CONTINUE;
}

}  // namespace

int main() {
  tamri::AppContext ctx = tamri::build_app_context(tamri::shell::embedded_assets());
  tamri::shell::TestHooks hooks;
  hooks.on_web_view = [](void* v) {
    g_view = WEBKIT_WEB_VIEW(v);
    GIOChannel* in = g_io_channel_unix_new(0);
    g_io_add_watch(in, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), on_stdin, nullptr);
    g_io_channel_unref(in);
  };
  auto builder = tamri::shell::Builder::defaults();
  builder.plugin(tamri::shell::opener());
  builder.invoke_handler([](tamri::CommandCall call) { return tamri::dispatch_command(std::move(call)); });
  auto ran = tamri::shell::run_with_hooks(std::move(builder), std::move(ctx), std::move(hooks));
  if (!ran) {
    emit("FAIL", ran.error());
    return 1;
  }
  return 0;
}
