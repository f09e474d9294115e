#pragma once
// The line in ~/.zshenv that exports the API key for the Codex tool.
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace tamri::codex {

// After leading Unicode white space the line begins "export TAMRI_API_KEY=";
// the rest is its value. Works on bytes that are not UTF-8 too.
bool is_export_line(std::string_view line);
std::string_view export_value(std::string_view line);

// Not empty once trimmed and stripped of double, then single quotes.
bool value_is_set(std::string_view value);

// Some export line has a set value.
bool has_set_export_line(std::string_view text);

// Printable ASCII only (0x20-0x7E): control bytes, DEL and every byte above
// are refused. A line break would leave a line of its own behind that no
// later edit recognises; a byte above 0x7F can pair with the escaping
// backslash into one character in a GBK or Big5 shell, which then expands
// what follows.
bool exportable_key(std::string_view key);

// Our own line, with a line feed; the key is escaped for double quotes.
std::string own_export_line(std::string_view key);

// Pure text steps of the two operations below.
std::string text_with_export(std::string_view old_text, std::string_view key);
// nullopt when the text has no export line (the file stays untouched); each
// line left keeps the line feed it had.
std::optional<std::string> text_without_export(std::string_view old_text);

Status write_env_export(const std::string& key);
Status remove_env_export();

}  // namespace tamri::codex
