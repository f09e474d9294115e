#include "base/text.h"

#include <glib.h>

namespace tamri::codex {
namespace {

// The character at the front of s when it is valid UTF-8 and white space:
// its length in bytes, else 0.
std::size_t space_len_at(std::string_view s) {
  if (s.empty()) return 0;
  gunichar c = g_utf8_get_char_validated(s.data(), static_cast<gssize>(s.size()));
  if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) return 0;
  if (!is_unicode_space(c)) return 0;
  return static_cast<std::size_t>(g_utf8_skip[static_cast<unsigned char>(s.front())]);
}

}  // namespace

bool valid_utf8(std::string_view s) {
  return g_utf8_validate(s.data(), static_cast<gssize>(s.size()), nullptr);
}

bool is_unicode_space(char32_t c) {
  return c == 0x0B || c == 0x85 || g_unichar_isspace(static_cast<gunichar>(c));
}

std::string_view trim_start(std::string_view s) {
  while (std::size_t n = space_len_at(s)) s.remove_prefix(n);
  return s;
}

std::string_view trim_end(std::string_view s) {
  while (!s.empty()) {
    // Step back over continuation bytes to the last character's lead byte.
    std::size_t start = s.size() - 1;
    while (start > 0 && s.size() - start < 4 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    std::size_t n = space_len_at(s.substr(start));
    if (n == 0 || start + n != s.size()) break;
    s.remove_suffix(n);
  }
  return s;
}

std::string_view trim(std::string_view s) { return trim_end(trim_start(s)); }

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    auto nl = text.find('\n');
    if (nl == std::string_view::npos) {
      lines.push_back(text);
      break;
    }
    std::string_view line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    text.remove_prefix(nl + 1);
  }
  return lines;
}

}  // namespace tamri::codex
