/*
 * Builds the context the shell starts from: a fixed identity, one window, build paths, packaging
 * data, a package version parsed from the compiled-in version text, and one permission grant per
 * listed command. The helpers in the anonymous namespace check the fixed texts: the dev server URL
 * through GLib's URI parser, the version by strict semantic-version rules, the window pattern by
 * an allowed character set. Each throws or returns nullopt on bad input, and build_app_context
 * turns every failure into a std::runtime_error. A bad constant therefore stops start-up instead
 * of yielding a partly filled context.
 */
#include "lib/app_context.h"

#include <glib.h>

#include <stdexcept>
#include <string_view>

#include "base/json.h"
#include "base/settings.h"
#include "base/text.h"
#include "base/version.h"
#include "lib/app_icon.h"

namespace tamri {
namespace {

// Read by parse_url into scheme "http", host "localhost", port 1420 and an empty path, which
// parse_url turns into "/".
constexpr std::string_view dev_server_url = "http://localhost:1420";
// Used for every grant, so it must pass parse_window_pattern's character check; it names the label
// of the only window built below.
constexpr std::string_view window_pattern = "main";

// Granted to the window "main": the core's default set and the opener's.
constexpr std::string_view granted_commands[] = {
    // app
    "app|bundle_type",
    "app|identifier",
    "app|name",
    "app|register_listener",
    "app|remove_listener",
    "app|supports_multiple_windows",
    "app|version",
    "app|shell_version",
    // event
    "event|emit",
    "event|emit_to",
    "event|listen",
    "event|unlisten",
    // image
    "image|from_bytes",
    "image|from_path",
    "image|new",
    "image|rgba",
    "image|size",
    // menu
    "menu|append",
    "menu|create_default",
    "menu|get",
    "menu|insert",
    "menu|is_checked",
    "menu|is_enabled",
    "menu|items",
    "menu|new",
    "menu|popup",
    "menu|prepend",
    "menu|remove",
    "menu|remove_at",
    "menu|set_accelerator",
    "menu|set_as_app_menu",
    "menu|set_as_help_menu_for_nsapp",
    "menu|set_as_window_menu",
    "menu|set_as_windows_menu_for_nsapp",
    "menu|set_checked",
    "menu|set_enabled",
    "menu|set_icon",
    "menu|set_text",
    "menu|text",
    // path
    "path|basename",
    "path|dirname",
    "path|extname",
    "path|is_absolute",
    "path|join",
    "path|normalize",
    "path|resolve",
    "path|resolve_directory",
    // resources
    "resources|close",
    // tray
    "tray|get_by_id",
    "tray|new",
    "tray|remove_by_id",
    "tray|set_icon",
    "tray|set_icon_as_template",
    "tray|set_menu",
    "tray|set_show_menu_on_left_click",
    "tray|set_menu_on_left_click",
    "tray|set_temp_dir_path",
    "tray|set_title",
    "tray|set_tooltip",
    "tray|set_visible",
    // webview
    "webview|get_all_webviews",
    "webview|internal_toggle_devtools",
    "webview|webview_position",
    "webview|webview_size",
    // window: queries only, and the title bar's maximize toggle
    "window|activity_name",
    "window|available_monitors",
    "window|current_monitor",
    "window|cursor_position",
    "window|get_all_windows",
    "window|inner_position",
    "window|inner_size",
    "window|is_always_on_top",
    "window|is_closable",
    "window|is_decorated",
    "window|is_enabled",
    "window|is_focused",
    "window|is_fullscreen",
    "window|is_maximizable",
    "window|is_maximized",
    "window|is_minimizable",
    "window|is_minimized",
    "window|is_resizable",
    "window|is_visible",
    "window|monitor_from_point",
    "window|outer_position",
    "window|outer_size",
    "window|primary_monitor",
    "window|scale_factor",
    "window|scene_identifier",
    "window|theme",
    "window|title",
    "window|internal_toggle_maximize",
    // opener
    "opener|open_url",
    "opener|reveal_item_in_dir",
};

// Rejects non-digits, a leading zero on more than one digit and anything over 19 digits: "0" gives
// 0, "07" and "+7" give nullopt. Nineteen nines stay below 2^64, so the loop that follows cannot
// overflow.
std::optional<std::uint64_t> numeric_part(std::string_view s) {
  if (!text::all_digits(s) || (s.size() > 1 && s[0] == '0') || s.size() > 19) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : s) v = v * 10 + static_cast<std::uint64_t>(c - '0');
  return v;
}

// Dot-separated identifiers of [0-9A-Za-z-], none empty; numeric ones of a
// pre-release carry no leading zero.
bool valid_identifiers(std::string_view s, bool pre) {
  // Splits at each dot; an empty piece catches a leading, trailing or doubled dot, as in ".a",
  // "a." and "a..b".
  if (s.empty()) return false;
  std::size_t start = 0;
  while (true) {
    std::size_t dot = s.find('.', start);
    // For the last identifier dot is npos, and substr with npos takes the rest of the text.
    std::string_view id = s.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (id.empty()) return false;
    for (char c : id)
      if (!(g_ascii_isalnum(c) || c == '-')) return false;
    // Only pre-release identifiers are held to this: "rc.01" fails as a pre-release, while build
    // metadata "001" passes.
    if (pre && text::all_digits(id) && id.size() > 1 && id[0] == '0') return false;
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

// The view is copied into a std::string because g_uri_parse needs a NUL-terminated string. On
// failure the GError text goes into the message, and the error is freed before the throw.
Url parse_url(std::string_view text) {
  GError* error = nullptr;
  std::string s(text);
  GUri* uri = g_uri_parse(s.c_str(), G_URI_FLAGS_NONE, &error);
  if (!uri) {
    std::string message = "invalid development server URL " + s + ": " + (error ? error->message : "");
    g_clear_error(&error);
    throw std::runtime_error(message);
  }
  // A URI such as "mailto:x" has no host, so the null host becomes "". Every field is read before
  // g_uri_unref releases the GUri whose strings the getters return.
  Url url{g_uri_get_scheme(uri), g_uri_get_host(uri) ? g_uri_get_host(uri) : "", g_uri_get_port(uri),
          g_uri_get_path(uri)};
  g_uri_unref(uri);
  if (url.path.empty()) url.path = "/";
  return url;
}

// A window pattern of a grant: a glob over labels, never empty.
std::string parse_window_pattern(std::string_view pattern) {
  if (pattern.empty()) throw std::runtime_error("empty window pattern in a grant");
  for (char c : pattern)
    if (!(g_ascii_isalnum(c) || c == '-' || c == '_' || c == '/' || c == ':' || c == '*'))
      throw std::runtime_error("invalid window pattern " + std::string(pattern));
  return std::string(pattern);
}

}  // namespace

// Build metadata is cut off at the first '+' before the pre-release is looked for at the first
// '-'. This order keeps a hyphen inside the metadata out of the pre-release. For "1.2.3+b-7", the
// build is "b-7", there is no pre-release, and the core is "1.2.3".
std::optional<SemVer> parse_semver(std::string_view text) {
  SemVer v;
  std::string_view core = text;
  if (auto plus = core.find('+'); plus != std::string_view::npos) {
    v.build = std::string(core.substr(plus + 1));
    if (!valid_identifiers(v.build, false)) return std::nullopt;
    core = core.substr(0, plus);
  }
  if (auto dash = core.find('-'); dash != std::string_view::npos) {
    v.pre = std::string(core.substr(dash + 1));
    if (!valid_identifiers(v.pre, true)) return std::nullopt;
    core = core.substr(0, dash);
  }
  std::uint64_t* parts[] = {&v.major, &v.minor, &v.patch};
  for (int i = 0; i < 3; ++i) {
    std::size_t dot = core.find('.');
    if ((i < 2) != (dot != std::string_view::npos)) return std::nullopt;
    auto n = numeric_part(core.substr(0, dot));
    if (!n) return std::nullopt;
    *parts[i] = *n;
    core = i < 2 ? core.substr(dot + 1) : std::string_view{};
  }
  return v;
}

// Each fixed text parsed here can throw, so a bad constant fails at start-up before the shell
// receives anything.
AppContext build_app_context(const shell::AssetSet& assets) {
  AppContext ctx;
  Config& c = ctx.config;
  c.identity = {"Tamri", std::string(app_version), "com.tamri.client"};

  WindowConfig main;
  main.label = "main";
  main.url = "index.html";
  main.title = "Tamri";
  main.width = 960;
  main.height = 640;
  main.min_width = 820;
  main.min_height = 560;
  c.windows.push_back(std::move(main));

  c.build.dev_url = parse_url(dev_server_url);
  c.build.dist_dir = "../dist";

  c.packaging.icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                       "icons/icon.ico"};
  c.packaging.macos_minimum_system_version = "10.13";
  c.packaging.dmg = {660, 400, 180, 170, 480, 170};
  c.packaging.other_minimum_system_version = "15.0";
  c.packaging.package_release = "1";

  // The compiled-in version must be strict semantic-version text. "1.0.0-beta.1" passes, while
  // "1.0" or "01.0.0" makes start-up throw.
  auto version = parse_semver(app_version);
  if (!version) throw std::runtime_error("invalid package version " + std::string(app_version));
  ctx.package = {"Tamri", *version, "you", "A desktop client built on the Tamri web-view shell", "client"};

  ctx.permissions.grants.reserve(std::size(granted_commands));
  // Every command gets the "plugin:" prefix and the same window pattern; a command appears in the
  // grants only if it is listed in granted_commands.
  for (std::string_view cmd : granted_commands)
    ctx.permissions.grants.push_back({"plugin:" + std::string(cmd), parse_window_pattern(window_pattern), true});
  ctx.permissions.opener_urls.allow = {"mailto:*", "tel:*", "http://*", "https://*"};

  // Only the address is stored, so the asset set passed in must outlive every use of the context.
  ctx.assets = &assets;
  ctx.default_icon = default_window_icon();
  // The values this process really uses (the test build's gateway is only
  // known at run time); same names as client/settings.json.
  ctx.page_settings_json = to_json_text(nlohmann::ordered_json{
      {"api_base_url", settings::api_base_url()},
      {"download_base_url", settings::download_base_url()},
      {"chatgpt_download_page_url", settings::chatgpt_download_page_url()},
      {"support_email", settings::support_email()},
  });
  return ctx;
}

}  // namespace tamri
