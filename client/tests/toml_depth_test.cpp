// How deep config.toml nests, counted before toml++ sees it: the count is
// toml++'s own depth on what parses, a file past the bound is read by every
// reader as one that does not parse, and configure keeps what it may read.
#include "codex/toml_depth.h"

#include <gtest/gtest.h>
#include <toml++/toml.h>

#include <algorithm>
#include <filesystem>

#include "auth/store.h"
#include "base/settings.h"
#include "codex/config_state.h"
#include "codex/config_writer.h"
#include "codex/model.h"
#include "codex/paths.h"
#include "codex/toml_text.h"
#include "codex_support.h"
#include "fake_gateway/fake_gateway.h"
#include "selftest/selftest.h"
#include "support/temp_home.h"

namespace tamri::codex {
namespace {

namespace fs = std::filesystem;
using test::call_command;
using test::read_file;
using test::TempHome;
using test::write_file;

// Shorthand for the reading bound: every shape is built at exactly this depth, which must parse,
// and one level past it, which must not.
constexpr std::size_t limit = max_toml_depth;

// Joins n copies of part with sep only between them, so repeat("a", 3, ".") is "a.a.a" and n = 0
// gives an empty string.
std::string repeat(std::string_view part, std::size_t n, std::string_view sep = "") {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) {
    if (i) out += sep;
    out += part;
  }
  return out;
}

// A dotted key of `parts` copies of name: path(3) is "a.a.a".
std::string path(std::size_t parts, std::string_view name = "a") { return repeat(name, parts, "."); }
// Each builds a text whose deepest value sits at exactly `depth`.
std::string header(std::size_t depth) { return "[" + path(depth) + "]\n"; }
// The path has one part fewer because the element table inside the array adds the last level:
// array_header(3) is "[[a.a]]", with table a at 1, array a at 2 and its element at 3.
std::string array_header(std::size_t depth) { return "[[" + path(depth - 1) + "]]\n"; }
// dotted(2) is "a.a = 1": table a at 1 and the value at 2.
std::string dotted(std::size_t depth) { return path(depth) + " = 1\n"; }
// With x itself at level 1, depth - 1 brackets put the 1 at depth: arrays(3) is "x = [[1]]". Here,
// as in every builder that subtracts from depth, depth must be at least 1.
std::string arrays(std::size_t depth) {
  return "x = " + std::string(depth - 1, '[') + "1" + std::string(depth - 1, ']') + "\n";
}
// inline_tables(3) is "x = {a = {a = 1}}": x at 1, a at 2, the inner a at 3.
std::string inline_tables(std::size_t depth) {
  return "x = " + repeat("{a = ", depth - 1) + "1" + std::string(depth - 1, '}') + "\n";
}
// A header, a dotted key under it and inline tables in its value.
std::string mixed(std::size_t depth) {
  // A third of the levels go to the header and a third to the dotted key, and the rest to braces;
  // substr(4) drops the leading "x = ". For depth 10, third is 3: "[a.a.a]", then "a.a.a = " with
  // the four braces of inline_tables(5), so the 1 sits at 6 + 4 = 10.
  std::size_t third = depth / 3;
  return header(third) + path(third) + " = " + inline_tables(depth - 2 * third + 1).substr(4);
}
// [[a]], [[a.a]], ...: every prefix is an array, one more level each.
std::string array_header_chain(std::size_t depth) {
  std::string out;
  // Each [[ ]] header adds an array level and an element level: [[a]] puts its element at 2 and
  // [[a.a]] at 4, so depth / 2 headers reach 2 × (depth / 2).
  for (std::size_t parts = 1; parts <= depth / 2; ++parts) out += "[[" + path(parts) + "]]\n";
  // An odd depth needs one more level, a key in the last element: depth 5 gives [[a]], [[a.a]] and
  // b = 1 at 5.
  if (depth % 2) out += "b = 1\n";
  return out;
}
// [[ ]] headers before the deepest path, on none of its prefixes.
std::string arrays_beside(std::size_t depth) { return "[[b]]\n[[c.c]]\n" + header(depth); }

// toml++'s own tree, walked without recursion.
std::size_t tree_depth(const toml::table& root) {
  // The root is at 0 and each table entry or array element is one below its parent, so "x = [[1]]"
  // gives x at 1, [1] at 2 and the 1 at 3. The explicit stack keeps the walk itself from recursing
  // on deep trees, and since only the maximum is kept, the visiting order does not matter.
  std::size_t deepest = 0;
  std::vector<std::pair<const toml::node*, std::size_t>> todo{{&root, 0}};
  while (!todo.empty()) {
    auto [node, depth] = todo.back();
    todo.pop_back();
    deepest = std::max(deepest, depth);
    if (auto* t = node->as_table())
      for (const auto& [k, v] : *t) todo.push_back({&v, depth + 1});
    else if (auto* a = node->as_array())
      for (const auto& v : *a) todo.push_back({&v, depth + 1});
  }
  return deepest;
}

// One way of reaching a depth: make(d) returns a text whose deepest value sits at exactly d, and
// name labels the failures.
struct Shape {
  const char* name;
  std::string (*make)(std::size_t depth);
};
const Shape shapes[] = {
    {"header", header},
    {"array header", array_header},
    {"dotted key", dotted},
    {"arrays", arrays},
    {"inline tables", inline_tables},
    {"header + dotted key + inline", mixed},
    {"[[...]] chain", array_header_chain},
    {"[[ ]] beside the deepest path", arrays_beside},
};

TEST(TomlDepth, LimitParsesOneMoreDoesNot) {
  for (const auto& s : shapes) {
    const std::string at = s.make(limit);
    EXPECT_EQ(toml_depth(at), limit) << s.name;
    auto parsed = parse_config(at);
    ASSERT_TRUE(parsed) << s.name;
    // This checks the scanner's count against the tree toml++ actually built, not against what the
    // builder meant.
    EXPECT_EQ(tree_depth(*parsed), limit) << s.name << ": the count is toml++'s own depth";

    const std::string past = s.make(limit + 1);
    EXPECT_EQ(toml_depth(past, limit + 1), limit + 1) << s.name;
    // One level more is refused by parse_config itself, not only counted.
    EXPECT_FALSE(parse_config(past)) << s.name;
  }
}

// A text, and the depth that both toml_depth and toml++'s tree must give it.
struct Case {
  const char* name;
  std::string text;
  std::size_t depth;
};

// Files Codex loads, deep on one path with [[ ]] headers on others; the
// writer puts the [[ ]] headers first, their keys sorting first.
std::vector<Case> arrays_beside_a_deep_path() {
  // A header of 80 parts and 48 more parts in the key under it put the 1 at 80 + 48 = 128.
  const std::string deep_value = "[" + path(80, "z") + "]\n" + path(48, "y") + " = 1\n";
  // [[a01]], [[a02.x]], ... [[a43.x. ... .x]]: the last one 44 deep.
  std::string array_headers;
  // Header n has n parts, so the last one puts its array at 43 and its element at 44, far short of
  // the deep path.
  for (int n = 1; n <= 43; ++n) {
    // The leading zero makes a01 to a43 sort as text in number order.
    array_headers += "[[a" + std::string(n < 10 ? "0" : "") + std::to_string(n);
    array_headers += repeat(".x", n - 1) + "]]\n";
  }
  // x under the 80-part header sits at 81, and the five braces of inline_tables(6) put its 1 at
  // 86.
  const std::string deep_inline = "[" + path(80, "z") + "]\n" + inline_tables(6);
  // In either order the expected depth is the deep path's alone: the [[ ]] headers sit on other
  // keys and add no level to it.
  return {
      {"[[a]] after a deep header and key", deep_value + "[[a]]\n", 128},
      {"[[a]] before a deep header and key", "[[a]]\n" + deep_value, 128},
      {"43 [[ ]] headers after a deep header", deep_inline + array_headers, 86},
      {"43 [[ ]] headers before a deep header", array_headers + deep_inline, 86},
  };
}

// Shapes that look deep, or would to a scanner that missed one rule; each
// is the exact depth toml++ builds.
TEST(TomlDepth, WhatOnlyLooksDeep) {
  // A thousand brackets around a brace and a dot, placed only where TOML reads them as text:
  // inside strings and comments.
  const std::string brackets = std::string(1000, '[') + "{.}" + std::string(1000, ']');
  // Two cases show the rule for [[ ]]: on "[[a]], [[a.b]], [a.b.c]" b is an array, so c is at 5
  // and x at 6. After a second [[a]], b in the new element is a plain table, so c is at 4 and x at
  // 5.
  std::vector<Case> cases = {
      {"empty", "", 0},
      {"comment only", "# " + header(5000), 0},
      {"brackets and dots in a basic string", "x = \"" + brackets + path(1000) + "\"\n", 1},
      {"in a literal string", "x = '" + brackets + "'\n", 1},
      {"escaped quote in a basic string", "x = \"\\\"" + brackets + "\"\n", 1},
      {"multi-line basic string", "x = \"\"\"\n" + header(3000) + "\\\"\"\"\n" + dotted(3000) + "\"\"\"\n", 1},
      {"multi-line literal string", "x = '''\n" + header(3000) + "'''\n", 1},
      {"quotes closing a multi-line string", "x = \"\"\"a\"\"\"\"\"\ny = '''b'''''\nz = [1]\n", 2},
      {"quoted keys holding dots and brackets",
       "[\"" + path(500) + "]]\".'" + brackets + "']\n\"" + path(500) + "\" = 1\n", 3},
      {"comment after a value", "x = 1 # [[[[[ {{{{ " + path(500) + "\n", 1},
      {"comments inside an array", "x = [ # [[[[\n  1, # {{{{\n  [2], # ]]]]\n]\n", 3},
      {"many sibling arrays", "x = [" + repeat("[[1]]", 5000, ", ") + "]\n", 4},
      {"many dotted keys in one inline table",
       [] {
         // Three thousand entries, each reaching x, k, v and w: depth 4 however many there are.
         std::string s = "x = {";
         for (int i = 0; i < 3000; ++i) s += "k" + std::to_string(i) + ".v.w = 1, ";
         return s + "z = 1}\n";
       }(),
       4},
      {"many headers",
       [] {
         // Each [tN.a] with its key k reaches 3, however many headers follow.
         std::string s;
         for (int i = 0; i < 3000; ++i) s += "[t" + std::to_string(i) + ".a]\nk = 1\n";
         return s;
       }(),
       3},
      {"floats and date-times", "x = [1.5, 2.25e3, 1979-05-27T07:32:00.999Z]\ny = 3.14\n", 2},
      {"byte-order mark", "\xEF\xBB\xBF[a.b]\nc = 1\n", 3},
      {"crlf line ends", "[a.b]\r\nc = [1]\r\n", 4},
      {"empty arrays", "x = []\ny = [[], [[]], {}]\n[t]\nz = [[[]]]\n", 4},
      {"[[a]] beside [b]", "[[a]]\n[b]\nx = 1\n", 2},
      {"[[ ]] beside a longer path", "[[a]]\n[[b.c]]\n[b.c.d]\n[e.f.g]\nx = 1\n", 4},
      {"[[ ]] on the path", "[[a]]\n[[a.b]]\n[a.b.c]\nx = 1\n", 6},
      {"a new element drops the arrays under the one before", "[[a]]\n[[a.b]]\n[[a]]\n[a.b.c]\nx = 1\n", 5},
      {"keys spelled bare, quoted and escaped", "[[a]]\n[[\"a\".b]]\n[ 'a' . \"\\u0062\" . c ]\nx = 1\n", 6},
      {"escapes in a key", "[[\"\\u00e9\\t\\\"\"]]\n[\"é\\u0009\\\"\".b]\nx = 1\n", 4},
  };
  // The deep-path files must match toml++ exactly, not only stay under the bound.
  for (auto& c : arrays_beside_a_deep_path()) cases.push_back(std::move(c));
  for (const auto& c : cases) {
    EXPECT_EQ(toml_depth(c.text), c.depth) << c.name;
    auto parsed = parse_config(c.text);
    ASSERT_TRUE(parsed) << c.name;
    EXPECT_EQ(tree_depth(*parsed), c.depth) << c.name;
  }
}

// Ten times the bound, each after lines that would make the file ours with
// its own model, had it parsed.
const std::string ours_on_top = "model_provider = \"tamri\"\nmodel = \"o3\"\n";
std::vector<std::pair<std::string, std::string>> deep_files() {
  constexpr std::size_t deep = 10 * limit;
  std::vector<std::pair<std::string, std::string>> files;
  // Every file starts with ours_on_top, so anything that read those lines without parsing the rest
  // would take the file as ours.
  for (const auto& s : shapes) files.emplace_back(s.name, ours_on_top + s.make(deep));
  // Each part is the quoted key "][", so the brackets belong to key names and the depth comes only
  // from the dots between the parts.
  files.emplace_back("quoted header parts with brackets", ours_on_top + "[" + repeat("\"][\"", deep, ".") + "]\n");
  // The string holds one escaped backslash, so its closing quotes are real and the header after it
  // is a statement.
  files.emplace_back("after a multi-line string ending in an escaped backslash",
                     ours_on_top + "s = \"\"\"\\\\\"\"\"\n" + header(deep));
  // In a literal string the backslash escapes nothing, so the ''' right after it ends the string.
  files.emplace_back("after a multi-line literal string ending in a backslash",
                     ours_on_top + "s = '''C:\\'''\n" + header(deep));
  // The ]] in each comment closes nothing; only the brackets after the 1 close levels.
  files.emplace_back("arrays with comments holding closing brackets",
                     ours_on_top + "x = " + repeat("[ # ]]\n", deep) + "1" + std::string(deep, ']') + "\n");
  // The braces inside each string close nothing; each level is opened by the next "a = {".
  files.emplace_back("inline tables with strings holding closing braces",
                     ours_on_top + "x = " + repeat("{s = \"}}\", a = ", deep) + "1" + std::string(deep, '}') + "\n");
  files.emplace_back("byte-order mark", "\xEF\xBB\xBF" + ours_on_top + header(deep));
  files.emplace_back("40,000 header parts", ours_on_top + header(40000));
  return files;
}

// The error_code overload turns a missing .codex directory into an empty list rather than an
// exception.
std::vector<fs::path> backups(const TempHome& home) {
  std::vector<fs::path> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(home / ".codex", ec))
    if (e.path().filename().string().starts_with("config.toml.bak")) out.push_back(e.path());
  return out;
}

