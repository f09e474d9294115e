/*
 * Builds the Codex, shell and marker paths from HOME on each call, and answers existence questions
 * by stat.
 */
#include "codex/paths.h"

#include <sys/stat.h>

#include "base/env.h"

namespace tamri::codex {

// With HOME unset or not UTF-8, every path becomes relative to the working directory.
std::string home_dir() { return env::utf8_value("HOME").value_or("."); }

std::string join_path(std::string_view base, std::string_view component) {
  std::string out(base);
  // e.g. join_path("/home/a/", ".codex") and join_path("/home/a", ".codex") both give
  // "/home/a/.codex".
  if (!out.empty() && out.back() != '/') out += '/';
  out += component;
  return out;
}

std::string codex_dir() { return join_path(home_dir(), ".codex"); }
std::string codex_config_path() { return join_path(codex_dir(), "config.toml"); }
std::string configured_marker_path() { return join_path(codex_dir(), ".tamri-configured"); }
std::string zshenv_path() { return join_path(home_dir(), ".zshenv"); }
std::string chatgpt_test_file_path() { return join_path(join_path(home_dir(), ".tamri"), ".sim-no-chatgpt"); }

bool path_exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

bool is_chatgpt_installed() {
  // The switch or the test file makes the app look absent before its path is checked.
  if (env::switch_on("TAMRI_SIM_NO_CHATGPT")) return false;
  if (path_exists(chatgpt_test_file_path())) return false;
  return path_exists(std::string(chatgpt_app_path));
}

}  // namespace tamri::codex
