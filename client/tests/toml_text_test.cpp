/*
 * Checks that serialize_config turns a toml::table into text that parse_config reads back as a
 * same_toml table. Each test parses a fixture, writes it, parses the result and compares the two,
 * and some also require a given whole line in the output. User layouts must come back no longer
 * than toml_text_growth times the input plus toml_text_slack, and no deeper by toml_nesting, also
 * when write_codex_config adds the client's provider in a TempHome. RandomDocs builds tables from
 * a fixed seed out of awkward keys, strings, numbers and dates. Tables no text can hold must be
 * refused with an error.
 */
#include "codex/toml_text.h"

#include <gtest/gtest.h>
#include <toml++/toml.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "codex/config_writer.h"
#include "codex/paths.h"
#include "codex/toml_depth.h"
#include "support/temp_home.h"

namespace tamri::codex {
namespace {

// A fixture that does not parse is reported and yields an empty table, so the case still runs and
// fails on its comparisons.
toml::table parse(const std::string& text) {
  auto t = parse_config(text);
  EXPECT_TRUE(t.has_value()) << "fixture does not parse:\n" << text;
  // Moved, not copied: a copy drops the source regions the writer reads the layout from.
  return t ? std::move(*t) : toml::table{};
}

// The written text, parsed again; fails the test when either step fails.
std::optional<toml::table> written_and_read(const toml::table& t, std::string* text = nullptr) {
  // Each step records its own failure, and callers skip the case on nullopt.
  auto written = serialize_config(t);
  if (!written) {
    ADD_FAILURE() << written.error().message;
    return std::nullopt;
  }
  // The text is handed out only when writing worked, for the caller's failure messages.
  if (text) *text = *written;
  auto back = parse_config(*written);
  if (!back) ADD_FAILURE() << "written text does not parse:\n" << *written;
  return back;
}

struct Case {
  const char* name;
  std::string toml;
  std::string written_line;  // a line the output must hold, or empty
};

TEST(TomlText, ValuesAndKeysReadBackTheSame) {
  const Case cases[] = {
      {"triple quote in string", "x = \"a\\n'''\"", "x = \"a\\n'''\""},
      {"string starts with line feed", "x = \"\\nabc\"", "x = \"\\nabc\""},
      {"triple double quote", "x = '\"\"\"'", "x = \"\\\"\\\"\\\"\""},
      {"escapes and controls", "x = \"\\\"\\\\\\b\\t\\n\\f\\r\\u0000\\u001f\\u007f\"",
       "x = \"\\\"\\\\\\b\\t\\n\\f\\r\\u0000\\u001F\\u007F\""},
      {"literal and multi-line", "a = 'C:\\dir'\nb = \"\"\"\none\ntwo\"\"\"\nc = '''\n'x'\n'''", "a = \"C:\\\\dir\""},
      {"unicode", "x = \"中文 é \\u00e9\"", "x = \"中文 é é\""},
      {"quoted key with triple quote", "\"'''\" = \"\"", "\"'''\" = \"\""},
      {"odd keys", "\"\" = 1\n\"a b\" = 2\n\"a.b\" = 3\n\"中\" = 4\n\"t\\tx\" = 5\n\"\\\"\" = 6\nA-z_09 = 7",
       "\"a.b\" = 3"},
      {"dotted header with quotes", "[a.\"b'''c\"]\nk = 1", "[a.\"b'''c\"]"},
      {"header with space", "[a.\"b c\".d]\nk = 1", "[a.\"b c\".d]"},
      {"array of tables header", "[[x.\"y z\"]]\nk = 1\n[[x.\"y z\"]]\nk = 2", "[[x.\"y z\"]]"},
      {"inline table keys", "t = [1, { \"a b\" = 1, \"'''\" = \"x\", c.d = 2 }]",
       "t = [1, { \"'''\" = \"x\", \"a b\" = 1, c.d = 2 }]"},
      {"dotted keys", "a.b.c = 1\na.\"x y\" = 2", ""},
      {"float 0.1", "x = 0.1", "x = 0.1"},
      {"float 0.30000000000000004", "x = 0.30000000000000004", "x = 0.30000000000000004"},
      {"float 1e300", "x = 1e300", "x = 1e+300"},
      {"integral float", "x = 1.0\ny = -0.0\nz = 1e16", "x = 1.0"},
      {"float extremes", "x = 5e-324\ny = 1.7976931348623157e308\nz = 2.2250738585072014e-308\nw = 1e-7", "x = 5e-324"},
      {"inf and nan", "a = inf\nb = -inf\nc = nan\nd = -nan\ne = +inf", "b = -inf"},
      {"integers", "a = -9223372036854775808\nb = 0x7fffffffffffffff\nc = 0o17\nd = 0b101\ne = 1_000\nf = +5",
       "b = 9223372036854775807"},
      {"booleans", "t = true\nf = false", "f = false"},
      {"dates and times",
       "d = 1979-05-27\nt = 07:32:00.999999\nu = 00:00:00\nz = 1979-05-27T07:32:00Z\n"
       "o = 1979-05-27T00:32:00.123-07:00\nq = 1979-05-27T07:32:00+05:45\nl = 1979-05-27 07:32:01.5\n"
       "n = 0001-01-01T00:00:00.000000001-00:00",
       "o = 1979-05-27T00:32:00.123-07:00"},
      {"arrays", "a = [1, [2, \"x\", [[]]], [], 1.5, {}, {b = [1, {c = 'd'}]}, 1979-05-27]\nb = [[{x = 1}], [{}]]", ""},
      {"array of tables with sub-tables",
       "[[fruit]]\nname = \"apple\"\n[fruit.physical]\ncolor = \"red\"\n[[fruit.variety]]\nname = \"x\"\n"
       "[[fruit.variety]]\n[[fruit]]\nname = \"banana\"\n[[fruit.variety]]\nname = \"y\"",
       "[[fruit.variety]]"},
      {"inline array of tables", "a = [{}, {x = [{y = 1}]}]", ""},
      {"empty tables", "[a]\n[b.c]\n[d]\ne = {}\n[[f]]\n[f.g]", "[b.c]"},
      {"table holding only tables", "[a]\n[a.b]\nk = 1\n[a.c.d]", ""},
      {"plain keys after tables in the input", "[t]\nk = 1\n[u]\nv = 2", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto t = parse(c.toml);
    std::string text;
    auto back = written_and_read(t, &text);
    if (!back) continue;
    EXPECT_TRUE(same_toml(*back, t)) << text;
    if (!c.written_line.empty()) {
      // The line feeds on both sides make the match a whole line, so a wanted "x = 1.0" is not met
      // by "x = 1.05".
      EXPECT_NE(("\n" + text).find("\n" + c.written_line + "\n"), std::string::npos) << text;
    }
    // No value is ever written as a literal string.
    for (const char* literal_start : {"= '", "['", ", '"})
      EXPECT_EQ(text.find(literal_start), std::string::npos) << text;
  }
}

std::string repeat(std::string_view part, std::size_t n) {
  std::string s;
  // Reserving the exact final size lets the 10,000-copy fixtures append without regrowing.
  s.reserve(part.size() * n);
  while (n-- > 0) s += part;
  return s;
}

// A chain of inline tables `levels` deep ending in 1: {e = {e = 1}}.
std::string inline_chain(std::size_t levels, std::string_view open = "{e = ", std::string_view close = "}") {
  // inline_chain(2) is "{e = {e = 1}}"; with "{ e = " and " }" it gives the writer's spacing, "{ e
  // = { e = 1 } }".
  return repeat(open, levels) + "1" + repeat(close, levels);
}

struct Shape {
  const char* name;
  std::string toml;
  std::string written_line;  // a line the output must hold, or empty
};

std::vector<Shape> user_shapes() {
  // A name this long makes any repetition of it in the output show against the size bound.
  const std::string long_name(10000, 'n');
  // The spaces force the key to be quoted, and 5000 copies of "k " make it 10,000 characters.
  const std::string long_key = repeat("k ", 5000);
  // As deep as the client reads: a header of these parts plus its key.
  const std::string chain = repeat("k.", max_toml_depth - 2) + "k";
  // Each expected line is the user's own line, apart from the writer's spacing inside braces, so
  // headers, dotted keys and inline tables stay where the user put them.
  return {
      {"long name times many empty tables", "[" + long_name + "]\nx = [" + repeat("{}, ", 9999) + "{}]",
       "x = [" + repeat("{}, ", 9999) + "{}]"},
      {"inline chain under a dotted key", "[a]\nb.c.d = " + inline_chain(78),
       "b.c.d = " + inline_chain(78, "{ e = ", " }")},
      {"inline tables under a header", "[t]\nx = {a = 1, b = {c = 2}}\ny = [{d = 3}, {}]\n[t.u]\nz = {}",
       "x = { a = 1, b = { c = 2 } }"},
      {"dotted keys under a header", "[x]\na.b.c = 1\na.d = 2\ne = 3", "a.b.c = 1"},
      {"dotted keys at the root", "a.b = 1\nc.d.e = {f = 1}\n[g]", "c.d.e = { f = 1 }"},
      {"header under a dotted table", "[fruit]\napple.color = 'red'\n[fruit.apple.texture]\nsmooth = true",
       "[fruit.apple.texture]"},
      {"[[ ]] under a dotted table", "a.b = 1\n[[a.c]]\nd = 2\n[[a.c]]", "[[a.c]]"},
      {"dotted key into a table its header implied", "[a.b.c]\n[a]\nb.x = 1", ""},
      {"header holding only sub-tables", "[a]\n[a.b]\nk = 1\n[a.c.d]\n[a.c.e]\nf = 2", "[a.b]"},
      {"[[ ]] elements holding inline tables", "[[p]]\nq = {r = 1}\n[[p]]\nq = {}\ns.t = [{u = [{}]}]",
       "s.t = [{ u = [{}] }]"},
      {"[[ ]] element with a sub-table", "[[p]]\n[p.q]\nr = 1\n[[p]]\n[[p.s]]", "[p.q]"},
      {"10,000-character key", "\"" + long_key + "!\" = 1\n[\"" + long_key + "\"]\nv = {}\n[x.\"" + long_key + "\"]",
       "[x.\"" + long_key + "\"]"},
      {"empty inline tables", "e = {}\n[t]\nf = {}\ng = [{}, []]\nh = {i = {}}", "h = { i = {} }"},
      {"dotted keys inside inline tables", "x = {a.b = 1, a.c = {d.e = 2}}", "x = { a.b = 1, a.c = { d.e = 2 } }"},
      {"inline array of arrays of tables", "x = [[{a = 1}], [{}, {b = [{}]}]]",
       "x = [[{ a = 1 }], [{}, { b = [{}] }]]"},
      {"deep header chain", "[" + chain + "]\nv = 1", "v = 1"},
      {"deep dotted key", chain + " = 1", chain + " = 1"},
      {"providers by dotted keys", "model_providers.other.name = 'x'\nmodel = 'm'",
       "model_providers.other.name = \"x\""},
      {"providers inline", "model_providers = {other = {name = 'x'}}", ""},
      {"chain of headers each with a value", "[k]\nv = 1\n[k.k]\nv = 1\n[k.k.k]\nv = 1\n[k.k.k.k]", "[k.k.k]"},
  };
}

// Whatever layout the user chose stays (each case's line is written as is):
// the text reads back the same, is no deeper than theirs, and is at most
// toml_text_growth times as long plus toml_text_slack.
TEST(TomlText, UserLayoutKeptNoDeeperWithinTheSizeBound) {
  for (const auto& c : user_shapes()) {
    SCOPED_TRACE(c.name);
    auto t = parse(c.toml);
    std::string text;
    auto back = written_and_read(t, &text);
    if (!back) continue;
    EXPECT_TRUE(same_toml(*back, t)) << text.substr(0, 2000);
    EXPECT_LE(text.size(), toml_text_growth * c.toml.size() + toml_text_slack) << text.substr(0, 2000);
    EXPECT_LE(toml_nesting(text), toml_nesting(c.toml)) << text.substr(0, 2000);
    if (!c.written_line.empty()) {
      EXPECT_NE(("\n" + text).find("\n" + c.written_line + "\n"), std::string::npos) << text.substr(0, 2000);
    }
  }
}

// Through the client's own change: the text is no deeper than the deeper of
// the user's and ours, no longer than the size bound on the user's text plus
// ours, uses our provider, and the provider table comes under its own header.
TEST(TomlText, ClientKeysAddOnlyTheirOwnText) {
  // The provider header as a line of its own: the leading line feed keeps it from matching the
  // middle of another line.
  const std::string header = "\n[model_providers." + std::string(provider_id) + "]\n";
  std::string own;
  {
    test::TempHome home;
    ASSERT_TRUE(write_codex_config().ok());
    own = test::read_file(home / ".codex/config.toml");
  }
  ASSERT_NE(own.find(header), std::string::npos) << own;
  for (const auto& c : user_shapes()) {
    SCOPED_TRACE(c.name);
    test::TempHome home;
    std::filesystem::create_directories(home / ".codex");
    test::write_file(home / ".codex/config.toml", c.toml);
    ASSERT_TRUE(write_codex_config().ok());
    auto text = test::read_file(home / ".codex/config.toml");
    // The allowance is the user's bound plus the whole of the client's own file, since ours is
    // added beside the user's settings.
    EXPECT_LE(text.size(), toml_text_growth * c.toml.size() + own.size() + toml_text_slack);
    EXPECT_LE(toml_nesting(text), std::max(toml_nesting(c.toml), toml_nesting(own)));
    EXPECT_TRUE(config_uses_own_provider(text)) << text.substr(0, 2000);
    // An inline table can take no header: ours joins the user's inline one.
    if (c.toml.find("model_providers = {") == std::string::npos) {
      EXPECT_NE(text.find(header), std::string::npos);
    }
  }
}

// The values the cases above only compare as a whole, checked one by one
// against toml++'s own reading of the input.
TEST(TomlText, ExactValuesKept) {
  // One value of each kind whose text is easy to lose: a string with ''' and a line feed, 0.1,
  // 1e300, nan, -0.0, an offset with microseconds and a fractional time.
  auto t = parse(
      "s = \"a\\n'''\"\nlf = \"\\nabc\"\n\"'''\" = \"q\"\nf = 0.1\ng = 1e300\nn = nan\nz = -0.0\n"
      "o = 1979-05-27T00:32:00.999999-07:00\nt = 07:32:00.5\n[a.\"b'''c\"]\nk = 1\n");
  auto back = written_and_read(t);
  ASSERT_TRUE(back);
  EXPECT_EQ((*back)["s"].value<std::string>(), "a\n'''");
  EXPECT_EQ((*back)["lf"].value<std::string>(), "\nabc");
  EXPECT_EQ((*back)["'''"].value<std::string>(), "q");
  // Exact equality: 0.1 must come back as the very same double, not a near one.
  EXPECT_EQ((*back)["f"].value<double>(), 0.1);
  EXPECT_EQ((*back)["g"].value<double>(), 1e300);
  // value_or(0) makes a missing value fail isnan, and value_or(1) below makes one fail signbit, so
  // an absent value never passes.
  EXPECT_TRUE(std::isnan((*back)["n"].value<double>().value_or(0)));
  EXPECT_TRUE(std::signbit((*back)["z"].value<double>().value_or(1)));
  auto o = (*back)["o"].value<toml::date_time>();
  ASSERT_TRUE(o && o->offset);
  // -07:00 is -420 minutes, and .999999 seconds is 999999000 nanoseconds.
  EXPECT_EQ(o->offset->minutes, -7 * 60);
  EXPECT_EQ(o->time.nanosecond, 999999000u);
  EXPECT_EQ((*back)["t"].value<toml::time>()->nanosecond, 500000000u);
  EXPECT_EQ((*back)["a"]["b'''c"]["k"].value<int64_t>(), 1);
  // No top-level entry was added or lost.
  EXPECT_EQ(back->size(), t.size());
}

TEST(TomlText, SameTomlTellsValuesApart) {
  // Each pair differs in one thing only: number type, sign of zero, key name, order or length of
  // an array, a value, the offset of a date-time, a fraction of a second or an extra key.
  const std::pair<const char*, const char*> different[] = {
      {"x = 1", "x = 1.0"},
      {"x = 0.0", "x = -0.0"},
      {"x = 1", "y = 1"},
      {"x = [1, 2]", "x = [2, 1]"},
      {"x = [1]", "x = [1, 1]"},
      {"[a]\nb = 1", "[a]\nb = 2"},
      {"x = 'a'", "x = 'b'"},
      {"x = 1979-05-27T00:00:00Z", "x = 1979-05-27T00:00:00"},
      {"x = 00:00:00.1", "x = 00:00:00.2"},
      {"x = 1", "x = 1\ny = 2"},
      {"x = true", "x = false"},
  };
  for (const auto& [a, b] : different) {
    // Both orders are checked, so an extra key in either table is caught.
    EXPECT_FALSE(same_toml(parse(a), parse(b))) << a << " / " << b;
    EXPECT_FALSE(same_toml(parse(b), parse(a))) << b << " / " << a;
  }
  // nan equals nan whatever its sign, and key order does not count.
  EXPECT_TRUE(same_toml(parse("x = nan\ny = [-nan]"), parse("y = [nan]\nx = nan")));
  // The same values in other spellings: hex and decimal, inline table and header.
  EXPECT_TRUE(same_toml(parse("x = 0x10\nt = {a = 1}"), parse("x = 16\n[t]\na = 1")));
}

// Tables that no TOML text can hold are refused, never written.
TEST(TomlText, UnwritableTablesAreRefused) {
  // \xe9 alone is not valid UTF-8, so neither the string nor the key can be written as TOML text;
  // February 30 and hour 25 are no valid date or time.
  toml::table bad_string{{"x", "caf\xe9"}};
  toml::table bad_key{{"caf\xe9", 1}};
  toml::table bad_date{{"d", toml::date{2023, 2, 30}}};
  toml::table bad_time{{"t", toml::time{25, 0, 0}}};
  for (const auto* t : {&bad_string, &bad_key, &bad_date, &bad_time}) {
    auto r = serialize_config(*t);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().code, "io");
    EXPECT_TRUE(r.error().message.starts_with("配置序列化失败：")) << r.error().message;
  }
}

// Small random documents built from the awkward parts: each must read back
// the same. A fixed seed, so a failure repeats.
class RandomDocs {
 public:
  // mt19937_64's output for a seed is fixed by the standard, and below uses it directly, so one
  // seed always gives the same documents.
  explicit RandomDocs(std::uint64_t seed) : rng_(seed) {}

