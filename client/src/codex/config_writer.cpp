/*
 * Points ~/.codex/config.toml at this client's own model provider. Text is parsed with a depth
 * bound, edited as a toml table, and written only after serialize_config shows it reads back
 * identical. A config not already ours is first copied to a backup whose digits sort after every
 * existing one.
 */
#include "codex/config_writer.h"

#include <dirent.h>
#include <toml++/toml.h>

#include <charconv>
#include <vector>

#include "base/clock.h"
#include "base/settings.h"
#include "base/text.h"
#include "codex/files.h"
#include "codex/paths.h"
#include "codex/toml_depth.h"
#include "codex/toml_text.h"

namespace tamri::codex {

using text::valid_utf8;

std::optional<toml::table> parse_config(std::string_view text) {
  // Text nested too deeply is refused before the parser sees it.
  if (toml_depth(text) > max_toml_depth) return std::nullopt;
  try {
    return toml::parse(text);
  } catch (const toml::parse_error&) {
    return std::nullopt;
  }
}

bool config_uses_own_provider(std::string_view text) {
  auto root = parse_config(text);
  if (!root) return false;
  // Only a top-level string counts; a missing key or another type means the config is not ours.
  auto* v = root->get_as<std::string>("model_provider");
  return v && v->get() == provider_id;
}

Result<std::string> serialize_config(const toml::table& root) {
  std::string text;
  try {
    text = toml_text(root);
  } catch (const std::exception& e) {
    return ApiError{"io", std::string("配置序列化失败：") + e.what()};
  }
  // Only text that reads back as this very table may replace the user's file.
  if (auto s = fits_read_limit(text); !s) return std::move(s).error();
  auto back = parse_config(text);
  if (!back) return ApiError{"io", "配置序列化失败：写出的文本无法读回"};
  if (!same_toml(*back, root)) return ApiError{"io", "配置序列化失败：读回的内容与原来不同"};
  return text;
}

namespace {

toml::table own_provider_table() {
  return toml::table{
      {"name", std::string(provider_name)},
      {"base_url", settings::api_base_url() + "/v1"},
      {"env_key", std::string(api_key_env_var)},
      {"wire_api", "responses"},
  };
}

// The names in the folder that start with `prefix`; none when it cannot be read.
std::vector<std::string> names_starting_with(const std::string& dir, std::string_view prefix) {
  std::vector<std::string> names;
  DIR* d = ::opendir(dir.c_str());
  if (!d) return names;
  while (dirent* e = ::readdir(d)) {
    std::string_view name = e->d_name;
    if (name.starts_with(prefix)) names.emplace_back(name);
  }
  ::closedir(d);
  return names;
}

// The digits after "config.toml.bak-" that sort greatest in ~/.codex.
std::optional<std::string> greatest_backup_digits(const std::string& dir) {
  std::optional<std::string> best;
  for (const auto& name : names_starting_with(dir, backup_prefix)) {
    auto digits = name.substr(backup_prefix.size());
    // Digits are compared as text, not numbers: "9" sorts above "10".
    if (text::all_digits(digits) && (!best || digits > *best)) best = std::move(digits);
  }
  return best;
}

// A number after `digits` that also sorts after it as text.
std::string digits_after(const std::string& digits) {
  std::uint64_t n = 0;
  auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  // For example, "1700000000" becomes "1700000001". Digits too long for 64 bits, or UINT64_MAX,
  // fall through to the appended zero.
  if (ec == std::errc() && p == digits.data() + digits.size() && n != UINT64_MAX) {
    std::string next = std::to_string(n + 1);
    if (next > digits) return next;
  }
  // 999 -> 1000 would sort first; a longer name with the same start sorts last.
  return digits + "0";
}

}  // namespace

Result<std::string> make_config_backup(const std::string& bytes) {
  std::lock_guard lock(codex_files_lock());
  const std::string dir = codex_dir();
  std::string digits = std::to_string(clock::now_unix_seconds());
  for (int attempt = 0; attempt < 1000; ++attempt) {
    auto greatest = greatest_backup_digits(dir);
    // The current seconds are used unless an equal or greater name exists. A false answer from
    // create_new_file loops to look again, up to 1000 times.
    if (greatest && !(digits > *greatest)) digits = digits_after(*greatest);
    std::string path = join_path(dir, std::string(backup_prefix) + digits);
    auto created = create_new_file(path, bytes, codex_config_path(), "config.toml");
    if (!created) return std::move(created).error();
    if (*created) return path;
  }
  return io_error(EEXIST);
}

Result<std::string> configured_text(const std::optional<std::string>& old) {
  toml::table root;
  // A missing, non-UTF-8 or unparsable old file starts from an empty table, so none of its
  // settings are carried over.
  if (old && valid_utf8(*old))
    if (auto parsed = parse_config(*old)) root = std::move(*parsed);

  root.erase("openai_base_url");
  root.insert_or_assign("model_provider", std::string(provider_id));
  root.insert_or_assign("model", std::string(default_model));
  // Other providers are kept and only our entry is replaced. A model_providers that is not a table
  // is replaced by a new one.
  if (auto* providers = root.get_as<toml::table>("model_providers"))
    providers->insert_or_assign(provider_id, own_provider_table());
  else
    root.insert_or_assign("model_providers", toml::table{{provider_id, own_provider_table()}});
  return serialize_config(root);
}

Status write_codex_config() {
  std::lock_guard lock(codex_files_lock());
  if (auto s = make_dirs(codex_dir()); !s) return s;
  const std::string path = codex_config_path();

  // A file that exists but cannot be read is never overwritten blindly.
  auto old = read_existing(path);
  if (!old) return std::move(old).error();
  // A file that already uses our provider gets no backup, so configuring again does not pile up
  // copies.
  const bool backup = old->has_value() && !(valid_utf8(**old) && config_uses_own_provider(**old));

  // Serialized first: a table we cannot write leaves no backup behind either.
  auto text = configured_text(*old);
  if (!text) return std::move(text).error();
  if (backup)
    if (auto b = make_config_backup(**old); !b) return std::move(b).error();
  return replace_file(path, *text);
}

std::optional<std::string> latest_config_backup() {
  const std::string dir = codex_dir();
  std::optional<std::string> best;
  // With no dash in this prefix, any name starting with "config.toml.bak" qualifies. The greatest
  // by text wins, and names that are not UTF-8 are skipped.
  for (auto& name : names_starting_with(dir, "config.toml.bak"))
    if (valid_utf8(name) && (!best || name > *best)) best = std::move(name);
  if (!best) return best;
  return join_path(dir, *best);
}

}  // namespace tamri::codex
