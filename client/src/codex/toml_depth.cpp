#include "codex/toml_depth.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <unordered_map>
#include <vector>

namespace tamri::codex {
namespace {

void append_utf8(std::string& out, std::uint32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | ((c >> 18) & 0x07));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

int hex_digit(char h) {
  if (h >= '0' && h <= '9') return h - '0';
  if (h >= 'a' && h <= 'f') return h - 'a' + 10;
  if (h >= 'A' && h <= 'F') return h - 'A' + 10;
  return -1;
}

// The arrays of tables that [[...]] headers made, as a trie of their key
// parts: one entry per part of a [[...]] header, so memory stays linear in
// the text; other headers only walk it. A header reaches an array's latest
// element, and each [[...]] starts a new one without the sub-arrays of the
// one before, so children are filed under the element their parent was on.
class TableArrays {
 public:
  // One header's path, part by part; `array` for [[...]].
  void start(bool array) {
    array_ = array;
    off_trie_ = false;
    under_ = 0;
    count_ = 0;
  }
  void inner(std::string_view part) { step(part, false); }
  void last(std::string_view part) { step(part, true); }
  // The arrays on the path, the header's own included.
  std::size_t count() const { return count_; }

 private:
  struct Node {
    bool array;
    std::uint64_t children;  // what its children are filed under
  };

  void step(std::string_view part, bool last) {
    if (off_trie_) return;
    key_.assign(reinterpret_cast<const char*>(&under_), sizeof under_);
    key_ += part;
    auto it = nodes_.find(key_);
    if (it == nodes_.end()) {
      // No [[...]] went this way, so none lies further down it.
      if (!array_) {
        off_trie_ = true;
        return;
      }
      it = nodes_.emplace(key_, Node{false, next_++}).first;
    }
    Node& node = it->second;
    if (last && array_) node = {true, next_++};
    count_ += node.array;
    under_ = node.children;
  }

