// The client holds the login token and refresh cookie in memory: even when
// it dies abnormally, with core dumps allowed, no core file is written.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/temp_home.h"

namespace tamri::test {
namespace {

namespace fs = std::filesystem;

// The real program sits beside this test's folder in the same build.
fs::path program() { return fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "tamri"; }

TEST(ProcessDump, AnAbortedStartLeavesNoCoreDump) {
  fs::path exe = program();
  if (!fs::exists(exe)) GTEST_SKIP() << "no window program in this build (" << exe << ")";
  TempHome home;
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // Without a display the start fails and the process aborts; the kernel
    // would write "core" into the working folder if it were allowed to.
    rlimit unlimited{RLIM_INFINITY, RLIM_INFINITY};
    ::setrlimit(RLIMIT_CORE, &unlimited);
    if (::chdir(home.path().c_str()) != 0) ::_exit(120);
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    int devnull = ::open("/dev/null", O_WRONLY);
    if (devnull >= 0) ::dup2(devnull, STDERR_FILENO);
    ::execl(exe.c_str(), exe.c_str(), static_cast<char*>(nullptr));
    ::_exit(121);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
  EXPECT_EQ(WTERMSIG(status), SIGABRT);
  EXPECT_FALSE(WCOREDUMP(status)) << "the kernel dumped the process's memory";
  for (const auto& entry : fs::directory_iterator(home.path()))
    EXPECT_FALSE(entry.path().filename().string().starts_with("core")) << entry.path();
}

}  // namespace
}  // namespace tamri::test
