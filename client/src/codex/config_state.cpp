/*
 * Reads the Codex config and zshenv and checks for a marker file to set one flag per set-up step.
 * The state is then turned into fixed-order JSON text, or an error is passed on.
 */
#include "codex/config_state.h"

#include "base/json.h"
#include "base/text.h"
#include "codex/config_writer.h"
#include "codex/env_export.h"
#include "codex/files.h"
#include "codex/paths.h"

namespace tamri::codex {

using text::valid_utf8;
namespace {

// Whole file as UTF-8 text, or nothing on any failure.
std::optional<std::string> read_text(const std::string& path) {
  auto r = read_existing(path);
  // A read error, a missing file and non-UTF-8 text all give nothing, so the matching flag stays
  // false.
  if (!r || !r->has_value() || !valid_utf8(**r)) return std::nullopt;
  return std::move(**r);
}

}  // namespace

Result<ConfigState> detect_config_state() {
  // windows_arch is left at its empty default here.
  ConfigState s;
  s.chatgpt_installed = is_chatgpt_installed();
  if (auto text = read_text(codex_config_path())) s.codex_configured = config_uses_own_provider(*text);
  if (auto text = read_text(zshenv_path())) s.env_key_set = has_set_export_line(*text);
  s.configured_mark = path_exists(configured_marker_path());
  return s;
}

std::string config_state_to_json(const ConfigState& state) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["chatgpt_installed"] = state.chatgpt_installed;
  j["codex_configured"] = state.codex_configured;
  j["env_key_set"] = state.env_key_set;
  j["configured_mark"] = state.configured_mark;
  j["windows_arch"] = state.windows_arch;
  return to_json_text(j);
}

Result<JsonText> respond_config_state(Result<ConfigState> state) {
  // An error passes through unchanged.
  if (!state) return std::move(state).error();
  return JsonText{config_state_to_json(*state)};
}

}  // namespace tamri::codex
