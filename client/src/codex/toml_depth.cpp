#include "codex/toml_depth.h"

#include <algorithm>
#include <limits>
#include <vector>

namespace tamri::codex {
namespace {

// Both figures in one walk; the nesting one is complete only when the walk
// does not stop at the cap.
class Scan {
 public:
  Scan(std::string_view text, std::size_t cap) : t_(text), cap_(cap) {}

  std::size_t run() {
    if (t_.starts_with("\xEF\xBB\xBF")) i_ = 3;
    while (i_ < t_.size()) {
      char c = t_[i_];
      if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
        ++i_;
      } else if (c == '#') {
        skip_line();
      } else if (c == '[') {
        if (!header()) return cap_ + 1;
      } else if (!key_value()) {
        return cap_ + 1;
      }
    }
    return deepest_;
  }

  std::size_t nesting() const { return nesting_; }

 private:
  struct Open {
    bool table;
    std::size_t key_parts;  // of the key whose value is being read, in a table
    std::size_t level;      // its statement's nesting, itself included
  };

  bool at(char c) const { return i_ < t_.size() && t_[i_] == c; }
  bool note(std::size_t depth) {
    deepest_ = std::max(deepest_, depth);
    return depth <= cap_;
  }
  void nest(std::size_t level) { nesting_ = std::max(nesting_, level); }
  void skip_line() {
    while (i_ < t_.size() && t_[i_] != '\n') ++i_;
  }

  // A string of either kind starting at i_, single- or multi-line.
  void skip_string() {
    const char q = t_[i_];
    const bool escapes = q == '"';
    if (t_.substr(i_, 3) == std::string_view(q == '"' ? "\"\"\"" : "'''")) {
      i_ += 3;
      while (i_ < t_.size()) {
        if (escapes && t_[i_] == '\\') {
          i_ = std::min(i_ + 2, t_.size());
        } else if (t_[i_] == q && t_.substr(i_, 3) == std::string_view(q == '"' ? "\"\"\"" : "'''")) {
          // Up to two more quotes before the closing three belong to the text.
          while (at(q)) ++i_;
          return;
        } else {
          ++i_;
        }
      }
      return;
    }
    ++i_;
    while (i_ < t_.size() && t_[i_] != '\n') {
      char c = t_[i_++];
      if (c == q) return;
      if (escapes && c == '\\' && i_ < t_.size() && t_[i_] != '\n') ++i_;
    }
  }

  // The parts of a (dotted) key; stops at a character no key holds.
  std::size_t key() {
    std::size_t parts = 1;
    while (i_ < t_.size()) {
      char c = t_[i_];
      if (c == '=' || c == '[' || c == ']' || c == '{' || c == '}' || c == ',' || c == '#' || c == '\n') break;
      if (c == '"' || c == '\'') {
        skip_string();
        continue;
      }
      if (c == '.') ++parts;
      ++i_;
    }
    return parts;
  }

  bool header() {
    ++i_;
    const bool array = at('[');
    if (array) ++i_;
    std::size_t parts = key();
    nest(parts + array);
    if (parts > cap_) return note(parts);
    // Each earlier [[...]] as long as a prefix of this path may be an array
    // on the way down, one level for its element.
    if (array) {
      if (array_headers_.size() <= parts) array_headers_.resize(parts + 1);
      array_headers_[parts] = true;
    }
    std::size_t depth = parts;
    for (std::size_t j = 1; j <= parts && j < array_headers_.size(); ++j) depth += array_headers_[j];
    base_ = depth;
    skip_line();
    return note(depth);
  }

  bool key_value() {
    const std::size_t parts = key();
    std::size_t depth = base_ + parts;
    if (!note(depth)) return false;
    if (!at('=')) {
      skip_line();
      return true;
    }
    ++i_;
    // Only the inner parts of a dotted key open tables of its statement.
    nest(parts - 1);
    std::vector<Open> open;  // arrays and inline tables around i_
    bool want_key = false;
    while (i_ < t_.size()) {
      char c = t_[i_];
      if (c == '\n' && open.empty()) break;
      if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
        ++i_;
        continue;
      }
      if (c == '#') {
        skip_line();
        continue;
      }
      if (want_key && c != '}' && c != ',') {
        want_key = false;
        open.back().key_parts = key();
        depth += open.back().key_parts;
        if (!note(depth)) return false;
        if (at('=')) ++i_;
        continue;
      }
      switch (c) {
        case '"':
        case '\'': skip_string(); continue;
        case '[':
        case '{':
          if (open.size() >= cap_) return note(cap_ + 1);
          // One level below its parent's value, which in an inline table
          // lies under the key's parts, the first of them the table's own.
          open.push_back({c == '{', 0,
                          open.empty()        ? parts
                          : open.back().table ? open.back().level + open.back().key_parts
                                              : open.back().level + 1});
          nest(open.back().level);
          want_key = c == '{';
          if (c == '[') ++depth;
          if (!note(depth)) return false;
          break;
        case ']':
        case '}':
          if (!open.empty()) {
            depth -= open.back().table ? open.back().key_parts : 1;
            open.pop_back();
          }
          want_key = false;
          break;
        case ',':
          if (!open.empty() && open.back().table) {
            depth -= open.back().key_parts;
            open.back().key_parts = 0;
            want_key = true;
          }
          break;
        default: break;
      }
      ++i_;
    }
    return true;
  }

  std::string_view t_;
  std::size_t cap_;
  std::size_t i_ = 0;
  std::size_t base_ = 0;  // depth of the current header's table
  std::size_t deepest_ = 0;
  std::size_t nesting_ = 0;
  std::vector<bool> array_headers_;  // by part count, the [[...]] headers seen
};

}  // namespace

std::size_t toml_depth(std::string_view text, std::size_t cap) { return Scan(text, cap).run(); }

std::size_t toml_nesting(std::string_view text) {
  Scan scan(text, std::numeric_limits<std::size_t>::max());
  scan.run();
  return scan.nesting();
}

}  // namespace tamri::codex