  std::unordered_map<std::string, Node> nodes_;  // by parent's children id, then part
  std::string key_;
  std::uint64_t next_ = 1;  // 0 files the root's children
  std::uint64_t under_ = 0;
  bool array_ = false;
  bool off_trie_ = false;
  std::size_t count_ = 0;
};

// Both figures in one walk over the text: `depth` counts levels of toml++'s
// tree from the root, `level` counts them from the statement they are in
// (the nesting figure). The nesting figure is complete only when the walk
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
      } else if (!pair()) {
        return cap_ + 1;
      }
    }
    return deepest_;
  }

  std::size_t nesting() const { return nesting_; }

 private:
  // An array or inline table around the value being read.
  struct Open {
    bool table;
    std::size_t depth;          // its own
    std::size_t level;          // its own
    std::size_t key_parts = 0;  // in a table, of the key whose value is next
  };

  // Where a value inside `o` sits: an element one below it, a table's value
  // as many below as its key has parts.
  static std::size_t below(const Open& o) { return o.table ? o.key_parts : 1; }

  bool at(char c) const { return i_ < t_.size() && t_[i_] == c; }
  // Something sits at `depth`; false once that is past the cap.
  bool reach(std::size_t depth) {
    deepest_ = std::max(deepest_, depth);
    return depth <= cap_;
  }
  // A statement opens a table or an array at `level`.
  void nest(std::size_t level) { nesting_ = std::max(nesting_, level); }
  void skip_line() {
    while (i_ < t_.size() && t_[i_] != '\n') ++i_;
  }

  // After the backslash at i_ - 1; with `into`, adds the character it stands for.
  void escape(std::string* into) {
    const char e = t_[i_++];
    if (!into) return;
    std::uint32_t code = 0;
    std::size_t digits = e == 'u' ? 4 : e == 'U' ? 8 : 0;
    switch (e) {
      case 'b': *into += '\b'; return;
      case 't': *into += '\t'; return;
      case 'n': *into += '\n'; return;
      case 'f': *into += '\f'; return;
      case 'r': *into += '\r'; return;
      case 'u':
      case 'U': break;
      default: *into += e; return;  // '"' and '\\'; others do not parse
    }
    for (; digits > 0 && i_ < t_.size() && hex_digit(t_[i_]) >= 0; --digits, ++i_)
      code = code << 4 | static_cast<std::uint32_t>(hex_digit(t_[i_]));
    append_utf8(*into, code);
  }

  // A string of either kind starting at i_, single- or multi-line; with
  // `into`, a single-line one adds its text as toml++ reads it (keys hold
  // no other kind).
  void skip_string(std::string* into = nullptr) {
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
      if (escapes && c == '\\' && i_ < t_.size() && t_[i_] != '\n') {
        escape(into);
      } else if (into) {
        *into += c;
      }
    }
  }

  // The parts of a (dotted) key; stops at a character no key holds. With
  // `arrays`, walks each part as toml++ spells it, up to the cap.
  std::size_t key(TableArrays* arrays = nullptr) {
    std::size_t parts = 1;
    part_.clear();
    while (i_ < t_.size()) {
      char c = t_[i_];
      if (c == '=' || c == '[' || c == ']' || c == '{' || c == '}' || c == ',' || c == '#' || c == '\n') break;
      if (c == '"' || c == '\'') {
        skip_string(arrays ? &part_ : nullptr);
        continue;
      }
      if (c == '.') {
        ++parts;
        if (arrays) arrays->inner(part_);
        if (parts > cap_) arrays = nullptr;
        part_.clear();
      } else if (arrays && c != ' ' && c != '\t') {
        part_ += c;
      }
      ++i_;
    }
    if (arrays) arrays->last(part_);
    return parts;
  }

  bool header() {
    ++i_;
    const bool array = at('[');
    if (array) ++i_;
    arrays_.start(array);
    const std::size_t parts = key(&arrays_);
    nest(parts + array);
    if (parts > cap_) return reach(parts);
    // One level more for the element of each array on the path.
    base_ = parts + arrays_.count();
    skip_line();
    return reach(base_);
  }

  // key = value, under the current header's table.
  bool pair() {
    const std::size_t parts = key();
    if (!reach(base_ + parts)) return false;
    // Only the inner parts of a dotted key open tables of its statement.
    nest(parts - 1);
    if (!at('=')) {
      skip_line();
      return true;
    }
    ++i_;
    return value(base_ + parts, parts);
  }

  // A key inside the inline table `o`, up to its "=".
  bool inline_key(Open& o) {
    o.key_parts = key();
    if (!reach(o.depth + o.key_parts)) return false;
    nest(o.level + o.key_parts - 1);
    if (at('=')) ++i_;
    return true;
  }

  // The value of a pair, which sits at `depth` and `level`, with every array
  // and inline table in it; ends at the line end outside them.
  bool value(std::size_t depth, std::size_t level) {
    std::vector<Open> open;
    bool want_key = false;
    while (i_ < t_.size()) {
      char c = t_[i_];
      if (c == '\n' && open.empty()) break;
      if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
        ++i_;
      } else if (c == '#') {
        skip_line();
      } else if (c == ']' || c == '}' || c == ',') {
        if (c != ',' && !open.empty()) open.pop_back();
        want_key = c == ',' && !open.empty() && open.back().table;
        ++i_;
      } else if (want_key) {
        want_key = false;
        if (!inline_key(open.back())) return false;
      } else {
        // A value starts here; an empty array holds none, so adds no level.
        const std::size_t d = open.empty() ? depth : open.back().depth + below(open.back());
        const std::size_t l = open.empty() ? level : open.back().level + below(open.back());
        if (!reach(d)) return false;
        if (c == '"' || c == '\'') {
          skip_string();
          continue;
        }
        if (c == '[' || c == '{') {
          nest(l);
          open.push_back({c == '{', d, l});
          want_key = c == '{';
        }
        ++i_;
      }
    }
    return true;
  }

  std::string_view t_;
  std::size_t cap_;
  std::size_t i_ = 0;
  std::size_t base_ = 0;  // depth of the current header's table
  std::size_t deepest_ = 0;
  std::size_t nesting_ = 0;
  TableArrays arrays_;
  std::string part_;  // the key part being read
};

}  // namespace

std::size_t toml_depth(std::string_view text, std::size_t cap) { return Scan(text, cap).run(); }

std::size_t toml_nesting(std::string_view text) {
  Scan scan(text, std::numeric_limits<std::size_t>::max());
  scan.run();
  return scan.nesting();
}

}  // namespace tamri::codex
