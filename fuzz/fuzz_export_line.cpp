// Arbitrary .zshenv bytes (and a key after the first NUL): both rewrites keep
// every line that is not an export line, in order and byte for byte; adding
// ends each kept line with a line feed and then exactly our line; removing
// leaves no export line and keeps the file's final line feed. The line of a
// key that may be written is printable ASCII throughout.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "codex/env_export.h"

using namespace tamri::codex;

namespace {

// Lines as the file format defines them, written out here independently.
std::vector<std::string> lines_of(std::string_view text) {
  std::vector<std::string> out;
  while (!text.empty()) {
    std::size_t nl = text.find('\n');
    if (nl == std::string_view::npos) {
      out.emplace_back(text);
      break;
    }
    std::string_view line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.emplace_back(line);
    text.remove_prefix(nl + 1);
  }
  return out;
}

bool printable_ascii(std::string_view s) {
  for (unsigned char c : s)
    if (c < 0x20 || c > 0x7E) return false;
  return true;
}

std::string join(const std::vector<std::string>& lines) {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) out += (i ? "\n" : "") + lines[i];
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  std::size_t nul = in.find('\0');
  std::string_view old_text = in.substr(0, nul);
  std::string_view key = nul == std::string_view::npos ? std::string_view("sk-abc") : in.substr(nul + 1);

  std::vector<std::string> kept;
  bool had_export = false;
  for (const std::string& line : lines_of(old_text)) {
    if (is_export_line(line))
      had_export = true;
    else
      kept.push_back(line);
  }

  std::string own = own_export_line(key);
  if (own.empty() || own.back() != '\n' || !is_export_line(own.substr(0, own.size() - 1))) abort();

  if (exportable_key(key) && !printable_ascii(std::string_view(own).substr(0, own.size() - 1))) abort();

  std::string with;
  for (const std::string& line : kept) with += line + '\n';
  if (text_with_export(old_text, key) != with + own) abort();

  auto removed = text_without_export(old_text);
  if (removed.has_value() != had_export) abort();
  std::string without = join(kept);
  if (!kept.empty() && old_text.ends_with('\n')) without += '\n';
  if (removed && *removed != without) abort();
  if (removed && has_set_export_line(*removed)) abort();
  return 0;
}
