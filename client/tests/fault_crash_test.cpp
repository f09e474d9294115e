// Crash safety: a child process saves the login, or configures and restores
// the Codex set-up, over and over until it is killed with SIGKILL at a random
// moment. Whatever moment that was, the files must be whole: auth.json
// decodes, config.toml and .zshenv hold the old or the new content, and the
// user's own config.toml is still in a backup.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <random>
#include <set>
#include <string>

#include "auth/store.h"
#include "auth/subscription.h"
#include "codex/config_writer.h"
#include "codex/setup.h"
#include "support/temp_home.h"

namespace tamri::test {
namespace {

namespace fs = std::filesystem;

constexpr int run_count = 100;  // per scenario

// Runs `work` in a child until it is killed after a random delay.
template <class Work>
void kill_during(std::mt19937& rng, int max_delay_us, Work work) {
  // The child says when its first round is done, so that the random delay
  // counts from a running loop however slow the start (sanitizers, load).
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::close(ready[0]);
    for (unsigned i = 0;; ++i) {
      work(i);
      if (i == 0) {
        char c = 1;
        (void)!::write(ready[1], &c, 1);
        ::close(ready[1]);
      }
    }
  }
  ::close(ready[1]);
  const auto forked = std::chrono::steady_clock::now();
  char c;
  (void)!::read(ready[0], &c, 1);  // 0 bytes: the child died; checked below
  ::close(ready[0]);
  // Slow rounds (fsync on a busy disk, sanitizers) stretch the window so
  // that kills still land across several rounds, not only the second.
  auto round_us = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - forked);
  int max_us = std::max<long long>(max_delay_us, 8 * round_us.count());
  std::uniform_int_distribution<int> delay(0, max_us);
  ::usleep(static_cast<useconds_t>(delay(rng)));
  ::kill(pid, SIGKILL);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  // A child that died on its own (a crash, an abort) is a failure too.
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "child ended with status " << status;
}

TEST(CrashSafety, LoginFileAlwaysDecodesWhenASaveIsKilled) {
  TempHome home;
  ASSERT_TRUE(auth::save_token("t-start").ok());
  std::mt19937 rng(12345);
  std::set<std::string> tokens_seen;

  for (int run = 0; run < run_count; ++run) {
    kill_during(rng, 8000, [](unsigned i) {
      switch (i % 3) {
        case 0: (void)auth::save_token("t-" + std::to_string(i)); break;
        case 1: {
          auth::Subscription s{.email = "a@example.com", .username = "u", .quota = i, .remain_quota = i};
          (void)auth::save_subscription(s);
          break;
        }
        case 2: (void)auth::remember_username_for_email("a@example.com", "u" + std::to_string(i)); break;
      }
    });
    std::string text = read_file(home / ".tamri/auth.json");
    auto store = auth::decode_auth_store(text);
    ASSERT_TRUE(store.has_value()) << "run " << run << " left an undecodable file: " << text;
    ASSERT_TRUE(store->token.has_value()) << "run " << run << " lost the token";
    EXPECT_EQ(store->token->rfind("t-", 0), 0u) << *store->token;
    tokens_seen.insert(*store->token);
  }
  // The kills did land while saves were going on.
  EXPECT_GT(tokens_seen.size(), 1u);
  // The login must still work after all that.
  EXPECT_TRUE(auth::save_token("t-end").ok());
  EXPECT_EQ(auth::load_auth_store().token, "t-end");
}

// The user's own config.toml and start-up file, before any configure.
const std::string original = "model = \"o3\"\n# the user's own settings\n[profiles.x]\nmodel = \"gpt-4.1\"\n";
const std::string zshenv = "export PATH=/opt/bin:$PATH\nalias ll='ls -l'\n";

void write_user_files(const TempHome& home) {
  fs::create_directories(home / ".codex");
  write_file(home / ".codex/config.toml", original);
  write_file(home / ".zshenv", zshenv);
}

