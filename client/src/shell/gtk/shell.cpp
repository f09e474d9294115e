// The GTK 3 / WebKitGTK 4.1 side of the shell. Everything here runs on the
// main thread except Reply sinks, which only post to the main loop.
#include "shell/shell.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "shell/bridge.h"
#include "shell/page_settings.h"
#include "shell/plugins.h"
#include "shell/restart_budget.h"
#include "shell/router.h"
#include "shell/shell_testing.h"

namespace tamri::shell {
namespace {

// Where answers go. Touched on the main thread only; workers just hold it.
struct AnswerTarget {
  WebKitWebView* view = nullptr;
  std::uint64_t page_generation = 0;
};

// One call's way back to the page: WebKit's reply object for the message,
// held until the answer arrives on the main thread. Made and released on the
// main thread only; a worker just fills in the answer and posts it.
struct PendingAnswer {
  std::shared_ptr<AnswerTarget> target;
  std::uint64_t generation = 0;
  WebKitScriptMessageReply* reply = nullptr;  // a reference of ours
  JSCContext* context = nullptr;              // a reference of ours, for the answer's value
  bool ok = false;
  std::string json;

  PendingAnswer(std::shared_ptr<AnswerTarget> t, WebKitScriptMessageReply* r, JSCContext* c)
      : target(std::move(t)),
        generation(target->page_generation),
        reply(webkit_script_message_reply_ref(r)),
        context(JSC_CONTEXT(g_object_ref(c))) {}
  PendingAnswer(const PendingAnswer&) = delete;
  PendingAnswer& operator=(const PendingAnswer&) = delete;
  // Unanswered, WebKit settles the message with undefined, which the bridge
  // script reads as a call that got no answer.
  ~PendingAnswer() {
    webkit_script_message_reply_unref(reply);
    g_object_unref(context);
  }
};

struct Shell {
  AppContext ctx;
  const WindowConfig* window_config = nullptr;
  std::string key;
  InvokeHandler handler = nullptr;
  bool opener = false;
  TestHooks hooks;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  std::shared_ptr<AnswerTarget> target = std::make_shared<AnswerTarget>();
  RestartBudget restarts{web_process_restarts, web_process_restart_window};
  std::optional<std::string> failure;  // why the shell stopped on its own
};

bool current_page_is_ours(WebKitWebView* view) {
  const char* uri = view ? webkit_web_view_get_uri(view) : nullptr;
  return uri && is_app_uri(uri);
}

// Answers travel back through the message's own reply, not through
// evaluated script: the web process keeps something of every evaluation,
// so that way its memory grew with every call.
gboolean deliver_answer(gpointer data) {
  std::unique_ptr<PendingAnswer> a(static_cast<PendingAnswer*>(data));
  // A page that has navigated away, was replaced by another or whose web
  // process ended never sees answers meant for the page that asked.
  WebKitWebView* view = a->target->view;
  if (!view || a->target->page_generation != a->generation || !current_page_is_ours(view)) return G_SOURCE_REMOVE;
  std::string text = reply_text(a->ok, a->json);
  JSCValue* value = jsc_value_new_string(a->context, text.c_str());
  webkit_script_message_reply_return_value(a->reply, value);
  g_object_unref(value);
  return G_SOURCE_REMOVE;
}

// The sink runs exactly once (an unanswered Reply rejects itself), so the
// pending answer always reaches the main thread and is released there.
Reply make_reply(const Shell& shell, WebKitScriptMessageReply* reply, JSCContext* context) {
  auto* pending = new PendingAnswer(shell.target, reply, context);
  return Reply([pending](bool ok, std::string json) {
    pending->ok = ok;
    pending->json = std::move(json);
    g_idle_add(deliver_answer, pending);
  });
}

void refuse(const Shell& shell, std::string_view reason) {
  if (shell.hooks.on_refused)
    shell.hooks.on_refused(reason);
  else
    std::fprintf(stderr, "tamri shell: refused a bridge message: %.*s\n", static_cast<int>(reason.size()),
                 reason.data());
}

std::optional<std::string> launch_default(const std::string& url) {
  GError* error = nullptr;
  if (g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) return std::nullopt;
  std::string message = error ? error->message : "cannot open " + url;
  g_clear_error(&error);
  return message;
}

void handle_message(Shell& shell, const std::string& text, WebKitScriptMessageReply* reply, JSCContext* context) {
  const char* uri = webkit_web_view_get_uri(shell.view);
  auto msg = accept_message(uri ? std::optional<std::string_view>(uri) : std::nullopt, shell.key, text);
  if (!msg) return refuse(shell, msg.error());
  Routes routes{shell.handler, PluginEnv{&shell.ctx.permissions, shell.window_config->label, true, shell.opener,
                                         shell.hooks.open_url ? shell.hooks.open_url : UrlOpener(launch_default)}};
  route_call(routes, std::move(msg).value(), make_reply(shell, reply, context));
}

// Refused messages are taken too (TRUE): their reply goes out unanswered.
gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
  auto& shell = *static_cast<Shell*>(data);
  if (!value || !jsc_value_is_string(value)) {
    refuse(shell, "message is not a string");
    return TRUE;
  }
  // UTF-8 takes at least one byte per UTF-16 unit: an over-long message is
  // dropped before it is even copied out of the page's engine.
  JSCValue* length = jsc_value_object_get_property(value, "length");
  double units = length && jsc_value_is_number(length) ? jsc_value_to_double(length) : 0;
  if (length) g_object_unref(length);
  if (units > static_cast<double>(max_bridge_message_bytes)) {
    refuse(shell, "message too large");
    return TRUE;
  }
  char* raw = jsc_value_to_string(value);
  std::string text = raw ? raw : "";
  g_free(raw);
  handle_message(shell, text, reply, jsc_value_get_context(value));
  return TRUE;
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  if (event == WEBKIT_LOAD_COMMITTED) ++static_cast<Shell*>(data)->target->page_generation;
}

void load_start_page(Shell& shell) {
  std::string start = std::string(app_origin) + "/" + shell.window_config->url;
  webkit_web_view_load_uri(shell.view, start.c_str());
}

const char* termination_reason(WebKitWebProcessTerminationReason reason) {
  switch (reason) {
    case WEBKIT_WEB_PROCESS_CRASHED: return "it crashed or was killed";
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT: return "it exceeded its memory limit";
    case WEBKIT_WEB_PROCESS_TERMINATED_BY_API: return "it was terminated on request";
  }
  return "for an unknown reason";
}

gboolean reload_after_termination(gpointer data) {
  auto& shell = *static_cast<Shell*>(data);
  if (shell.view) load_start_page(shell);
  return G_SOURCE_REMOVE;
}

// Without its web process the view keeps its last picture and ignores every
// click: load the page again (it starts afresh from the saved login), unless
// the process keeps ending, which reloading would only repeat.
void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
  auto& shell = *static_cast<Shell*>(data);
  // Answers still under way were meant for the page that has gone.
  ++shell.target->page_generation;
  std::fprintf(stderr, "tamri shell: the web process ended: %s\n", termination_reason(reason));
  if (!shell.restarts.take()) {
    shell.failure = "the web process ended " + std::to_string(web_process_restarts + 1) + " times within " +
                    std::to_string(web_process_restart_window.count()) + " s; not loading the page again";
    gtk_main_quit();
    return;
  }
  std::fprintf(stderr, "tamri shell: loading the page again\n");
  g_idle_add(reload_after_termination, &shell);
}