TEST(TomlDepth, DeepTextIsCountedPastTheBound) {
  for (const auto& [name, text] : deep_files()) {
    EXPECT_GT(toml_depth(text), limit) << name;
    EXPECT_FALSE(parse_config(text)) << name;
    // The provider lines on top do not make a file ours when the file as a whole does not parse.
    EXPECT_FALSE(config_uses_own_provider(text)) << name;
  }
}

fs::path config_path(const TempHome& home) { return home / ".codex/config.toml"; }

TEST(TomlDepth, ArraysBesideADeepPathConfigure) {
  for (const auto& c : arrays_beside_a_deep_path()) {
    SCOPED_TRACE(c.name);
    TempHome home;
    write_file(config_path(home), c.text);
    auto s = write_codex_config();
    EXPECT_TRUE(s.ok()) << s.error().message;
    // Without a written file there is nothing to compare, and the failure is already recorded.
    if (!s.ok()) continue;
    const std::string written = read_file(config_path(home));
    EXPECT_TRUE(config_uses_own_provider(written));
    // Every setting of the user's kept, beside ours alone.
    auto theirs = toml::parse(c.text);
    auto back = toml::parse(written);
    // The user's text sets none of these keys, so dropping ours from the output must leave exactly
    // the user's table.
    for (const char* ours : {"model_provider", "model", "model_providers"}) back.erase(ours);
    EXPECT_TRUE(same_toml(back, theirs)) << written;
  }
}

