// Two client processes on one home: real child processes, started together,
// working on the saved login and the Codex files at once. Their changes must
// come out as if they had taken turns.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "auth/store.h"
#include "codex/config_state.h"
#include "codex/config_writer.h"
#include "codex/env_export.h"
#include "codex/files.h"
#include "codex/paths.h"
#include "codex/setup.h"
#include "support/temp_home.h"

namespace tamri::test {
namespace {

namespace fs = std::filesystem;

// Forks one child per entry of `work`; all start at once when the parent
// lets go. A child's exit status is its work's answer (0 = done).
void run_together(const std::vector<std::function<int()>>& work) {
  int gate[2];
  ASSERT_EQ(::pipe(gate), 0);
  std::vector<pid_t> children;
  for (const auto& w : work) {
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::close(gate[1]);
      char c;
      (void)!::read(gate[0], &c, 1);  // end of file: go
      ::_exit(w());
    }
    children.push_back(pid);
  }
  ::close(gate[0]);
  ::close(gate[1]);
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child ended with status " << status;
  }
}

std::vector<std::string> backups(const TempHome& home) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(home / ".codex"))
    if (e.path().filename().string().starts_with("config.toml.bak")) out.push_back(e.path().string());
  return out;
}

TEST(ParallelProcesses, SavedLoginLosesNoChange) {
  TempHome home;
  ASSERT_TRUE(auth::save_token("0").ok());
  constexpr int process_count = 3, thread_count = 2, rounds = 40;
  // Every process counts in the token with two threads, and keeps its own
  // last round in the cookie field of a subscription object.
  auto counter = [](int id) {
    return [id]() {
      std::vector<std::thread> threads;
      std::atomic<int> failed{0};
      for (int t = 0; t < thread_count; ++t)
        threads.emplace_back([&, t] {
          for (int i = 1; i <= rounds; ++i) {
            auto r = auth::update_auth_store([&](auth::AuthStore& s) {
              s.token = std::to_string(std::stoi(s.token.value_or("-100000")) + 1);
              auto sub = s.subscription.value_or(nlohmann::json::object());
              sub["p" + std::to_string(id) + "t" + std::to_string(t)] = i;
              s.subscription = sub;
            });
            if (!r.ok()) ++failed;
          }
        });
      for (auto& th : threads) th.join();
      return failed.load() ? 1 : 0;
    };
  };
  std::vector<std::function<int()>> work;
  for (int p = 0; p < process_count; ++p) work.push_back(counter(p));
  run_together(work);

  auto store = auth::load_auth_store();
  EXPECT_EQ(store.token, std::to_string(process_count * thread_count * rounds));
  auto sub = store.subscription.value_or(nlohmann::json::object());
  for (int p = 0; p < process_count; ++p)
    for (int t = 0; t < thread_count; ++t)
      EXPECT_EQ(sub.value("p" + std::to_string(p) + "t" + std::to_string(t), 0), rounds) << p << "/" << t;
}

const std::string foreign_config = "model = \"o3\"\nmodel_provider = \"azure\"\n";

TEST(ParallelProcesses, ConfigureRunsLeaveOneBackupOfTheUsersFile) {
  for (int trial = 0; trial < 12; ++trial) {
    SCOPED_TRACE(trial);
    TempHome home;
    fs::create_directories(home / ".codex");
    write_file(home / ".codex/config.toml", foreign_config);
    std::vector<std::function<int()>> work;
    for (int p = 0; p < 4; ++p)
      work.push_back([p] { return codex::configure_with_key("sk-" + std::to_string(p)).ok() ? 0 : 1; });
    run_together(work);
    auto found = backups(home);
    ASSERT_EQ(found.size(), 1u) << "overlapping runs each took a backup";
    EXPECT_EQ(read_file(found[0]), foreign_config);
    EXPECT_TRUE(codex::config_uses_own_provider(read_file(home / ".codex/config.toml")));
    std::string env = read_file(home / ".zshenv");
    EXPECT_EQ(env.find("export TAMRI_API_KEY="), env.rfind("export TAMRI_API_KEY=")) << env;
  }
}

// Each run checks, still holding the run lock, that it sees its own result:
// no run of the other process got in between.
TEST(ParallelProcesses, ConfigureAndRestoreRunsNeverInterleave) {
  TempHome home;
  fs::create_directories(home / ".codex");
  write_file(home / ".codex/config.toml", foreign_config);
  ASSERT_TRUE(codex::configure_with_key("sk-0").ok());
  ASSERT_TRUE(codex::restore().ok());
  constexpr int rounds = 30;
  auto runs = [](bool configure) {
    return [configure]() {
      for (int i = 0; i < rounds; ++i) {
        std::lock_guard lock(codex::codex_files_lock());
        bool ran = configure ? codex::configure_with_key("sk-1").ok() : codex::restore().ok();
        auto state = codex::detect_config_state();
        if (!ran || !state) return 1;
        bool whole = configure ? state->codex_configured && state->env_key_set && state->configured_mark
                               : !state->codex_configured && !state->env_key_set && !state->configured_mark &&
                                     read_file(fs::path(codex::codex_config_path())) == foreign_config;
        if (!whole) return 2;
      }
      return 0;
    };
  };
  run_together({runs(true), runs(false)});
  // The user's file is still the newest backup.
  EXPECT_EQ(read_file(*codex::latest_config_backup()), foreign_config);
}

}  // namespace
}  // namespace tamri::test