void finish_not_found(WebKitURISchemeRequest* request) {
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
  auto& shell = *static_cast<Shell*>(data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  if (!uri || !is_app_uri(uri) || webkit_uri_scheme_request_get_web_view(request) != shell.view)
    return finish_not_found(request);
  const char* path = webkit_uri_scheme_request_get_path(request);
  auto asset = serve_asset(*shell.ctx.assets, path ? path : "/");
  if (!asset) return finish_not_found(request);

  auto* bytes_holder = new std::string(std::move(asset->bytes));
  GBytes* bytes = g_bytes_new_with_free_func(
      bytes_holder->data(), bytes_holder->size(), [](gpointer p) { delete static_cast<std::string*>(p); },
      bytes_holder);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_content_type(response, asset->content_type.c_str());
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

// New windows (window.open, target=_blank that the bridge did not catch)
// are never created; the application has one window.
GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

void apply_window_config(GtkWindow* window, const WindowConfig& c, const WindowIcon& icon) {
  gtk_window_set_title(window, c.title.c_str());
  gtk_window_set_default_size(window, c.width, c.height);
  GdkGeometry geometry{};
  int hints = 0;
  if (c.min_width || c.min_height) {
    geometry.min_width = c.min_width.value_or(0);
    geometry.min_height = c.min_height.value_or(0);
    hints |= GDK_HINT_MIN_SIZE;
  }
  if (c.max_width || c.max_height) {
    geometry.max_width = c.max_width.value_or(G_MAXINT16);
    geometry.max_height = c.max_height.value_or(G_MAXINT16);
    hints |= GDK_HINT_MAX_SIZE;
  }
  if (hints) gtk_window_set_geometry_hints(window, nullptr, &geometry, static_cast<GdkWindowHints>(hints));
  gtk_window_set_resizable(window, c.resizable);
  gtk_window_set_decorated(window, c.decorations);
  gtk_window_set_deletable(window, c.closable);
  gtk_window_set_keep_above(window, c.always_on_top);
  gtk_window_set_keep_below(window, c.always_on_bottom);
  gtk_window_set_skip_taskbar_hint(window, c.skip_taskbar);
  gtk_window_set_accept_focus(window, c.focusable);
  if (c.center) gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  if (c.x && c.y) gtk_window_move(window, *c.x, *c.y);
  if (icon.rgba && icon.size == static_cast<std::size_t>(icon.width) * icon.height * 4) {
    GdkPixbuf* pixbuf =
        gdk_pixbuf_new_from_data(icon.rgba, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
                                 static_cast<int>(icon.height), static_cast<int>(icon.width * 4), nullptr, nullptr);
    gtk_window_set_icon(window, pixbuf);
    g_object_unref(pixbuf);
  }
}

std::optional<std::size_t> first_window_to_create(const Config& config) {
  for (std::size_t i = 0; i < config.windows.size(); ++i)
    if (config.windows[i].create) return i;
  return std::nullopt;
}

void register_app_scheme(Shell& shell) {
  WebKitWebContext* web_context = webkit_web_context_get_default();
  std::string scheme(app_scheme);
  webkit_web_context_register_uri_scheme(web_context, scheme.c_str(), on_scheme_request, &shell, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

// A script run at document start in the top frame of our own pages only.
void add_app_script(WebKitUserContentManager* content, const std::string& source) {
  std::string origin_pattern = std::string(app_origin) + "/*";
  const char* allow_list[] = {origin_pattern.c_str(), nullptr};
  WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
}

// The bridge and settings scripts, and the message channel; null when the
// channel cannot be registered.
WebKitUserContentManager* bridge_content_manager(Shell& shell) {
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  add_app_script(content, bridge_script(shell.key));
  std::string settings = page_settings_script(shell.ctx.page_settings_json);
  if (!settings.empty()) add_app_script(content, settings);
  std::string handler_name(message_handler_name);
  std::string signal = "script-message-with-reply-received::" + handler_name;
  g_signal_connect(content, signal.c_str(), G_CALLBACK(on_script_message), &shell);
  if (!webkit_user_content_manager_register_script_message_handler_with_reply(content, handler_name.c_str(), nullptr))
    return nullptr;
  return content;
}

void create_view(Shell& shell, WebKitUserContentManager* content) {
  shell.view = WEBKIT_WEB_VIEW(webkit_web_view_new_with_user_content_manager(content));
  g_object_unref(content);  // the view holds it now
  shell.target->view = shell.view;
  WebKitSettings* settings = webkit_web_view_get_settings(shell.view);
  webkit_settings_set_enable_javascript(settings, !shell.window_config->javascript_disabled);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  g_signal_connect(shell.view, "load-changed", G_CALLBACK(on_load_changed), &shell);
  g_signal_connect(shell.view, "create", G_CALLBACK(on_create), &shell);
  g_signal_connect(shell.view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), &shell);
}

void on_destroy(GtkWidget*, gpointer data) {
  auto* s = static_cast<Shell*>(data);
  s->target->view = nullptr;
  s->view = nullptr;
  gtk_main_quit();
}

void create_window(Shell& shell) {
  shell.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  apply_window_config(GTK_WINDOW(shell.window), *shell.window_config, shell.ctx.default_icon);
  gtk_container_add(GTK_CONTAINER(shell.window), GTK_WIDGET(shell.view));
  g_signal_connect(shell.window, "destroy", G_CALLBACK(on_destroy), &shell);
}

void load_and_show(Shell& shell) {
  const WindowConfig& wc = *shell.window_config;
  if (shell.hooks.on_web_view) shell.hooks.on_web_view(shell.view);
  load_start_page(shell);

  if (wc.maximized) gtk_window_maximize(GTK_WINDOW(shell.window));
  if (wc.fullscreen) gtk_window_fullscreen(GTK_WINDOW(shell.window));
  if (wc.visible) {
    gtk_widget_show_all(shell.window);
    if (wc.focus) {
      gtk_window_present(GTK_WINDOW(shell.window));
      gtk_widget_grab_focus(GTK_WIDGET(shell.view));
    }
  }
}

// One shell per process: WebKit's default context and GTK are global.
std::unique_ptr<Shell> g_shell;

}  // namespace

Plugin opener() { return Plugin{std::string(opener_plugin)}; }

Builder Builder::defaults() {
  Builder b;
  b.key_ = generate_invoke_key();
  return b;
}

Builder& Builder::plugin(Plugin p) {
  plugins_.push_back(std::move(p));
  return *this;
}

Builder& Builder::invoke_handler(InvokeHandler handler) {
  handler_ = handler;
  return *this;
}

Result<Unit, std::string> Builder::run(AppContext ctx) { return run_with_hooks(std::move(*this), std::move(ctx), {}); }

Result<Unit, std::string> run_with_hooks(Builder builder, AppContext ctx, TestHooks hooks) {
  if (g_shell) return Err{std::string("the shell is already running")};
  if (!builder.key_ && !hooks.invoke_key) return Err{builder.key_.error()};
  if (!ctx.assets) return Err{std::string("the application context has no assets")};
  auto window_index = first_window_to_create(ctx.config);
  if (!window_index) return Err{std::string("the application context has no window to create")};
  if (!gtk_init_check(nullptr, nullptr)) return Err{std::string("failed to initialise GTK (is DISPLAY set?)")};

  g_shell = std::make_unique<Shell>();
  Shell& shell = *g_shell;
  shell.ctx = std::move(ctx);
  shell.window_config = &shell.ctx.config.windows[*window_index];
  shell.key = hooks.invoke_key ? *hooks.invoke_key : builder.key_.value();
  shell.handler = builder.handler_;
  for (const auto& p : builder.plugins_)
    if (p.name == opener_plugin) shell.opener = true;
  shell.hooks = std::move(hooks);

  g_set_application_name(shell.ctx.config.identity.product_name.c_str());
  register_app_scheme(shell);
  WebKitUserContentManager* content = bridge_content_manager(shell);
  if (!content) return Err{std::string("cannot register the script message handler")};
  create_view(shell, content);
  create_window(shell);
  load_and_show(shell);
  gtk_main();
  if (shell.failure) return Err{*shell.failure};
  return Unit{};
}

}  // namespace tamri::shell
