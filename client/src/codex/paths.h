#pragma once
// Where the Codex set-up lives on disk. Paths are built afresh on every call
// from HOME, so a test (or the user) changing HOME takes effect at once.
#include <string>
#include <string_view>

namespace tamri::codex {

inline constexpr std::string_view provider_id = "tamri";
inline constexpr std::string_view provider_name = "Tamri";
inline constexpr std::string_view api_key_env_var = "TAMRI_API_KEY";
inline constexpr std::string_view default_model = "gpt-5.6-luna";
inline constexpr std::string_view chatgpt_app_path = "/Applications/ChatGPT.app";

// HOME when set and valid UTF-8 (empty counts), else ".".
std::string home_dir();

// One "/" between components; none after an empty base or one ending in "/".
std::string join_path(std::string_view base, std::string_view component);

std::string codex_dir();
std::string codex_config_path();
std::string configured_marker_path();
std::string zshenv_path();
std::string chatgpt_test_file_path();

// The path's status can be read, following links.
bool path_exists(const std::string& path);

bool is_chatgpt_installed();

}  // namespace tamri::codex
