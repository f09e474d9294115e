// The page and the native side agree on what they share: the command names
// and argument keys (web/src/commands.js against the native table), and the
// version (web/package.json against the project's).

// GCC 12 with -fsanitize=address inlines std::regex's moves of its NFA states
// (bits/regex_automaton.h) and takes the std::function inside that state's
// union for uninitialized: a false positive in the library, not in this file.
// Set before any include, since the warning points into <functional>.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <vector>

#include "base/version.h"
#include "lib/dispatch.h"
#include "support/temp_home.h"

namespace tamri::test {
namespace {

const std::string source_dir = TAMRI_SOURCE_DIR;

struct PageCommand {
  std::string function;
  std::vector<std::string> keys;
};

std::vector<std::string> split_names(const std::string& list) {
  std::vector<std::string> out;
  static const std::regex name(R"([A-Za-z_]\w*)");
  for (auto it = std::sregex_iterator(list.begin(), list.end(), name); it != std::sregex_iterator(); ++it)
    out.push_back(it->str());
  return out;
}

// Reads the commands object of commands.js. Every entry must have the one
// shape `fn: (a, b) => invoke('name', { a, b }),`; anything else in the
// object fails the test, so a new way of writing an entry cannot slip by.
std::map<std::string, PageCommand> page_commands(std::string& trouble) {
  const std::string text = read_file(source_dir + "/web/src/commands.js");
  const std::string open = "export const commands = {";
  auto begin = text.find(open);
  auto end = begin == std::string::npos ? begin : text.find("\n};", begin);
  if (end == std::string::npos) {
    trouble = "no `export const commands = {` ... `};` block";
    return {};
  }
  const std::string block = text.substr(begin + open.size(), end - begin - open.size());

  static const std::regex entry(R"(\s*(\w+):\s*\(([\w\s,]*)\)\s*=>\s*invoke\('([^']*)',\s*\{([\w\s,]*)\}\),)");
  std::map<std::string, PageCommand> out;
  auto at = block.cbegin();
  std::smatch m;
  while (std::regex_search(at, block.cend(), m, entry, std::regex_constants::match_continuous)) {
    const auto params = split_names(m[2].str());
    const auto keys = split_names(m[4].str());
    if (params != keys) trouble += m[1].str() + " passes keys other than its parameters; ";
    if (!out.emplace(m[3].str(), PageCommand{m[1].str(), keys}).second) trouble += m[3].str() + " twice; ";
    at = m[0].second;
  }
  const std::string rest(at, block.cend());
  if (rest.find_first_not_of(" \t\r\n") != std::string::npos)
    trouble += "an entry of another shape: " + rest.substr(0, 120);
  return out;
}

TEST(PageContract, PageCommandsAreTheNativeTable) {
  std::string trouble;
  const auto page = page_commands(trouble);
  ASSERT_EQ(trouble, "") << "web/src/commands.js";
  ASSERT_FALSE(page.empty());

  std::map<std::string, std::vector<std::string>> native;
  for (const auto& entry : command_table())
    native[std::string(entry.name)] = std::vector<std::string>(entry.keys.begin(), entry.keys.end());

  for (const auto& [name, keys] : native) {
    auto it = page.find(name);
    if (it == page.end()) {
      ADD_FAILURE() << name << " is in the native table, not in web/src/commands.js";
      continue;
    }
    EXPECT_EQ(it->second.keys, keys) << name << " (" << it->second.function << ")";
  }
  for (const auto& [name, cmd] : page)
    EXPECT_TRUE(native.contains(name)) << name << " (" << cmd.function << ") is in web/src/commands.js only";
}

TEST(PageContract, PageVersionIsTheProjectVersion) {
  const auto package = nlohmann::json::parse(read_file(source_dir + "/web/package.json"));
  ASSERT_TRUE(package.contains("version") && package["version"].is_string()) << package.dump();
  EXPECT_EQ(package["version"].get<std::string>(), app_version)
      << "web/package.json and project(tamri VERSION ...) in CMakeLists.txt disagree";
  EXPECT_TRUE(std::regex_match(std::string(app_version), std::regex(R"(\d+\.\d+\.\d+)"))) << app_version;
}

}  // namespace
}  // namespace tamri::test
