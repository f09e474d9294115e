#include "codex/env_export.h"

#include "base/text.h"
#include "codex/files.h"
#include "codex/paths.h"

namespace tamri::codex {

using text::split_lines;
using text::trim;
using text::trim_start;
namespace {

std::string export_prefix() { return "export " + std::string(api_key_env_var) + "="; }

// Each line ends in a line feed, the last one only when `final_line_feed`.
std::string join(const std::vector<std::string_view>& lines, bool final_line_feed) {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i) out += '\n';
    out += lines[i];
  }
  if (final_line_feed && !lines.empty()) out += '\n';
  return out;
}

std::vector<std::string_view> other_lines(std::string_view text, bool& found) {
  std::vector<std::string_view> kept;
  found = false;
  for (auto line : split_lines(text)) {
    if (is_export_line(line))
      found = true;
    else
      kept.push_back(line);
  }
  return kept;
}

}  // namespace

bool is_export_line(std::string_view line) { return trim_start(line).starts_with(export_prefix()); }

std::string_view export_value(std::string_view line) { return trim_start(line).substr(export_prefix().size()); }

bool value_is_set(std::string_view value) {
  value = trim(value);
  while (!value.empty() && value.front() == '"') value.remove_prefix(1);
  while (!value.empty() && value.back() == '"') value.remove_suffix(1);
  while (!value.empty() && value.front() == '\'') value.remove_prefix(1);
  while (!value.empty() && value.back() == '\'') value.remove_suffix(1);
  return !value.empty();
}

bool has_set_export_line(std::string_view text) {
  for (auto line : split_lines(text))
    if (is_export_line(line) && value_is_set(export_value(line))) return true;
  return false;
}

// A line break inside the key would leave a line of its own behind that no
// later edit recognises; a byte above 0x7E can pair with the escaping
// backslash into one character in a GBK or Big5 shell.
bool exportable_key(std::string_view key) {
  for (unsigned char c : key)
    if (c < 0x20 || c > 0x7E) return false;
  return true;
}

std::string own_export_line(std::string_view key) {
  std::string out = export_prefix() + "\"";
  for (char c : key) {
    // Inside double quotes the shell still expands these four.
    if (c == '\\' || c == '"' || c == '$' || c == '`') out += '\\';
    out += c;
  }
  out += "\"\n";
  return out;
}

std::string text_with_export(std::string_view old_text, std::string_view key) {
  bool found = false;
  // Blank lines at the end stay, so that removing our line gives them back.
  std::string out = join(other_lines(old_text, found), true);
  out += own_export_line(key);
  return out;
}

std::optional<std::string> text_without_export(std::string_view old_text) {
  bool found = false;
  auto kept = other_lines(old_text, found);
  if (!found) return std::nullopt;
  // Each kept line keeps the line feed it had, or the next tool that appends
  // to the file glues its line to the user's. Only the text's last line can
  // lack one: when it ends the text unended and is kept, so does our result.
  const bool last_unended =
      !kept.empty() && kept.back().data() + kept.back().size() == old_text.data() + old_text.size();
  return join(kept, !last_unended);
}

Status write_env_export(const std::string& key) {
  if (!exportable_key(key)) return io_error(std::string("the API key holds a character other than printable ASCII"));
  std::lock_guard lock(codex_files_lock());
  const std::string path = zshenv_path();
  // A file we cannot read is not replaced: its lines would be lost.
  auto old = read_existing(path);
  if (!old) return std::move(old).error();
  return replace_file(path, text_with_export(old->value_or(std::string()), key));
}

Status remove_env_export() {
  std::lock_guard lock(codex_files_lock());
  const std::string path = zshenv_path();
  auto old = read_existing(path);
  if (!old || !old->has_value()) return ok_status();
  auto text = text_without_export(**old);
  if (!text) return ok_status();
  return replace_file(path, *text);
}

}  // namespace tamri::codex
