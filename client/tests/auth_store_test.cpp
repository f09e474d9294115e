// The saved login file: accepted texts, written form, path, crash safety
// and overlapping operations.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "auth/store.h"
#include "auth/subscription.h"
#include "support/temp_home.h"

namespace tamri::auth {
namespace {

using nlohmann::json;
using test::read_file;
using test::TempHome;
using test::write_file;

// The exact text written when every field is absent: compact JSON, the four fields in a fixed
// order, each null.
constexpr const char* empty_store = R"({"token":null,"refresh_cookie":null,"subscription":null,"username_map":null})";

// Each test gets its own home; file() is the login file inside it, and put() writes raw text there
// after creating ~/.tamri.
class AuthStoreTest : public ::testing::Test {
 protected:
  std::filesystem::path file() const { return home / ".tamri/auth.json"; }
  void put(const std::string& text) {
    std::filesystem::create_directories(home / ".tamri");
    write_file(file(), text);
  }
  // Entries of ~/.tamri other than the lock file that every client shares.
  int entries_beside() const {
    // A result of 1 means only auth.json is present, with no temporary copy left over.
    int n = 0;
    for (const auto& e : std::filesystem::directory_iterator(home / ".tamri"))
      if (e.path().filename() != ".auth.json.lock") ++n;
    return n;
  }
  TempHome home;
};

TEST_F(AuthStoreTest, AcceptedTexts) {
  // Each text is written verbatim and then loaded. Accepted shapes are an object with string
  // fields, or an array of at most four positional fields (token, refresh cookie, subscription,
  // username map). A fifth element, a repeated known key, a wrongly typed field, trailing text, a
  // non-container top level or invalid UTF-8 all load as the empty store. Surrounding white space,
  // and unknown keys even when repeated, are ignored.
  struct Case {
    std::string text;
    AuthStore want;
  } cases[] = {
      {"{}", {}},
      {"[]", {}},
      {R"(["t"])", {.token = "t"}},
      {R"(["t","c",{"a":1},"e::u"])", {"t", "c", json{{"a", 1}}, "e::u"}},
      {R"(["t","c",{"a":1},"e::u",null])", {}},
      {R"([null,null,null,null])", {}},
      {R"({"token":"a","token":"b"})", {}},
      {R"({"token":1})", {}},
      {R"({"refresh_cookie":true,"token":"a"})", {}},
      {R"({"token":"a"} x)", {}},
      {" \t\r\n{\"token\":\"a\"}\n ", {.token = "a"}},
      {R"({"token":""})", {.token = ""}},
      {R"({"subscription":null})", {}},
      {R"({"subscription":[1]})", {.subscription = json::array({1})}},
      {R"({"token":"a","extra":{"deep":[1,2]},"extra":3})", {.token = "a"}},
      {R"({"username_map":"a@b::n"})", {.username_map = "a@b::n"}},
      {R"("just a string")", {}},
      {"42", {}},
      {"", {}},
      {"{\"token\":\"\xff\"}", {}},
      {"{\"token\":\"ok\"}\xff", {}},
      {R"({"token":"\u4e2d"})", {.token = "\xE4\xB8\xAD"}},
  };
  for (const auto& c : cases) {
    put(c.text);
    EXPECT_EQ(load_auth_store(), c.want) << c.text;
  }
}

// A missing file loads as empty. Clearing a field still writes the whole file, created with mode
// 0600 so only the owner can read the token.
TEST_F(AuthStoreTest, MissingFileLoadsEmptyAndClearCreatesIt) {
  EXPECT_EQ(load_auth_store(), AuthStore{});
  clear_token();
  EXPECT_EQ(read_file(file()), empty_store);
  struct stat st {};
  ASSERT_EQ(::stat(file().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(AuthStoreTest, WrittenFormIsCompactOrderedAndUnescaped) {
  Subscription s{.email = "a/b@例子.cn",
                 .username = "名\"字",
                 .quota = 5,
                 .used_quota = -1,
                 .remain_quota = 5,
                 .expired_time = -1,
                 .created_time = 9};
  ASSERT_TRUE(save_subscription(s).ok());
  ASSERT_TRUE(save_token("tok\x01").ok());
  ASSERT_TRUE(remember_username_for_email("x@y", "n").ok());
  EXPECT_EQ(read_file(file()),
            "{\"token\":\"tok\\u0001\",\"refresh_cookie\":null,\"subscription\":{\"created_time\":9,"
            "\"email\":\"a/b@例子.cn\",\"expired_time\":-1,\"quota\":5,\"remain_quota\":5,"
            "\"unlimited_quota\":false,\"used_quota\":-1,\"username\":\"名\\\"字\"},\"username_map\":\"x@y::n\"}");
}

// A subscription of any JSON shape is kept, with its object keys re-sorted at every depth (b,a
// becomes a,b; z,y becomes y,z). The unknown top-level key "color" is dropped on resave.
TEST_F(AuthStoreTest, ForeignSubscriptionAndUnknownKeysOnResave) {
  put(R"({"subscription":{"b":1,"a":{"z":0,"y":[1]}},"token":"t","color":"blue"})");
  ASSERT_TRUE(save_refresh_cookie("c").ok());
  EXPECT_EQ(read_file(file()),
            R"({"token":"t","refresh_cookie":"c","subscription":{"a":{"y":[1],"z":0},"b":1},"username_map":null})");

  put(R"({"subscription":[1]})");
  ASSERT_TRUE(save_token("x").ok());
  EXPECT_EQ(read_file(file()), R"({"token":"x","refresh_cookie":null,"subscription":[1],"username_map":null})");
}

// The cut-short file loads as empty, so the save starts from nothing: token "a" and cookie "r" are
// lost and only the new cookie remains.
TEST_F(AuthStoreTest, UndecodableFileIsReplacedByTheChangedFieldOnly) {
  put(R"({"token":"a","refresh_cookie":"r")");  // cut short
  ASSERT_TRUE(save_refresh_cookie("new").ok());
  EXPECT_EQ(load_auth_store(), (AuthStore{.refresh_cookie = "new"}));
}

// Saving tightens a 0644 file back to 0600.
TEST_F(AuthStoreTest, SaveNarrowsAWiderFile) {
  put(R"({"token":"a"})");
  ::chmod(file().c_str(), 0644);
  ASSERT_TRUE(save_token("b").ok());
  struct stat st {};
  ASSERT_EQ(::stat(file().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// A failing save returns an error that contains the system error text. clear_subscription returns
// nothing to check, and the blocking file must be left as it was.
TEST_F(AuthStoreTest, SaveFailureIsReportedWithTheSystemText) {
  // A plain file where the folder should be: no privilege gets past that.
  write_file(home / ".tamri", "not a folder");
  auto r = save_token("b");
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().find("(os error "), std::string::npos) << r.error();
  clear_subscription();  // reports nothing
  EXPECT_EQ(read_file(home / ".tamri"), "not a folder");
}

// A folder at auth.json's path makes the final rename fail. The folder stays, and the temporary
// copy written beside it must be deleted.
TEST_F(AuthStoreTest, FailedReplaceKeepsTheOldFile) {
  std::filesystem::create_directories(file() / "occupied");  // rename cannot replace a folder
  auto r = save_token("b");
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(std::filesystem::is_directory(file() / "occupied"));
  EXPECT_EQ(entries_beside(), 1) << "the temporary copy is removed";
}

// Each clear removes only its own field. The username map holds just the latest pair, joined as
// "email::name", so "a@b::one" is replaced by "c@d::two".
TEST_F(AuthStoreTest, ClearsAndUsernameMap) {
  ASSERT_TRUE(save_token("t").ok());
  ASSERT_TRUE(save_refresh_cookie("c").ok());
  ASSERT_TRUE(save_subscription(Subscription{}).ok());
  ASSERT_TRUE(remember_username_for_email("a@b", "one").ok());
  ASSERT_TRUE(remember_username_for_email("c@d", "two").ok());
  clear_token();
  clear_refresh_cookie();
  clear_subscription();
  EXPECT_EQ(load_auth_store(), (AuthStore{.username_map = "c@d::two"}));
}

// The cases fix the precedence. A set HOME in valid UTF-8 wins, and its trailing slash is not
// doubled. An empty HOME gives a bare relative path. A HOME that is not UTF-8, or an unset HOME,
// defers to USERPROFILE. When neither is usable the path starts with "./".
TEST(AuthFilePath, HomeRules) {
  TempHome guard;  // restores HOME and USERPROFILE afterwards
  struct Case {
    std::optional<std::string> home, profile;
    std::string want;
  } cases[] = {
      {"/h", "/p", "/h/.tamri/auth.json"},
      {"/h/", std::nullopt, "/h/.tamri/auth.json"},
      {"", "/p", ".tamri/auth.json"},
      {"/bad\xff", "/p", "/p/.tamri/auth.json"},
      {"/bad\xff", "/p\xfe", "./.tamri/auth.json"},
      {std::nullopt, std::nullopt, "./.tamri/auth.json"},
      {std::nullopt, "C:/Users/u", "C:/Users/u/.tamri/auth.json"},
  };
  for (const auto& c : cases) {
    c.home ? setenv("HOME", c.home->c_str(), 1) : unsetenv("HOME");
    c.profile ? setenv("USERPROFILE", c.profile->c_str(), 1) : unsetenv("USERPROFILE");
    EXPECT_EQ(auth_file_path(), c.want);
  }
}

// Fifty threads each run ten read-modify-write updates on a counter of their own, mixed with
// token, cookie and clear calls. A lost update would leave some "tN" below 10. A save that is not
// atomic would let a concurrent raw read see text that does not decode.
TEST_F(AuthStoreTest, FiftyThreadsLoseNoChange) {
  constexpr int thread_count = 50, round_count = 10;
  std::vector<std::thread> threads;
  std::atomic<int> bad_reads{0}, failed_saves{0};
  for (int t = 0; t < thread_count; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < round_count; ++i) {
        // Each thread owns one counter inside the subscription value.
        auto r = update_auth_store([&](AuthStore& s) {
          // An absent subscription starts as an empty object, and value(key, 0) treats a missing
          // counter as 0.
          json sub = s.subscription.value_or(json::object());
          std::string key = "t" + std::to_string(t);
          sub[key] = sub.value(key, 0) + 1;
          s.subscription = sub;
        });
        if (!r.ok()) ++failed_saves;
        switch (i % 3) {
          case 0:
            if (!save_token("tok" + std::to_string(t)).ok()) ++failed_saves;
            break;
          case 1: clear_refresh_cookie(); break;
          case 2:
            if (!save_refresh_cookie("c").ok()) ++failed_saves;
            break;
        }
        // A reader never meets a half-written file.
        std::ifstream in(file(), std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), {});
        // Empty text is skipped, since a read can find no file at all.
        if (!text.empty() && !decode_auth_store(text)) ++bad_reads;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(bad_reads, 0);
  EXPECT_EQ(failed_saves, 0);
  auto sub = load_auth_store().subscription.value_or(json());
  ASSERT_TRUE(sub.is_object());
  for (int t = 0; t < thread_count; ++t) EXPECT_EQ(sub.value("t" + std::to_string(t), 0), round_count) << t;
  // No temporary file is left beside it.
  EXPECT_EQ(entries_beside(), 1);
}

// A forked child saves in an endless loop and the parent kills it with SIGKILL at an arbitrary
// point. The file left behind must decode to one whole record whose token, cookie and subscription
// all come from the same iteration i.
TEST_F(AuthStoreTest, KilledMidSavesLeavesADecodableFile) {
  ASSERT_TRUE(save_token("start").ok());
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::string big(64 * 1024, 'x');  // a large record widens the window
    for (long i = 0;; ++i) {
      AuthStore s{.token = big + std::to_string(i),
                  .refresh_cookie = std::to_string(i),
                  .subscription = json{{"n", i}},
                  .username_map = "a::b"};
      (void)save_auth_store(s);
    }
  }
  // Let it get well into its loop, then kill it wherever it is.
  for (int i = 0; i < 200; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // The parent saved only a token, so a cookie shows that the child's first save has landed.
    if (load_auth_store().refresh_cookie.has_value()) break;
  }
  // The extra wait lets the child get into later, larger rounds before the kill.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status));

  auto decoded = decode_auth_store(read_file(file()));
  ASSERT_TRUE(decoded.has_value());
  ASSERT_TRUE(decoded->refresh_cookie.has_value()) << "the child never saved";
  // The token is the 64 KiB prefix followed by the cookie digits, so a record mixing two
  // iterations fails here.
  EXPECT_EQ(decoded->token, std::string(64 * 1024, 'x') + *decoded->refresh_cookie);
  EXPECT_EQ(decoded->subscription, (json{{"n", std::stol(*decoded->refresh_cookie)}}));
}

}  // namespace
}  // namespace tamri::auth
