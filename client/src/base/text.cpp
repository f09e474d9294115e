/*
 * Wraps GLib's character tables for UTF-8 checks, white-space trimming that stops at bytes that
 * are not UTF-8, and line splitting. It also lower-cases text independent of the locale, adding
 * two context rules the per-character table lacks.
 */
#include "base/text.h"

#include <glib.h>

#include <vector>

namespace tamri::text {
namespace {

// The character at the front of s when it is valid UTF-8 and white space:
// its length in bytes, else 0.
std::size_t space_len_at(std::string_view s) {
  if (s.empty()) return 0;
  gunichar c = g_utf8_get_char_validated(s.data(), static_cast<gssize>(s.size()));
  // -1 marks invalid UTF-8 and -2 a sequence cut short; neither counts as space, so trimming stops
  // there.
  if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) return 0;
  if (!is_unicode_space(c)) return 0;
  // The lead byte alone gives the length because the character is already validated.
  return static_cast<std::size_t>(g_utf8_skip[static_cast<unsigned char>(s.front())]);
}

}  // namespace

bool valid_utf8(std::string_view s) { return g_utf8_validate(s.data(), static_cast<gssize>(s.size()), nullptr); }

bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

bool is_unicode_space(char32_t c) { return c == 0x0B || c == 0x85 || g_unichar_isspace(static_cast<gunichar>(c)); }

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
    // The character found must end exactly at the end of s; a stray continuation byte or a
    // non-space stops the trimming.
    if (n == 0 || start + n != s.size()) break;
    s.remove_suffix(n);
  }
  return s;
}

std::string_view trim(std::string_view s) { return trim_end(trim_start(s)); }

// For example, "a\r\nb\n" gives "a" and "b", and "\n\n" gives two empty lines.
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

namespace {

bool is_cased(gunichar c) { return g_unichar_isupper(c) || g_unichar_islower(c) || g_unichar_istitle(c); }

bool is_case_ignorable(gunichar c) {
  switch (g_unichar_type(c)) {
    case G_UNICODE_NON_SPACING_MARK:
    case G_UNICODE_ENCLOSING_MARK:
    case G_UNICODE_FORMAT:
    case G_UNICODE_MODIFIER_LETTER:
    case G_UNICODE_MODIFIER_SYMBOL: return true;
    default:
      return c == '\'' || c == '.' || c == ':' || c == 0x00B7 || c == 0x2018 || c == 0x2019 || c == 0x2024 ||
             c == 0x2027;
  }
}

// Capital sigma at the end of a word becomes the final form.
bool is_final_sigma(const std::vector<gunichar>& text, std::size_t at) {
  // Case-ignorable characters are skipped both ways. "ΟΔΟΣ" ends in ς, while a lone "Σ" or a Σ
  // followed by a letter gives σ.
  std::size_t i = at;
  bool cased_before = false;
  while (i > 0) {
    gunichar c = text[--i];
    if (is_case_ignorable(c)) continue;
    cased_before = is_cased(c);
    break;
  }
  if (!cased_before) return false;
  for (std::size_t j = at + 1; j < text.size(); ++j) {
    if (is_case_ignorable(text[j])) continue;
    return !is_cased(text[j]);
  }
  return true;
}

}  // namespace

std::string unicode_lower(const std::string& text) {
  // The walk below stops at the first NUL through c_str and needs valid UTF-8. Such text therefore
  // only has A-Z lowered, and every other byte is kept.
  if (!valid_utf8(text) || text.find('\0') != std::string::npos) {
    std::string out = text;
    for (char& c : out)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
  }
  // GLib's whole-string lower-casing follows the process locale (a Turkish
  // one turns "I" into a dotless "ı"); the character tables do not.
  std::vector<gunichar> chars;
  for (const char* p = text.c_str(); *p; p = g_utf8_next_char(p)) chars.push_back(g_utf8_get_char(p));
  std::string out;
  out.reserve(text.size());
  auto put = [&out](gunichar c) {
    // g_unichar_to_utf8 writes at most 6 bytes.
    char buf[6];
    out.append(buf, static_cast<std::size_t>(g_unichar_to_utf8(c, buf)));
  };
  for (std::size_t i = 0; i < chars.size(); ++i) {
    gunichar c = chars[i];
    if (c == 0x0130) {  // capital I with dot: "i" and a combining dot above
      put('i');
      put(0x0307);
    } else if (c == 0x03A3) {
      put(is_final_sigma(chars, i) ? 0x03C2 : 0x03C3);
    } else {
      put(g_unichar_tolower(c));
    }
  }
  return out;
}

bool ascii_iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  // Bytes from 0x80 up compare unchanged, so non-ASCII letters must match exactly.
  auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c - 'A' + 'a') : c; };
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower(static_cast<unsigned char>(a[i])) != lower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

}  // namespace tamri::text
