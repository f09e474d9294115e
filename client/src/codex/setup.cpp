#include "codex/setup.h"

#include <filesystem>

#include "auth/api_key.h"
#include "base/clock.h"
#include "base/text.h"
#include "codex/config_state.h"
#include "codex/config_writer.h"
#include "codex/env_export.h"
#include "codex/files.h"
#include "codex/paths.h"

namespace tamri::codex {

using text::valid_utf8;
namespace fs = std::filesystem;
namespace {

constexpr std::string_view replaced_prefix = "config.toml.replaced-";

// Nothing is lost when a restore brings these very bytes back, or when
// configuring again over what it brings back writes them anew.
bool comes_back(const std::string& current, const std::optional<std::string>& restored) {
  if (restored && current == *restored) return true;
  auto again = configured_text(restored);
  return again && *again == current;
}

// A byte copy of the config.toml restore is about to replace or remove,
// beside it; never under a backup's name, so no restore brings it back.
Status keep_replaced_copy(const std::string& bytes) {
  const std::string stem =
      join_path(codex_dir(), std::string(replaced_prefix) + std::to_string(clock::now_unix_seconds()));
  for (int n = 0; n < 1000; ++n) {
    auto created =
        create_new_file(n ? stem + "-" + std::to_string(n) : stem, bytes, codex_config_path(), "config.toml");
    if (!created) return std::move(created).error();
    if (*created) return ok_status();
  }
  return io_error(EEXIST);
}

// Puts the newest backup back over config.toml, or with none removes a file
// of our own (one the user wrote without us is all they have). Whatever
// would be lost is copied first; when it cannot be, nothing changes.
Status restore_config() {
  const std::string path = codex_config_path();
  std::optional<std::string> restored;
  if (auto backup = latest_config_backup()) {
    auto bytes = read_existing(*backup);
    if (!bytes) return std::move(bytes).error();
    if (!bytes->has_value()) return io_error(ENOENT);
    restored = std::move(**bytes);
  }
  auto current = read_existing(path);
  if (!restored) {
    // Only a file of our own goes; one we cannot read is left alone.
    if (!current || !current->has_value() || !valid_utf8(**current) || !config_uses_own_provider(**current))
      return ok_status();
  } else if (!current) {
    return std::move(current).error();  // what cannot be read cannot be kept
  }
  if (current->has_value() && !comes_back(**current, restored))
    if (auto s = keep_replaced_copy(**current); !s) return s;
  if (restored) return replace_file(path, *restored);
  (void)remove_file(path);
  return ok_status();
}

// `prefix` and digits, as a backup is named; a kept copy may add "-" and
// digits for a second copy in the same second.
bool numbered(std::string_view name, std::string_view prefix, bool second_number) {
  if (!name.starts_with(prefix)) return false;
  auto rest = name.substr(prefix.size());
  auto dash = rest.find('-');
  if (dash == std::string_view::npos) return text::all_digits(rest);
  return second_number && text::all_digits(rest.substr(0, dash)) && text::all_digits(rest.substr(dash + 1));
}

// The temporary copies that the writes of configure and restore leave when
// killed, whether or not this restore rewrote their files.
void remove_dead_temps() {
  files::remove_dead_temps(codex_dir(), [](std::string_view name) {
    return name == "config.toml" || name == ".tamri-configured" || numbered(name, backup_prefix, false) ||
           numbered(name, replaced_prefix, true);
  });
  // Saved through a link, a file's copy is made beside the link's target.
  for (const std::string& path : {zshenv_path(), codex_config_path()}) {
    for (const fs::path& file : {fs::path(path), fs::path(files::write_target(path))}) {
      const std::string name = file.filename().string();
      files::remove_dead_temps(file.has_parent_path() ? file.parent_path().string() : ".",
                               [&name](std::string_view n) { return n == name; });
    }
  }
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
  auto restored = []() -> Result<ConfigState> {
    if (nothing_to_restore()) return detect_config_state();
    std::lock_guard lock(codex_files_lock());
    if (auto s = restore_config(); !s) return std::move(s).error();
    (void)remove_env_export();
    const std::string marker = configured_marker_path();
    if (path_exists(marker)) (void)remove_file(marker);
    return detect_config_state();
  }();
  remove_dead_temps();
  return restored;
}

Result<ConfigState> configure() {
  // No lock while the gateway answers: sync commands on the main thread
  // take the same lock.
  auto key = auth::fetch_api_key();
  if (!key) return std::move(key).error();
  return configure_with_key(*key);
}

}  // namespace tamri::codex