  // Up to four entries, fewer when key() repeats a name, since insert_or_assign replaces it. With
  // depth left, one in four is a sub-table, and one in six of the rest is an array of tables.
  toml::table table(int depth) {
    toml::table t;
    for (auto n = below(5); n-- > 0;) {
      std::string k = key();
      if (depth > 0 && below(4) == 0)
        t.insert_or_assign(k, table(depth - 1));
      else if (depth > 0 && below(6) == 0)
        t.insert_or_assign(k, tables(depth - 1));
      else
        insert_value(t, k, depth);
    }
    return t;
  }

 private:
  // n must be above 0; the remainder picks from 0 to n - 1.
  std::uint64_t below(std::uint64_t n) { return rng_() % n; }

  std::string pick(std::initializer_list<const char*> parts) { return *(parts.begin() + below(parts.size())); }

  // Zero to two pieces, so the empty key and keys mixing dots, quotes, line feeds, control bytes
  // and "[x]" all come up.
  std::string key() {
    std::string k;
    for (auto n = below(3); n-- > 0;)
      k += pick({"a", "b", "model", "'''", " ", ".", "\"", "\\", "中", "\n", "-_", "#", "=", "[x]", "\x01"});
    return k;
  }

  // Up to four pieces that a writer must escape or keep apart from delimiters, such as ''', """,
  // CR LF and the text of a header.
  std::string string() {
    std::string s;
    for (auto n = below(5); n-- > 0;)
      s += pick({"'''", "\n", "\"", "\\", "a", "\x01", "\x7f", "é", "\"\"\"", "\r\n", " ", "#", "\t", "\\u0041",
                 "[model_providers.x]", "''", "\x1b"});
    return s;
  }

