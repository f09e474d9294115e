// Disk faults: a read-only home and a full disk (a file-size limit in a
// child process, as no mount is possible here). Every write answers a clear
// error, and nothing the user had is lost or half-written.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>

#include "auth/store.h"
#include "codex/config_writer.h"
#include "codex/model.h"
#include "codex/setup.h"
#include "codex_support.h"
#include "support/temp_home.h"

namespace tamri::test {
namespace {

namespace fs = std::filesystem;

const std::string config_text = "model = \"o3\"\n";
const std::string zshenv_text = "export PATH=/opt/bin:$PATH\n";

// A signed-in home with the user's own Codex file and shell file.
void seed(const TempHome& home) {
  auth::AuthStore s;
  s.token = "tok-" + std::string(100, 'a');
  s.refresh_cookie = "cookie-1";
  s.username_map = "a@example.com::alice";
  ASSERT_TRUE(auth::save_auth_store(s).ok());
  fs::create_directories(home / ".codex");
  write_file(home / ".codex/config.toml", config_text);
  write_file(home / ".zshenv", zshenv_text);
}

std::map<std::string, std::string> snapshot(const fs::path& home) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(home))
    if (e.is_regular_file()) out[fs::relative(e.path(), home).string()] = read_file(e.path());
  return out;
}

void make_read_only(const fs::path& root) {
  for (const auto& e : fs::recursive_directory_iterator(root))
    fs::permissions(e.path(), e.is_directory() ? fs::perms(0555) : fs::perms(0444));
  fs::permissions(root, fs::perms(0555));
}

bool is_io_error(const ApiError& e) { return e.code == "io" && e.message.rfind("文件操作失败：", 0) == 0; }

TEST(DiskFaults, ReadOnlyHomeGivesClearErrorsAndKeepsEveryFile) {
  TempHome home;
  seed(home);
  auto before = snapshot(home.path());
  make_read_only(home.path());
  PermissionBitsApply bits;  // root would write past the mode bits

  auto saved = auth::save_token("tok-new");
  ASSERT_FALSE(saved.ok());
  EXPECT_FALSE(saved.error().empty());

  auto configured = codex::configure_with_key("sk-readonly");
  ASSERT_FALSE(configured.ok());
  EXPECT_TRUE(is_io_error(configured.error())) << configured.error().code << " " << configured.error().message;

  auto model = codex::set_model("gpt-5");
  ASSERT_FALSE(model.ok());
  EXPECT_TRUE(is_io_error(model.error())) << model.error().message;

  // Sync commands as the page calls them: answers, no crash.
  Answered logout = call_command("logout");
  EXPECT_TRUE(logout.ok);
  Answered restore = call_command("restore");
  EXPECT_TRUE(nlohmann::json::accept(restore.text)) << restore.text;

  EXPECT_EQ(snapshot(home.path()), before);
  // Loading still works.
  EXPECT_EQ(auth::load_auth_store().refresh_cookie, "cookie-1");
}

// Runs `work` in a child whose files may not grow past `limit` bytes, and
// returns the text the child wrote to the pipe.
template <class Work>
std::string with_file_size_limit(rlim_t limit, Work work) {
  int fds[2];
  if (::pipe(fds) != 0) return "pipe failed";
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    ::signal(SIGXFSZ, SIG_IGN);  // writes fail with EFBIG instead of killing us
    rlimit rl{limit, limit};
    ::setrlimit(RLIMIT_FSIZE, &rl);
    std::string report = work();
    (void)!::write(fds[1], report.data(), report.size());
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string out;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) out += "\nchild ended with status " + std::to_string(status);
  return out;
}

TEST(DiskFaults, FullDiskGivesClearErrorsAndLeavesNothingHalfWritten) {
  TempHome home;
  seed(home);
  const std::string auth_before = read_file(home / ".tamri/auth.json");
  ASSERT_GT(auth_before.size(), 64u);

  std::string report = with_file_size_limit(64, [] {
    std::string r;
    auto saved = auth::save_token("tok-" + std::string(200, 'b'));
    r += saved.ok() ? "save:ok\n" : "save:failed\n";
    auto configured = codex::configure_with_key("sk-full");
    r += configured.ok() ? "configure:ok\n"
                         : "configure:" + configured.error().code + ":" + configured.error().message + "\n";
    return r;
  });

  EXPECT_NE(report.find("save:failed"), std::string::npos) << report;
  EXPECT_NE(report.find("configure:io:文件操作失败："), std::string::npos) << report;
  // The old content, whole: the failed writes never replaced it.
  EXPECT_EQ(read_file(home / ".tamri/auth.json"), auth_before);
  EXPECT_EQ(read_file(home / ".codex/config.toml"), config_text);
  EXPECT_EQ(read_file(home / ".zshenv"), zshenv_text);
  if (auto backup = codex::latest_config_backup()) {
    EXPECT_EQ(read_file(*backup), config_text);
  }
  // No half-written file is left lying where a later run could take it up.
  for (const auto& e : fs::recursive_directory_iterator(home.path()))
    EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();

  // With room again, the set-up and its undo work and the user's file returns.
  ASSERT_TRUE(codex::configure_with_key("sk-full").ok());
  ASSERT_TRUE(codex::restore().ok());
  EXPECT_EQ(read_file(home / ".codex/config.toml"), config_text);
}

}  // namespace
}  // namespace tamri::test
