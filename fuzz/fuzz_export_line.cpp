// Arbitrary .zshenv bytes (and a key after the first NUL), against a model
// of the two rewrites written out here on its own: the text is a run of
// lines, each ending in a line feed (a carriage return before it goes with
// it) except perhaps the last; a line is ours when, past any White_Space
// characters, it begins "export TAMRI_API_KEY=". Adding keeps every other
// line in order, each with a line feed, then exactly our line; removing
// keeps every other line in order with the line feed it had, and leaves the
// file alone when no line is ours. The line of a key that may be written is
// printable ASCII throughout.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "codex/env_export.h"

using namespace tamri::codex;

namespace {

struct Line {
  std::string_view content;  // without its line end
  bool line_feed = false;
};

std::vector<Line> lines_of(std::string_view text) {
  std::vector<Line> out;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t nl = text.find('\n', at);
    if (nl == std::string_view::npos) {
      out.push_back({text.substr(at), false});
      break;
    }
    std::size_t end = nl > at && text[nl - 1] == '\r' ? nl - 1 : nl;
    out.push_back({text.substr(at, end - at), true});
    at = nl + 1;
  }
  return out;
}

// Every character with the Unicode White_Space property, as UTF-8.
constexpr std::string_view white_space[] = {
    "\t",           "\n",           "\v",           "\f",           "\r",           " ",
    "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82",
    "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88",
    "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F",
    "\xE3\x80\x80",
};

bool ours(std::string_view line) {
  for (bool stripped = true; stripped;) {
    stripped = false;
    for (std::string_view ws : white_space)
      if (line.starts_with(ws)) {
        line.remove_prefix(ws.size());
        stripped = true;
      }
  }
  return line.starts_with("export TAMRI_API_KEY=");
}

bool printable_ascii(std::string_view s) {
  for (unsigned char c : s)
    if (c < 0x20 || c > 0x7E) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  std::size_t nul = in.find('\0');
  std::string_view old_text = in.substr(0, nul);
  std::string_view key = nul == std::string_view::npos ? std::string_view("sk-abc") : in.substr(nul + 1);

  std::string own = own_export_line(key);
  if (own.empty() || own.back() != '\n' || !ours(std::string_view(own).substr(0, own.size() - 1))) abort();
  if (exportable_key(key) && !printable_ascii(std::string_view(own).substr(0, own.size() - 1))) abort();

  std::string with, without;
  bool had_ours = false;
  for (const Line& line : lines_of(old_text)) {
    if (ours(line.content)) {
      had_ours = true;
      continue;
    }
    with.append(line.content) += '\n';
    without.append(line.content);
    if (line.line_feed) without += '\n';
  }
  if (text_with_export(old_text, key) != with + own) abort();

  auto removed = text_without_export(old_text);
  if (removed != (had_ours ? std::optional<std::string>(without) : std::nullopt)) abort();
  if (removed && has_set_export_line(*removed)) abort();
  return 0;
}