  double number() {
    switch (below(4)) {
      case 0: return std::bit_cast<double>(static_cast<std::uint64_t>(rng_()));  // any bits, NaN and inf too
      // One decimal place, between -9999.9 and 9999.9.
      case 1: return static_cast<double>(static_cast<std::int64_t>(rng_()) % 100000) / 10.0;
      // below(617) - 308 runs from -308 to 308, giving powers of ten across the double range.
      case 2: return std::pow(10.0, static_cast<double>(below(617)) - 308);
      default: {
        const double awkward[] = {0.1, 0.1 + 0.2, -0.0, 1e300, 5e-324, 1e16, HUGE_VAL, -HUGE_VAL, NAN};
        return awkward[below(std::size(awkward))];
      }
    }
  }

  toml::time time() {
    toml::time t{static_cast<std::uint8_t>(below(24)), static_cast<std::uint8_t>(below(60)),
                 static_cast<std::uint8_t>(below(60))};
    // Half the times carry nanoseconds, up to 999999999.
    if (below(2)) t.nanosecond = static_cast<std::uint32_t>(below(1000000000));
    return t;
  }

  toml::date date() {
    // Days stop at 28, so every month's date is valid; years run from 0 to 9999.
    return toml::date{static_cast<std::uint16_t>(below(10000)), static_cast<std::uint8_t>(1 + below(12)),
                      static_cast<std::uint8_t>(1 + below(28))};
  }

