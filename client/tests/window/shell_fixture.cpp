// The real shell with a test handler, for the real-window tests. It prints
// one line per event on stdout (CALL, REPORT, OPEN, REFUSED, TITLE, ...);
// the scripts read those lines.
//
//   shell_fixture bridge    the fixture page runs its calls, then waits
//   shell_fixture foreign   then a remote page and a file: page are loaded
#include <gio/gio.h>
#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "base/error.h"
#include "base/json.h"
#include "base/runtime.h"
#include "lib/app_context.h"
#include "shell/shell_testing.h"

namespace {

const std::string invoke_key(64, 'a');
bool g_foreign = false;
std::string g_remote_url, g_file_url;
pthread_t g_main_thread;
WebKitWebView* g_view = nullptr;
std::mutex g_out;

void emit(const std::string& tag, const std::string& text) {
  std::lock_guard lock(g_out);
  std::printf("%s %s\n", tag.c_str(), text.c_str());
  std::fflush(stdout);
}

bool on_main_thread() { return pthread_equal(pthread_self(), g_main_thread); }

// The page reports what a script of it can reach: the bridge, the channel,
// and every global that a fresh frame of its own lacks (the page itself adds
// none), where an answer path from us would show.
std::string foreign_page() {
  return R"(<!doctype html><html><head><title>foreign</title><script>
(function () {
var frame = document.createElement('iframe');
document.documentElement.appendChild(frame);
var fresh = Object.getOwnPropertyNames(frame.contentWindow);
frame.remove();
var added = Object.getOwnPropertyNames(window).filter(function (n) { return fresh.indexOf(n) < 0; });
var channel = !!(window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.tamri);
var r = {bridge: typeof window.__TAMRI__, added: added, channel: channel};
if (channel) {
  var post = function (m) { window.webkit.messageHandlers.tamri.postMessage(JSON.stringify(m)); };
  post({key: ")" +
         invoke_key + R"(", cmd: 'fx_foreign', args: {}});
  post({key: ")" +
         invoke_key + R"(", cmd: 'plugin:opener|open_url', args: {url: 'https://foreign.example/'}});
}
document.title = 'foreign-done ' + location.protocol + ' ' + JSON.stringify(r);
})();
</script></head><body>foreign</body></html>)";
}

// A one-page HTTP server on loopback. Each connection gets its own thread:
// WebKit opens spare connections that send nothing, and a blocking read on
// the main loop would freeze the window until they time out.
gboolean on_http(GThreadedSocketService*, GSocketConnection* conn, GObject*, gpointer) {
  GInputStream* in = g_io_stream_get_input_stream(G_IO_STREAM(conn));
  char buf[4096];
  g_input_stream_read(in, buf, sizeof buf, nullptr, nullptr);
  std::string body = foreign_page();
  std::string resp =
      "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " + std::to_string(body.size()) +
      "\r\nConnection: close\r\n\r\n" + body;
  GOutputStream* out = g_io_stream_get_output_stream(G_IO_STREAM(conn));
  g_output_stream_write_all(out, resp.data(), resp.size(), nullptr, nullptr, nullptr);
  g_io_stream_close(G_IO_STREAM(conn), nullptr, nullptr);
  return TRUE;
}

void start_foreign_sources() {
  GSocketService* service = g_threaded_socket_service_new(8);
  GError* error = nullptr;
  guint16 port = g_socket_listener_add_any_inet_port(G_SOCKET_LISTENER(service), nullptr, &error);
  if (!port) {
    emit("FAIL", std::string("cannot listen: ") + error->message);
    std::exit(1);
  }
  g_signal_connect(service, "run", G_CALLBACK(on_http), nullptr);
  g_socket_service_start(service);
  g_remote_url = "http://127.0.0.1:" + std::to_string(port) + "/foreign.html";

  // In the run's own temporary folder (TMPDIR), under a fresh name.
  gchar* dir = g_dir_make_tmp("tamri-fixture-XXXXXX", &error);
  if (!dir) {
    emit("FAIL", std::string("cannot make a temporary folder: ") + error->message);
    std::exit(1);
  }
  std::string path = std::string(dir) + "/foreign.html";
  g_free(dir);
  std::ofstream(path) << foreign_page();
  g_file_url = "file://" + path;
}

void load_later(std::string uri) {
  g_idle_add(
      [](gpointer p) -> gboolean {
        std::unique_ptr<std::string> u(static_cast<std::string*>(p));
        if (g_view) webkit_web_view_load_uri(g_view, u->c_str());
        return G_SOURCE_REMOVE;
      },
      new std::string(std::move(uri)));
}

void on_title(WebKitWebView* view, GParamSpec*, gpointer) {
  const char* title = webkit_web_view_get_title(view);
  std::string t = title ? title : "";
  emit("TITLE", t);
  if (!g_foreign || t.rfind("foreign-done ", 0) != 0) return;
  if (t.rfind("foreign-done http:", 0) == 0)
    load_later(g_file_url);
  else
    emit("FIXTURE", "foreign pages done");
}

bool handler(tamri::CommandCall call) {
  emit("CALL", call.name);
  const auto& name = call.name;
  if (name == "fx_sync") {
    std::string text = call.args.value("text", "");
    call.reply.resolve(nlohmann::json{{"echo", text}, {"main_thread", on_main_thread()}}.dump());
    return true;
  }
  if (name == "fx_async") {
    tamri::runtime::spawn([reply = std::move(call.reply)] {
      reply.resolve(nlohmann::json{{"main_thread", on_main_thread()}, {"worker", true}}.dump());
    });
    return true;
  }
  if (name == "fx_error") {
    call.reply.reject(tamri::to_json_text(tamri::api_error_to_value({"fixture_code", "出错了 fixture"})));
    return true;
  }
  if (name == "fx_drop") {
    // Taken, then dropped on a worker without an answer.
    tamri::runtime::spawn([reply = std::move(call.reply)] { (void)reply; });
    return true;
  }
  if (name == "fx_report") {
    emit("REPORT", call.args.value("result", ""));
    call.reply.resolve("null");
    if (g_foreign) load_later(g_remote_url);
    return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  g_main_thread = pthread_self();
  std::string mode = argc > 1 ? argv[1] : "bridge";
  g_foreign = mode == "foreign";
  if (g_foreign) start_foreign_sources();

  tamri::AppContext ctx = tamri::build_app_context(tamri::shell::embedded_assets());
  tamri::shell::TestHooks hooks;
  hooks.invoke_key = invoke_key;
  hooks.open_url = [](const std::string& url) -> std::optional<std::string> {
    emit("OPEN", url);
    return std::nullopt;
  };
  hooks.on_refused = [](std::string_view reason) { emit("REFUSED", std::string(reason)); };
  hooks.on_web_view = [](void* v) {
    g_view = WEBKIT_WEB_VIEW(v);
    webkit_settings_set_enable_write_console_messages_to_stdout(webkit_web_view_get_settings(g_view), TRUE);
    g_signal_connect(g_view, "notify::title", G_CALLBACK(on_title), nullptr);
  };
  auto builder = tamri::shell::Builder::defaults();
  builder.plugin(tamri::shell::opener()).invoke_handler(handler);
  auto ran = tamri::shell::run_with_hooks(std::move(builder), std::move(ctx), std::move(hooks));
  if (!ran) {
    emit("FAIL", ran.error());
    return 1;
  }
  emit("EXIT", "0");
  return 0;
}
