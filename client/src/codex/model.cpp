/*
 * Reads and sets the "model" key of config.toml under the run lock. get_model falls back to
 * default_model on a missing folder, an unreadable or non-UTF-8 file, bad TOML or a non-string
 * value; set_model rewrites the whole table, keeping its other keys.
 */
#include "codex/model.h"

#include <toml++/toml.h>

#include "base/text.h"
#include "codex/config_writer.h"
#include "codex/files.h"
#include "codex/paths.h"

namespace tamri::codex {

using text::trim;
using text::valid_utf8;

std::string get_model() {
  // Nothing to read, and a read makes no folder for the lock file.
  if (!path_exists(codex_dir())) return std::string(default_model);
  std::lock_guard lock(codex_files_lock());
  auto old = read_existing(codex_config_path());
  if (!old || !old->has_value() || !valid_utf8(**old)) return std::string(default_model);
  auto root = parse_config(**old);
  if (!root) return std::string(default_model);
  if (auto* model = root->get_as<std::string>("model")) return model->get();
  return std::string(default_model);
}

Status set_model(const std::string& model) {
  std::lock_guard lock(codex_files_lock());
  if (auto s = make_dirs(codex_dir()); !s) return s;
  const std::string path = codex_config_path();
  auto old = read_existing(path);
  if (!old) return std::move(old).error();

  toml::table root;
  bool backup = false;
  if (old->has_value()) {
    const std::string& bytes = **old;
    std::optional<toml::table> parsed;
    if (valid_utf8(bytes)) parsed = parse_config(bytes);
    if (parsed)
      root = std::move(*parsed);
    else
      backup = true;  // what we cannot parse we cannot keep; its bytes go to a backup first
  }

  // The name is trimmed, e.g. " gpt-x " is stored as "gpt-x".
  root.insert_or_assign("model", std::string(trim(model)));
  auto text = serialize_config(root);
  if (!text) return std::move(text).error();
  // The backup comes after serializing succeeds, so a refused text leaves no backup, and before
  // replacing, so a failed backup leaves the file unchanged.
  if (backup)
    if (auto b = make_config_backup(**old); !b) return std::move(b).error();
  return replace_file(path, *text);
}

Result<nlohmann::json> get_model_command() { return nlohmann::json(get_model()); }

}  // namespace tamri::codex