  template <typename Put>
  void value(int depth, Put put) {
    // At depth 0 only the first nine kinds are drawn, so arrays of values and inline tables stop
    // nesting there, while an empty array can still come up.
    switch (below(depth > 0 ? 11 : 9)) {
      case 0: put(string()); break;
      case 1: put(static_cast<std::int64_t>(rng_())); break;
      case 2: put(number()); break;
      case 3: put(below(2) == 0); break;
      case 4: put(date()); break;
      case 5: put(time()); break;
      case 6: put(toml::date_time{date(), time()}); break;
      case 7: {
        // below(2879) - 1439 gives offsets from -1439 to 1439 minutes, that is -23:59 to +23:59.
        auto minutes = static_cast<int>(below(2 * 1439 + 1)) - 1439;
        put(toml::date_time{date(), time(), toml::time_offset{0, static_cast<std::int16_t>(minutes)}});
        break;
      }
      case 8: put(toml::array{}); break;
      case 9: put(array(depth - 1)); break;
      default: {
        auto t = table(depth - 1);
        // Marked inline, so these tables reach the writer as inline tables rather than as
        // sections.
        t.is_inline(true);
        put(std::move(t));
      }
    }
  }

  void insert_value(toml::table& t, const std::string& k, int depth) {
    // Forwarding keeps each kind's own type, so insert_or_assign and push_back get a string, a
    // date_time or a moved table as drawn.
    value(depth, [&](auto&& v) { t.insert_or_assign(k, std::forward<decltype(v)>(v)); });
  }

  toml::array array(int depth) {
    toml::array a;
    for (auto n = below(4); n-- > 0;) value(depth, [&](auto&& v) { a.push_back(std::forward<decltype(v)>(v)); });
    return a;
  }

  toml::array tables(int depth) {
    toml::array a;
    // At least one table, so the array always holds tables and is never just an empty array.
    for (auto n = 1 + below(3); n-- > 0;) a.push_back(table(depth));
    return a;
  }

  std::mt19937_64 rng_;
};

TEST(TomlText, RandomDocumentsReadBackTheSame) {
  RandomDocs docs(20240527);
  for (int i = 0; i < 400; ++i) {
    // 400 documents, each up to three table levels below the root.
    auto doc = docs.table(3);
    std::string text;
    auto back = written_and_read(doc, &text);
    // ASSERT stops at the first failing document and prints its number and text.
    ASSERT_TRUE(back) << "document " << i;
    ASSERT_TRUE(same_toml(*back, doc)) << "document " << i << ":\n" << text;
  }
}

}  // namespace
}  // namespace tamri::codex
