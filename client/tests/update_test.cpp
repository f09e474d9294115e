/*
 * Tests version parsing and comparison, download-URL choice and the update check against a fake
 * gateway. The check test fixture points the download base at that gateway, and each case scripts
 * one answer for latest.json before calling check_update. Every failure, whether a bad status, bad
 * JSON or a broken connection, must equal the default-constructed UpdateInfo.
 * TAMRI_SIM_NEW_VERSION switches check_update to a canned answer, so the fixture clears it for
 * every test.
 */
#include "update/update.h"

#include <gtest/gtest.h>

#include "base/settings.h"
#include "base/version.h"
#include "codex_support.h"
#include "fake_gateway/fake_gateway.h"
#include "support/closed_port.h"

namespace tamri::update {
namespace {

using test::call_command;
using test::ScopedEnv;
using V = std::vector<std::uint64_t>;

// Only runs of decimal digits (with an optional leading '+') become parts, and everything else is
// dropped. For example, "v0.0.4" loses "v0" and keeps {0, 4}, and a part above 2^64-1 is skipped.
TEST(UpdateVersion, ParseVersion) {
  const std::pair<const char*, V> cases[] = {
      {"0.0.3", {0, 0, 3}},
      {"v0.0.4", {0, 4}},
      {"1.2.3-beta", {1, 2}},
      {"+1.+2", {1, 2}},
      {"1.x.2", {1, 2}},
      {" 1 .\t2\u3000", {1, 2}},
      {"1..2", {1, 2}},
      {"-1.2", {2}},
      {"+", {}},
      {"", {}},
      {"18446744073709551615", {18446744073709551615ull}},
      {"18446744073709551616.1", {1}},
      {"1.99999999999999999999999", {1}},
      {"0x1.1e3.7", {7}},
  };
  for (const auto& [text, parts] : cases) EXPECT_EQ(parse_version(text), parts) << text;
}

// Parts compare as numbers, not text, so 10 beats 9. Trailing zero parts make no difference in
// either direction.
TEST(UpdateVersion, IsNewer) {
  struct Case {
    const char* a;
    const char* b;
    bool newer;
  } cases[] = {
      {"0.0.4", "0.0.3", true},
      {"0.0.3", "0.0.3", false},
      {"0.0.3", "0.0.3.0", false},
      {"0.0.3.0", "0.0.3", false},
      {"0.0.3.1", "0.0.3", true},
      {"0.0.10", "0.0.9", true},
      {"0.0.9", "0.0.10", false},
      {"v0.0.4", "0.0.3", true},
      {"1.2.3-beta", "1.2.0", false},
      {"+1", "0.9.9", true},
      {"0.0.2", "0.0.3", false},
      {"18446744073709551615", "1", true},
      {"18446744073709551616", "0.0.1", false},  // the part above 64 bits is left out
      {"", "0", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_newer_version(c.a, c.b), c.newer) << c.a << " vs " << c.b;
}

// A non-empty string under download_url_macos wins, then download_url. Anything else, including a
// manifest that is not an object, gives the download page.
TEST(UpdateVersion, PickDownloadUrl) {
  const std::string fallback = settings::chatgpt_download_page_url();
  const std::pair<nlohmann::json, std::string> cases[] = {
      {{{"download_url_macos", "m"}, {"download_url", "d"}}, "m"},
      {{{"download_url_macos", ""}, {"download_url", "d"}}, "d"},
      {{{"download_url_macos", 1}, {"download_url", "d"}}, "d"},
      {{{"download_url_windows", "w"}}, fallback},
      {{{"download_url", ""}}, fallback},
      {nlohmann::json::array({"m"}), fallback},
  };
  for (const auto& [manifest, url] : cases) EXPECT_EQ(pick_download_url(manifest), url) << manifest.dump();
}

class UpdateCheck : public ::testing::Test {
 protected:
  // Each test reads latest.json from this gateway rather than the real download host.
  void SetUp() override { settings::override_download_base_url_for_testing(gw.base_url() + "/download"); }
  void manifest(int status, std::string body) {
    gw.script("GET", "/download/latest.json", fake::Answer{.status = status, .body = std::move(body)});
  }
  fake::FakeGateway gw;
  // Unset for the test so that check_update really fetches the manifest.
  ScopedEnv sim{"TAMRI_SIM_NEW_VERSION", std::nullopt};
};

// The expected result of every failed check.
const UpdateInfo no_update{};

// Any 2xx status is accepted and other statuses give no update. A version must be a non-empty
// string, and non-string notes become "".
TEST_F(UpdateCheck, Manifests) {
  const std::string fallback = settings::chatgpt_download_page_url();
  struct Case {
    const char* name;
    int status;
    std::string body;
    UpdateInfo info;
  } cases[] = {
      {"only version", 200, R"({"version":"0.0.4"})", {"0.0.3", "0.0.4", true, "", fallback}},
      {"same version",
       200,
       R"({"version":"0.0.3","notes":"n","download_url_macos":"https://m"})",
       {"0.0.3", "0.0.3", false, "n", "https://m"}},
      {"empty mac url",
       200,
       R"({"version":"1.0","download_url_macos":"","download_url":"https://d","notes":5})",
       {"0.0.3", "1.0", true, "", "https://d"}},
      {"numeric version", 200, R"({"version":4})", no_update},
      {"empty version", 200, R"({"version":""})", no_update},
      {"no version", 200, R"({"notes":"x"})", no_update},
      {"not an object", 200, R"(["0.0.4"])", no_update},
      {"not json", 200, "<html>", no_update},
      {"byte-order mark", 200, "\xEF\xBB\xBF{\"version\":\"0.0.4\"}", no_update},
      {"not modified", 304, "", no_update},
      {"not found", 404, R"({"version":"0.0.4"})", no_update},
      {"other 2xx", 203, R"({"version":"0.0.5"})", {"0.0.3", "0.0.5", true, "", fallback}},
  };
  for (const auto& c : cases) {
    manifest(c.status, c.body);
    EXPECT_EQ(update_info_to_json(check_update()), update_info_to_json(c.info)) << c.name;
  }
  // One request per check, with no caching between them.
  EXPECT_EQ(gw.count("GET", "/download/latest.json"), std::size(cases));
  auto seen = gw.requests_to("GET", "/download/latest.json");
  // The manifest is fetched without credentials.
  EXPECT_FALSE(seen.back().header("Authorization").has_value());
}

TEST_F(UpdateCheck, UnreachableAndCutAnswersGiveTheEmptyAnswer) {
  // The connection closes after 5 bytes of the body, so a partial answer must be ignored.
  gw.script("GET", "/download/latest.json",
            fake::Answer{.body = R"({"version":"9.9.9"})", .cut = fake::Answer::Cut::close, .sent_bytes = 5});
  EXPECT_EQ(check_update(), no_update);
  // Nothing listens here, so the connect itself fails.
  test::ClosedPort closed;
  settings::override_download_base_url_for_testing(closed.origin() + "/download");
  EXPECT_EQ(check_update(), no_update);
}

TEST_F(UpdateCheck, SimulatedNewVersion) {
  {
    // With "1", the canned answer is returned and the extra argument is ignored.
    ScopedEnv on("TAMRI_SIM_NEW_VERSION", std::string("1"));
    auto a = call_command("check_update", {{"x", 1}});
    ASSERT_TRUE(a.ok);
    EXPECT_EQ(a.text, R"({"current_version":"0.0.3","latest_version":"0.0.2","has_update":true,)"
                      R"("notes":"（模拟）发现新版本，用于测试升级流程","download_url":")" +
                          gw.base_url() + "/download/Tamri-latest.dmg\"}");
    // The simulated answer never touches the network.
    EXPECT_EQ(gw.count("GET", "/download/latest.json"), 0u);
  }
  // Other values do not enable the simulation.
  ScopedEnv other("TAMRI_SIM_NEW_VERSION", std::string("true"));
  auto a = call_command("check_update");
  ASSERT_TRUE(a.ok);
  // Comes from the fake gateway's default answer, since this test scripts none.
  EXPECT_EQ(nlohmann::json::parse(a.text)["latest_version"], "0.0.3") << "the default manifest";
  EXPECT_EQ(gw.count("GET", "/download/latest.json"), 1u);
}

TEST(UpdateJson, EmptyAnswerForm) {
  // The empty answer still reports the running version.
  EXPECT_EQ(update_info_to_json(no_update),
            R"({"current_version":"0.0.3","latest_version":"","has_update":false,"notes":"","download_url":""})");
}

}  // namespace
}  // namespace tamri::update