TEST(CrashSafety, CodexFilesAreOldOrNewWhenConfigureOrRestoreIsKilled) {
  TempHome home;
  write_user_files(home);

  // The new content, from one undisturbed run; then back to the old.
  ASSERT_TRUE(codex::configure_with_key("sk-crash").ok());
  const std::string configured = read_file(home / ".codex/config.toml");
  const std::string exported = read_file(home / ".zshenv");
  ASSERT_TRUE(codex::restore().ok());
  ASSERT_EQ(read_file(home / ".codex/config.toml"), original);
  ASSERT_EQ(read_file(home / ".zshenv"), zshenv);
  const std::set<std::string> zshenv_ok = {zshenv, exported};
  const std::set<std::string> config_ok = {original, configured};

  std::mt19937 rng(54321);
  std::set<std::string> configs_seen;
  for (int run = 0; run < run_count; ++run) {
    kill_during(rng, 15000, [](unsigned i) {
      if (i % 2 == 0)
        (void)codex::configure_with_key("sk-crash");
      else
        (void)codex::restore();
    });
    ASSERT_TRUE(fs::exists(home / ".codex/config.toml")) << "run " << run << " lost config.toml";
    std::string config = read_file(home / ".codex/config.toml");
    ASSERT_TRUE(config_ok.count(config)) << "run " << run << " left config.toml as:\n" << config;
    configs_seen.insert(config);
    std::string env = read_file(home / ".zshenv");
    ASSERT_TRUE(zshenv_ok.count(env)) << "run " << run << " left .zshenv as:\n" << env;

    auto latest = codex::latest_config_backup();
    ASSERT_TRUE(latest.has_value()) << "run " << run;
    EXPECT_EQ(read_file(*latest), original) << "run " << run << ": the newest backup is not the user's file";
  }
  EXPECT_EQ(configs_seen.size(), 2u) << "the kills never caught both states";
  // A final restore still brings the user's file back.
  ASSERT_TRUE(codex::restore().ok());
  EXPECT_EQ(read_file(home / ".codex/config.toml"), original);
}

// A configure killed between writing a temporary copy and renaming it
// leaves the copy behind, and the start-up file's holds the key. A restore
// afterwards removes every such copy, whether or not it rewrites the file.
TEST(CrashSafety, RestoreAfterAKilledConfigureLeavesNoTemporaryFileAndNoKey) {
  TempHome home;
  write_user_files(home);
  const std::string key = "sk-left-behind-0123456789";
  auto is_temp = [](const fs::path& p) { return p.filename().string().find(".tmp-") != std::string::npos; };

  std::mt19937 rng(24680);
  int temps_left_by_kills = 0;
  for (int run = 0; run < run_count; ++run) {
    kill_during(rng, 15000, [&](unsigned) {
      (void)codex::restore();
      (void)codex::configure_with_key(key);
    });
    for (const auto& e : fs::recursive_directory_iterator(home.path()))
      if (is_temp(e.path())) ++temps_left_by_kills;
    ASSERT_TRUE(codex::restore().ok()) << "run " << run;
    for (const auto& e : fs::recursive_directory_iterator(home.path())) {
      const auto rel = fs::relative(e.path(), home.path()).string();
      EXPECT_FALSE(is_temp(e.path())) << "run " << run << " left " << rel;
      if (e.is_regular_file() && !e.is_symlink()) {
        EXPECT_EQ(read_file(e.path()).find(key), std::string::npos) << "run " << run << ": the key is in " << rel;
      }
      // config.toml was the user's or configure's: nothing of it was lost.
      EXPECT_FALSE(e.path().filename().string().starts_with("config.toml.replaced-")) << "run " << run;
    }
    ASSERT_EQ(read_file(home / ".codex/config.toml"), original) << "run " << run;
  }
  // The kills did leave temporary files for the restores to clear.
  EXPECT_GT(temps_left_by_kills, 0);
}

}  // namespace
}  // namespace tamri::test
