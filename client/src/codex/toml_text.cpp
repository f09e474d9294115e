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

void append_inline(std::string& out, const toml::node& n);

void append_inline_table(std::string& out, const toml::table& t) {
  if (t.empty()) {
    out += "{}";
    return;
  }
  out += "{ ";
  bool first = true;
  for (const auto& [k, v] : t) {
    if (!first) out += ", ";
    first = false;
    append_key(out, k.str());
    out += " = ";
    append_inline(out, v);
  }
  out += " }";
}

void append_inline(std::string& out, const toml::node& n) {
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
    case toml::node_type::array: {
      const auto& a = *n.as_array();
      out += '[';
      for (std::size_t i = 0; i < a.size(); ++i) {
        if (i) out += ", ";
        append_inline(out, a[i]);
      }
      out += ']';
      break;
    }
    case toml::node_type::table: append_inline_table(out, *n.as_table()); break;
    case toml::node_type::none: break;  // never in a table; the read-back check fails it
  }
}

bool is_table_array(const toml::node& n) {
  const auto* a = n.as_array();
  return a && !a->empty() && a->is_array_of_tables();
}

// A header is only needed where the table holds values of its own or
// nothing at all; otherwise its sub-tables' headers define it.
bool needs_header(const toml::table& t) {
  if (t.empty()) return true;
  for (const auto& [k, v] : t)
    if (!v.is_table() && !is_table_array(v)) return true;
  return false;
}

void append_path(std::string& out, const std::string& path, std::string_view key) {
  out += path;
  if (!path.empty()) out += '.';
  append_key(out, key);
}

void append_body(std::string& out, const toml::table& t, const std::string& path) {
  for (const auto& [k, v] : t) {
    if (v.is_table() || is_table_array(v)) continue;
    append_key(out, k.str());
    out += " = ";
    append_inline(out, v);
    out += '\n';
  }
  for (const auto& [k, v] : t) {
    const auto* sub = v.as_table();
    if (!sub) continue;
    std::string sub_path;
    append_path(sub_path, path, k.str());
    if (needs_header(*sub)) {
      if (!out.empty()) out += '\n';
      out += '[' + sub_path + "]\n";
    }
    append_body(out, *sub, sub_path);
  }
  for (const auto& [k, v] : t) {
    if (!is_table_array(v)) continue;
    std::string sub_path;
    append_path(sub_path, path, k.str());
    for (const auto& element : *v.as_array()) {
      if (!out.empty()) out += '\n';
      out += "[[" + sub_path + "]]\n";
      append_body(out, *element.as_table(), sub_path);
    }
  }
}

bool same_float(double a, double b) {
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
  return a == b && std::signbit(a) == std::signbit(b);
}

}  // namespace

std::string toml_text(const toml::table& root) {
  std::string out;
  append_body(out, root, "");
  return out;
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
