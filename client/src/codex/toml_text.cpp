#include "codex/toml_text.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <string_view>

namespace tamri::codex {
namespace {

void append_quoted(std::string& out, std::string_view s) {
  out += '"';
  for (char ch : s) {
    auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04X", c);
          out += buf;
        } else {
          out += ch;  // UTF-8 passes as it is; the read-back check catches bad bytes
        }
    }
  }
  out += '"';
}

bool is_bare_key(std::string_view k) {
  if (k.empty()) return false;
  for (char c : k)
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-'))
      return false;
  return true;
}

void append_key(std::string& out, std::string_view k) {
  if (is_bare_key(k))
    out += k;
  else
    append_quoted(out, k);
}

void append_float(std::string& out, double d) {
  if (std::isnan(d)) {
    out += "nan";
    return;
  }
  if (std::isinf(d)) {
    out += d < 0 ? "-inf" : "inf";
    return;
  }
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, d);
  std::string_view s(buf, ec == std::errc() ? static_cast<std::size_t>(end - buf) : 0);
  out += s;
  // "1" or "-0" would read back as integers.
  if (s.find_first_of(".e") == std::string_view::npos) out += ".0";
}

void append_date(std::string& out, const toml::date& d) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04u-%02u-%02u", unsigned{d.year}, unsigned{d.month}, unsigned{d.day});
  out += buf;
}

void append_time(std::string& out, const toml::time& t) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02u:%02u:%02u", unsigned{t.hour}, unsigned{t.minute}, unsigned{t.second});
  out += buf;
  if (t.nanosecond == 0) return;
  std::snprintf(buf, sizeof buf, ".%09u", static_cast<unsigned>(t.nanosecond));
  std::string_view frac(buf);
  while (frac.back() == '0') frac.remove_suffix(1);
  out += frac;
}

void append_offset(std::string& out, const toml::time_offset& o) {
  if (o.minutes == 0) {
    out += 'Z';
    return;
  }
  int m = o.minutes;
  char sign = m < 0 ? '-' : '+';
  if (m < 0) m = -m;
  char buf[16];
  std::snprintf(buf, sizeof buf, "%c%02d:%02d", sign, m / 60, m % 60);
  out += buf;
}

void append_scalar(std::string& out, const toml::node& n) {
  switch (n.type()) {
    case toml::node_type::string: append_quoted(out, n.as_string()->get()); break;
    case toml::node_type::integer: out += std::to_string(n.as_integer()->get()); break;
    case toml::node_type::floating_point: append_float(out, n.as_floating_point()->get()); break;
    case toml::node_type::boolean: out += n.as_boolean()->get() ? "true" : "false"; break;
    case toml::node_type::date: append_date(out, n.as_date()->get()); break;
    case toml::node_type::time: append_time(out, n.as_time()->get()); break;
    case toml::node_type::date_time: {
      const auto& dt = n.as_date_time()->get();
      append_date(out, dt.date);
      out += 'T';
      append_time(out, dt.time);
      if (dt.offset) append_offset(out, *dt.offset);
      break;
    }
    default: break;  // tables and arrays go through value(); "none" fails the read-back check
  }
}

// toml++ flags no table as made by a dotted key: such a table carries its
// key's own source region, where a [header] table carries the header's,
// which starts at the '['. A copied node loses its region and gets a header.
bool is_dotted(const toml::key& k, const toml::table& t) {
  const auto& at = t.source().begin;
  return !t.is_inline() && !t.empty() && at && at == k.source().begin;
}

// What [[ ]] headers make: an array of non-inline tables only.
bool is_header_array(const toml::node& n) {
  const auto* a = n.as_array();
  if (!a || a->empty()) return false;
  for (const auto& e : *a) {
    const auto* t = e.as_table();
    if (!t || t->is_inline()) return false;
  }
  return true;
}

// Written under a header of its own rather than as a pair of its parent's.
bool has_own_header(const toml::key& k, const toml::node& v) {
  if (const auto* t = v.as_table()) return !t->is_inline() && !is_dotted(k, *t);
  return is_header_array(v);
}

// Keeps the user's layout: inline stays inline, dotted keys stay dotted keys
// and headers stay headers, so the text is as long and as deep as theirs.
// One path and one key buffer for the whole text, appended to and cut back.
class Writer {
 public:
  std::string out;

  void body(const toml::table& t) {
    bool first = true;
    pairs(t, 0, false, first);
    headers(t);
  }

