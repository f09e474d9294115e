#include "codex/setup.h"

#include "auth/api_key.h"
#include "base/text.h"
#include "codex/config_state.h"
#include "codex/config_writer.h"
#include "codex/env_export.h"
#include "codex/files.h"
#include "codex/paths.h"

namespace tamri::codex {

using text::valid_utf8;
namespace {

// With no backup to go back to, only a file of our own is removed: a
// config.toml the user wrote without us is all they have.
void remove_config_if_ours(const std::string& path) {
  auto bytes = read_existing(path);
  if (!bytes || !bytes->has_value()) return;
  if (valid_utf8(**bytes) && config_uses_own_provider(**bytes)) (void)remove_file(path);
}

// A file as this run found it: its bytes and bits, or none at all.
using Found = std::optional<files::FileBytes>;

// Puts back exactly what was found; best effort, the run is failing anyway.
void put_back(const std::string& path, const Found& found) {
  if (found)
    (void)replace_file(path, found->bytes, found->mode);
  else if (path_exists(path))
    (void)remove_file(path);
}

// Without ~/.codex there is no config, backup or marker of ours; only the
// export line may be left. Read without the run lock, which would make the
// folder and its lock file.
bool nothing_to_restore() {
  if (path_exists(codex_dir())) return false;
  auto text = read_existing(zshenv_path());
  // An unreadable file is left alone by the restore anyway.
  return !text || !text->has_value() || !text_without_export(**text);
}

}  // namespace

Result<ConfigState> configure_with_key(const std::string& key) {
  std::lock_guard lock(codex_files_lock());
  // What the rollback puts back. A file that cannot be read fails its own
  // write below before anything is changed.
  const std::string config = codex_config_path();
  const std::string zshenv = zshenv_path();
  auto config_found = read_existing_file(config);
  if (auto s = write_codex_config(); !s) return std::move(s).error();
  if (!config_found) return std::move(config_found).error();
  auto zshenv_found = read_existing_file(zshenv);
  if (auto s = write_env_export(key); !s) {
    put_back(config, *config_found);
    return std::move(s).error();
  }
  if (!zshenv_found) return std::move(zshenv_found).error();
  auto marker_failed = [&](ApiError e) -> Result<ConfigState> {
    put_back(zshenv, *zshenv_found);
    return e;
  };
  if (auto s = make_dirs(codex_dir()); !s) return marker_failed(std::move(s).error());
  if (auto s = write_own_file(configured_marker_path(), "1"); !s) return marker_failed(std::move(s).error());
  return detect_config_state();
}

Result<ConfigState> restore() {
  if (nothing_to_restore()) return detect_config_state();
  std::lock_guard lock(codex_files_lock());
  const std::string path = codex_config_path();
  if (auto backup = latest_config_backup()) {
    auto bytes = read_existing(*backup);
    if (!bytes) return std::move(bytes).error();
    if (!bytes->has_value()) return io_error(ENOENT);
    if (auto s = replace_file(path, **bytes); !s) return std::move(s).error();
  } else {
    remove_config_if_ours(path);
  }
  (void)remove_env_export();
  const std::string marker = configured_marker_path();
  if (path_exists(marker)) (void)remove_file(marker);
  return detect_config_state();
}

Result<ConfigState> configure() {
  // No lock while the gateway answers: sync commands on the main thread
  // take the same lock.
  auto key = auth::fetch_api_key();
  if (!key) return std::move(key).error();
  return configure_with_key(*key);
}

}  // namespace tamri::codex