// Each reader's rule for a file that does not parse.
void expect_read_as_unparsable(fake::FakeGateway& gw, const std::string& text) {
  {
    TempHome home;
    write_file(config_path(home), text);
    auto state = detect_config_state();
    ASSERT_TRUE(state.ok());
    EXPECT_FALSE(state->codex_configured);
    // With no model it can read, get_model falls back to default_model.
    EXPECT_EQ(get_model(), default_model);
    auto report = selftest::run_self_test();
    ASSERT_TRUE(report.ok());
    // Item 1 is the self-test's config.toml check: it must fail with the unconfigured message and
    // point to write_toml.
    EXPECT_FALSE(report->items[1].ok);
    EXPECT_EQ(report->items[1].detail, "config.toml 未配置中转地址");
    EXPECT_EQ(report->items[1].fix, "write_toml");
  }
  {
    TempHome home;
    write_file(config_path(home), text);
    // Changing the model on a file that cannot be read keeps one backup holding the file byte for
    // byte, and replaces the file with the model line alone.
    ASSERT_TRUE(set_model("o4").ok());
    auto b = backups(home);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(read_file(b[0]), text);
    EXPECT_EQ(read_file(config_path(home)), "model = \"o4\"\n");
  }
  {
    TempHome home;
    // configure needs a saved login, issued by the fake gateway, before it writes.
    ASSERT_TRUE(auth::save_token(gw.issue_login()).ok());
    ASSERT_TRUE(auth::save_refresh_cookie(gw.current_refresh_cookie()).ok());
    write_file(config_path(home), text);
    auto a = call_command("configure");
    ASSERT_TRUE(a.ok) << a.text;
    EXPECT_EQ(a.value["codex_configured"], true);
    auto b = backups(home);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(read_file(b[0]), text);
    // A fresh table: nothing of the deep file, our model rather than its own.
    auto written = toml::parse(read_file(config_path(home)));
    // Three top-level keys, model among them, and its value is default_model rather than the o3 of
    // ours_on_top.
    EXPECT_EQ(written.size(), 3u);
    EXPECT_EQ(written["model"].value<std::string>(), default_model);
    EXPECT_TRUE(written.at_path("model_providers.tamri").is_table());
  }
}

