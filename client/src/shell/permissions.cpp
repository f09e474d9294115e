/*
 * Matches "*" globs byte by byte and uses them for access checks: a URL passes the opener's scope
 * when no deny pattern and some allow pattern match, and a command passes when a grant with its
 * exact key matches the window label and is not local-only off our own page.
 */
#include "shell/permissions.h"

namespace tamri::shell {

bool glob_match(std::string_view pattern, std::string_view text) {
  // Iterative match with one back-track point: linear enough for short patterns
  // and never recursive on hostile input.
  std::size_t p = 0, t = 0, star = std::string_view::npos, resume = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      // On a mismatch, the last star swallows one more text byte and matching restarts just after
      // it: "a*c" on "abc" fails 'c' against 'b', then retries from text index 2 and matches.
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool UrlScope::permits(std::string_view url) const {
  // Deny runs first, so it outranks any allow.
  for (const auto& d : deny)
    if (glob_match(d, url)) return false;
  for (const auto& a : allow)
    if (glob_match(a, url)) return true;
  return false;
}

bool PermissionSet::allows(std::string_view key, std::string_view window_label, bool own_page) const {
  for (const auto& g : grants)
    if (g.key == key && glob_match(g.window_pattern, window_label) && (own_page || !g.local_only)) return true;
  return false;
}

}  // namespace tamri::shell
