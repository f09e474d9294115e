// The smallest GTK + WebKitGTK window that shows the same page: the embedded
// index.html and bundle served from memory through a custom scheme, the
// client's own bridge script, and one script message handler that answers
// every call with null the way the client answers: through the message's
// reply, from an idle callback on the main thread. The client's figures are
// measured against it.
//
// Built three ways: `baseline` (the page Brotli-compressed, as the client
// carries it, decompressed per request), `baseline_plain` (BENCH_PLAIN_PAGE:
// the same files as plain bytes) and `baseline_probe` (BENCH_PROBE: with the
// round-trip hooks the client probe shares, bench_probe.h). The first two
// hold no measuring code; they are timed from outside.
#include <webkit2/webkit2.h>

#include <cstring>
#include <string>

#ifdef BENCH_PROBE
#include "bench_probe.h"
#endif
#ifdef BENCH_PLAIN_PAGE
#include "plain_page.h"
#else
#include "shell/assets.h"
#endif
#include "shell/bridge.h"

namespace {

constexpr const char* app_scheme = "tamri";

void not_found(WebKitURISchemeRequest* request) {
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

void respond(WebKitURISchemeRequest* request, GInputStream* stream, gint64 size, const char* type) {
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
  webkit_uri_scheme_response_set_content_type(response, type);
  webkit_uri_scheme_response_set_status(response, 200, nullptr);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

#ifdef BENCH_PLAIN_PAGE
// The page asks only for files that exist; anything else gets the host document.
void on_scheme_request(WebKitURISchemeRequest* request, gpointer) {
  std::string_view path = webkit_uri_scheme_request_get_path(request);
  const bench::PlainFile* file = nullptr;
  for (const auto& f : bench::plain_page()) {
    if (f.key == path) file = &f;
    if (!file && f.key == "/index.html" && path != f.key) file = &f;
  }
  if (!file) return not_found(request);
  std::string type(file->content_type);
  respond(request, g_memory_input_stream_new_from_data(file->data, static_cast<gssize>(file->size), nullptr),
          static_cast<gint64>(file->size), type.c_str());
}
#else
void on_scheme_request(WebKitURISchemeRequest* request, gpointer) {
  auto served = tamri::shell::serve_asset(tamri::shell::embedded_assets(), webkit_uri_scheme_request_get_path(request));
  if (!served) return not_found(request);
  auto* bytes = new std::string(std::move(served->bytes));
  GInputStream* stream =
      g_memory_input_stream_new_from_data(bytes->data(), static_cast<gssize>(bytes->size()), [](gpointer) {});
  g_object_set_data_full(G_OBJECT(stream), "bytes", bytes, [](gpointer p) { delete static_cast<std::string*>(p); });
  respond(request, stream, static_cast<gint64>(bytes->size()), served->content_type.c_str());
}
#endif

// One call's reply, held until the idle callback answers it.
struct Pending {
  WebKitScriptMessageReply* reply;
  JSCContext* context;
};

gboolean answer(gpointer data) {
  auto* p = static_cast<Pending*>(data);
  JSCValue* value = jsc_value_new_string(p->context, "[true,null]");
  webkit_script_message_reply_return_value(p->reply, value);
  g_object_unref(value);
  webkit_script_message_reply_unref(p->reply);
  g_object_unref(p->context);
  delete p;
  return G_SOURCE_REMOVE;
}

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer) {
#ifdef BENCH_PROBE
  // {"key":...,"cmd":"...",...}: the command name is all the probe needs.
  char* text = jsc_value_to_string(value);
  const char* cmd = text ? std::strstr(text, "\"cmd\":\"") : nullptr;
  std::string name;
  if (cmd) {
    cmd += 7;
    const char* end = std::strchr(cmd, '"');
    name.assign(cmd, end ? end : cmd + std::strlen(cmd));
  }
  g_free(text);
  bench::note_message(name);
#endif
  auto* p =
      new Pending{webkit_script_message_reply_ref(reply), JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)))};
  g_idle_add(answer, p);
  return TRUE;
}

}  // namespace

int main(int argc, char** argv) {
#ifdef BENCH_PROBE
  bench::start("baseline");
#endif
  gtk_init(&argc, &argv);

  WebKitWebContext* context = webkit_web_context_get_default();
  webkit_web_context_register_uri_scheme(context, app_scheme, on_scheme_request, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, app_scheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, app_scheme);

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  // The client's invoke, so the page calls and reads answers as it does
  // there; the key is never checked here.
  std::string bridge = tamri::shell::bridge_script("baseline");
  WebKitUserScript* script = webkit_user_script_new(bridge.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  g_signal_connect(content, "script-message-with-reply-received::tamri", G_CALLBACK(on_message), nullptr);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "tamri", nullptr);

  WebKitWebView* view = WEBKIT_WEB_VIEW(webkit_web_view_new_with_user_content_manager(content));
#ifdef BENCH_PROBE
  bench::attach(view);
#endif

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "baseline");
  gtk_window_set_default_size(GTK_WINDOW(window), 960, 640);  // the client's window size
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  webkit_web_view_load_uri(view, "tamri://localhost/index.html");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