TEST(TomlDepth, ReadersTreatADeepFileAsUnparsable) {
  fake::FakeGateway gw;
  // Points the client's API base URL at the fake gateway for every file below.
  settings::override_api_base_url_for_testing(gw.base_url());
  for (const auto& [name, text] : deep_files()) {
    SCOPED_TRACE(name);
    // Each file gets fresh homes, so one file's backups never count for the next.
    expect_read_as_unparsable(gw, text);
  }
}

// The measure the writer's "no deeper than the user's" rests on.
TEST(TomlDepth, NestingCountsEveryKind) {
  // By these cases the count is per statement, not summed down the file: "[a]" followed by "b.c.d
  // = " with 78 braces gives 80 (two dot steps plus 78 braces), not 81. "[[a.b]]" counts one more
  // than "[a.b]", and strings, comments, date-times and trailing commas add nothing.
  const std::pair<std::string, std::size_t> cases[] = {
      {"", 0},
      {"a = 1\n# [[[[\n", 0},
      {"a.b = 1", 1},
      {"[a.b]\n[c]", 2},
      {"[[a.b]]", 3},
      {"[ a . \"b.]\" ]  # [[x.y.z]]", 2},
      {"\"a.b\".'c.d' = 1", 1},
      {"x = [1, [2, []]]", 3},
      {"x = [\n  # [[[[\n  [1],  # {{{\n]", 2},
      {"x = {a.b = {}}", 3},
      {"x = {a.b = 1}", 2},
      {"x = {a.b.c.d = 1}", 4},
      {"x = [{a.b.c = 1}]", 4},
      {"x = {a = 1, b.c.d = [1]}", 4},
      {"x = {a = {b = 1}, c.d = 1}", 2},
      {"x = \"[[{\\\"\"\ny = '[['", 0},
      {"x = \"\"\"\n[[[a]]]\n\"\"\"\"\ny = '''{{'''''", 0},
      {"x = [1979-05-27 07:32:00, [1]]", 2},
      {"x = [1, 2,]\n[y.z]", 2},
      {"[a]\nb.c.d = " + repeat("{e = ", 78) + "1" + std::string(78, '}'), 80},
      {header(82), 82},
      // The byte order mark toml++ skips hides no statement.
      {"\xEF\xBB\xBFx = [[1]]\n[a]", 2},
  };
  for (const auto& [text, depth] : cases) EXPECT_EQ(toml_nesting(text), depth) << text.substr(0, 200);
}

}  // namespace
}  // namespace tamri::codex
