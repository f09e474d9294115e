#pragma once
// The read-only application context the shell takes: identity, the one
// window, build and packaging settings, package information, the default
// window icon, the permission set, the embedded page and the settings it is
// handed.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "shell/assets.h"
#include "shell/permissions.h"

namespace tamri {

struct Identity {
  std::string product_name;
  std::string version;
  std::string identifier;
};

// The window's settings. Only title and sizes differ from the shell's
// defaults; the rest is written out because the window must behave so.
struct WindowConfig {
  std::string label = "main";
  std::string url = "index.html";
  std::string title;
  int width = 800;
  int height = 600;
  std::optional<int> min_width, min_height, max_width, max_height;
  std::optional<int> x, y;
  bool center = false;
  bool create = true;
  bool resizable = true, closable = true;
  bool fullscreen = false, maximized = false;
  bool visible = true, focus = true, focusable = true;
  bool decorations = true;
  bool transparent = false;
  bool always_on_top = false, always_on_bottom = false;
  bool skip_taskbar = false;
  bool javascript_disabled = false;
};

struct Url {
  std::string scheme;
  std::string host;
  int port = -1;
  std::string path;
};

struct BuildConfig {
  Url dev_url;
  std::string dist_dir;  // relative to the native side's directory
};

struct DmgLayout {
  int window_width, window_height;
  int app_x, app_y;
  int applications_x, applications_y;
};

struct Packaging {
  std::vector<std::string> icons;
  std::string macos_minimum_system_version;
  DmgLayout dmg;
  std::string other_minimum_system_version;
  std::string package_release;
};

struct Config {
  Identity identity;
  std::vector<WindowConfig> windows;
  std::optional<std::string> csp;      // none: the page is served without one
  std::optional<std::string> dev_csp;  // none either
  BuildConfig build;
  Packaging packaging;
};

struct SemVer {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::string pre, build;

  bool operator==(const SemVer&) const = default;
};

struct PackageInfo {
  std::string name;
  SemVer version;
  std::string authors;
  std::string description;
  std::string package_name;
};

// Decoded pixels, four bytes each (R, G, B, A), row by row.
struct WindowIcon {
  const unsigned char* rgba = nullptr;
  std::size_t size = 0;
  unsigned width = 0;
  unsigned height = 0;
};

struct AppContext {
  Config config;
  const shell::AssetSet* assets = nullptr;
  WindowIcon default_icon;
  PackageInfo package;
  shell::PermissionSet permissions;
  // The settings this process runs with, for our own pages: a JSON object of
  // text values (see shell/page_settings.h). Empty: the page keeps its
  // compiled-in ones.
  std::string page_settings_json;
};

}  // namespace tamri
