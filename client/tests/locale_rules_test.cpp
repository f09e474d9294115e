// Protocol and gateway texts compare the same way whatever the user's
// locale: checked under Turkish, where "I" lower-cases to a dotless "ı".
#include <gtest/gtest.h>

#include <cctype>
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "account_support.h"
#include "api/authed.h"
#include "auth/login.h"
#include "base/text.h"

namespace tamri::test {
namespace {

using fake::Answer;
using nlohmann::json;

// Generates tr_TR.UTF-8 into a folder of this test's home and switches the
// whole process to it (GLib and the C library both read the global locale).
class TurkishLocale : public AccountTest {
 protected:
  void SetUp() override {
    auto dir = home / "locales";
    std::filesystem::create_directories(dir);
    // -c: the Debian sources draw harmless warnings; the result is checked below.
    std::string cmd = "localedef -c -i tr_TR -f UTF-8 '" + (dir / "tr_TR.UTF-8").string() + "' >/dev/null 2>&1";
    std::system(cmd.c_str());
    setenv("LOCPATH", dir.c_str(), 1);
    const char* set = std::setlocale(LC_ALL, "tr_TR.UTF-8");
    ASSERT_NE(set, nullptr) << "cannot generate or load tr_TR.UTF-8 (localedef and the locales package are needed)";
    // The trap itself is live: the C library's lower-casing is Turkish now.
    ASSERT_NE(std::tolower('I'), 'i');
  }
  void TearDown() override {
    std::setlocale(LC_ALL, "C");
    unsetenv("LOCPATH");
  }
};

TEST_F(TurkishLocale, LowerCasingFollowsTheUnicodeRulesNotTheLocale) {
  const std::pair<std::string, std::string> cases[] = {
      {"Username EXISTS", "username exists"},
      {"IIII", "iiii"},
      {"İ", "i\xCC\x87"},  // capital I with dot: i and a combining dot
      {"ΣΑΣ ΟΔΟΣ.", "σας οδος."},
      {"Σ", "σ"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(text::unicode_lower(in), out) << in;
}

TEST_F(TurkishLocale, RegistrationRefusalStillReadsAsTaken) {
  gw.script("POST", "/api/user/register", Answer::fail("Username EXISTS"));
  auto a = call_command(
      "register",
      json{{"username", "x"}, {"email", "x@example.com"}, {"password", "S3cret pw"}, {"verificationCode", "123456"}});
  EXPECT_EQ(a.code(), "username_exists");
  EXPECT_EQ(a.message(), "Username EXISTS");
}

TEST_F(TurkishLocale, HeaderNamesCompareByAsciiCase) {
  for (const std::string name : {"SET-COOKIE", "Set-Cookie", "set-cookie", "SeT-CoOkIe"}) {
    auto cookie = api::refresh_cookie_from_response({{name, "new_api_refresh=abc; Path=/"}});
    EXPECT_EQ(cookie, "abc") << name;
  }
  // Look-alikes are other names.
  for (const std::string name : {"SET-COOKİE", "Set-Cookıe", "Set-Cookie2"})
    EXPECT_EQ(api::refresh_cookie_from_response({{name, "new_api_refresh=abc"}}), std::nullopt) << name;
}

}  // namespace
}  // namespace tamri::test
