// The shared text and clock helpers.
#include "base/text.h"

#include <gtest/gtest.h>

#include <chrono>

#include "base/clock.h"

namespace tamri::text {
namespace {

TEST(Text, TrimUnicodeSpace) {
  EXPECT_EQ(trim("\u3000 a b\t\u2029"), "a b");
  EXPECT_EQ(trim("\xff "), "\xff");
  EXPECT_EQ(trim(" \xe3\x80"), "\xe3\x80");  // a cut-off character is not space
  EXPECT_EQ(trim(""), "");
}

TEST(Text, AllDigits) {
  const std::pair<const char*, bool> cases[] = {
      {"0", true}, {"0123456789", true}, {"", false}, {"12a", false}, {" 1", false}, {"-1", false}, {"\xd9\xa1", false},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(all_digits(in), want) << in;
}

TEST(Text, AsciiCaseOnly) {
  const struct {
    const char* a;
    const char* b;
    bool want;
  } cases[] = {
      {"Set-Cookie", "set-cookie", true},
      {"LOCATION", "location", true},
      {"", "", true},
      {"Location", "Locations", false},
      {"a", "b", false},
      {"[", "{", false},                // one bit apart, but not letters
      {"\xc3\x84", "\xc3\xa4", false},  // Ä and ä: only ASCII folds
      {"K", "\xe2\x84\xaa", false},     // Kelvin sign, whatever the locale
  };
  for (const auto& c : cases) EXPECT_EQ(ascii_iequals(c.a, c.b), c.want) << c.a << " / " << c.b;
}

TEST(UnicodeLower, FullCaseRules) {
  EXPECT_EQ(unicode_lower("EXISTS"), "exists");
  EXPECT_EQ(unicode_lower("ÄÖÜ ΣΑΣ"), "äöü σας");
  EXPECT_EQ(unicode_lower("İ"), "i\xCC\x87");  // dotted capital I becomes i + combining dot
}

TEST(Clock, BeforeTheEpochIsZero) {
  using namespace std::chrono;
  EXPECT_EQ(clock::unix_seconds(system_clock::time_point(seconds(-100))), 0);
  EXPECT_EQ(clock::unix_seconds(system_clock::time_point(milliseconds(1999))), 1);
}

}  // namespace
}  // namespace tamri::text
