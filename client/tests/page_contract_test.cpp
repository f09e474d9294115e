// The page and the native side agree on what they share: the version
// (web/package.json against the project's).
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <regex>
#include <string>

#include "base/version.h"
#include "support/temp_home.h"

namespace tamri::test {
namespace {

const std::string source_dir = TAMRI_SOURCE_DIR;

TEST(PageContract, PageVersionIsTheProjectVersion) {
  const auto package = nlohmann::json::parse(read_file(source_dir + "/web/package.json"));
  ASSERT_TRUE(package.contains("version") && package["version"].is_string()) << package.dump();
  EXPECT_EQ(package["version"].get<std::string>(), app_version)
      << "web/package.json and project(tamri VERSION ...) in CMakeLists.txt disagree";
  EXPECT_TRUE(std::regex_match(std::string(app_version), std::regex(R"(\d+\.\d+\.\d+)"))) << app_version;
}

}  // namespace
}  // namespace tamri::test