 private:
  std::string path_;  // the header of the table being written
  std::string keys_;  // dotted key parts above the pair being written

  // The key = value pairs of `t`, dotted tables spelled out as dotted keys;
  // in a header's body (not in_line) the sub-tables with headers are left out.
  void pairs(const toml::table& t, std::size_t from, bool in_line, bool& first) {
    for (const auto& [k, v] : t) {
      const auto* sub = v.as_table();
      if (sub && is_dotted(k, *sub)) {
        const auto mark = keys_.size();
        append_key(keys_, k.str());
        keys_ += '.';
        pairs(*sub, from, in_line, first);
        keys_.resize(mark);
        continue;
      }
      if (!in_line && has_own_header(k, v)) continue;
      if (in_line && !first) out += ", ";
      first = false;
      out.append(keys_, from);
      append_key(out, k.str());
      out += " = ";
      value(v);
      if (!in_line) out += '\n';
    }
  }

  // A header is only needed where the table holds pairs of its own or
  // nothing at all; otherwise its sub-tables' headers define it.
  static bool needs_header(const toml::table& t) {
    if (t.empty()) return true;
    for (const auto& [k, v] : t)
      if (!has_own_header(k, v)) return true;
    return false;
  }

  void open(std::string_view open, std::string_view close) {
    if (!out.empty()) out += '\n';
    out += open;
    out += path_;
    out += close;
    out += '\n';
  }

  void headers(const toml::table& t) {
    for (const auto& [k, v] : t) {
      const auto* sub = v.as_table();
      const bool dotted = sub && is_dotted(k, *sub);
      if (!dotted && !has_own_header(k, v)) continue;
      const auto mark = path_.size();
      if (mark) path_ += '.';
      append_key(path_, k.str());
      if (dotted) {
        headers(*sub);  // its pairs went into the body above
      } else if (sub) {
        if (needs_header(*sub)) open("[", "]");
        body(*sub);
      } else {
        for (const auto& element : *v.as_array()) {
          open("[[", "]]");
          body(*element.as_table());
        }
      }
      path_.resize(mark);
    }
  }

  void inline_table(const toml::table& t) {
    if (t.empty()) {
      out += "{}";
      return;
    }
    out += "{ ";
    bool first = true;
    pairs(t, keys_.size(), true, first);
    out += " }";
  }

  void value(const toml::node& n) {
    if (const auto* t = n.as_table()) {
      inline_table(*t);
    } else if (const auto* a = n.as_array()) {
      out += '[';
      for (std::size_t i = 0; i < a->size(); ++i) {
        if (i) out += ", ";
        value((*a)[i]);
      }
      out += ']';
    } else {
      append_scalar(out, n);
    }
  }
};

bool same_float(double a, double b) {
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
  return a == b && std::signbit(a) == std::signbit(b);
}

}  // namespace

std::string toml_text(const toml::table& root) {
  Writer w;
  w.body(root);
  return std::move(w.out);
}

bool same_toml(const toml::node& a, const toml::node& b) {
  if (a.type() != b.type()) return false;
  switch (a.type()) {
    case toml::node_type::table: {
      const auto& x = *a.as_table();
      const auto& y = *b.as_table();
      if (x.size() != y.size()) return false;
      for (const auto& [k, v] : x) {
        const auto* w = y.get(k);
        if (!w || !same_toml(v, *w)) return false;
      }
      return true;
    }
    case toml::node_type::array: {
      const auto& x = *a.as_array();
      const auto& y = *b.as_array();
      if (x.size() != y.size()) return false;
      for (std::size_t i = 0; i < x.size(); ++i)
        if (!same_toml(x[i], y[i])) return false;
      return true;
    }
    case toml::node_type::string: return a.as_string()->get() == b.as_string()->get();
    case toml::node_type::integer: return a.as_integer()->get() == b.as_integer()->get();
    case toml::node_type::floating_point: return same_float(a.as_floating_point()->get(), b.as_floating_point()->get());
    case toml::node_type::boolean: return a.as_boolean()->get() == b.as_boolean()->get();
    case toml::node_type::date: return a.as_date()->get() == b.as_date()->get();
    case toml::node_type::time: return a.as_time()->get() == b.as_time()->get();
    case toml::node_type::date_time: return a.as_date_time()->get() == b.as_date_time()->get();
    case toml::node_type::none: return true;
  }
  return false;
}

}  // namespace tamri::codex
