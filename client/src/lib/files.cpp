/*
 * Writes whole files through a uniquely named hidden temporary file in the target's own folder,
 * and syncs that file to disk before handing back its name; write_all is the byte loop it uses.
 */
#include "lib/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace tamri::files {
namespace {

// "a.txt" gives ".", "/a" gives "/", and "/x/y" gives "/x".
std::string parent_of(const std::string& path) {
  auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string base_of(const std::string& path) {
  auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

bool write_all(int fd, std::string_view bytes) {
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return true;
}

Result<std::string, int> write_temp_beside(const std::string& path, std::string_view bytes,
                                           std::optional<mode_t> mode) {
  static std::atomic<unsigned> counter{0};
  const std::string dir = parent_of(path);
  std::string tmp;
  int fd = -1;
  for (int attempt = 0; attempt < 100; ++attempt) {
    // For /x/y the name is /x/.y.tmp-<pid>-<n>. The process-wide counter and O_EXCL keep
    // concurrent writers apart; only EEXIST causes a retry, at most 100 times.
    tmp = dir + "/." + base_of(path) + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
    fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode.value_or(0666));
    if (fd >= 0 || errno != EEXIST) break;
  }
  if (fd < 0) return Err{errno};
  int err = 0;
  // The mode is set again with fchmod because open's mode is masked by the umask. Only the first
  // errno is kept, and the file is unlinked on any failure.
  if (mode && ::fchmod(fd, *mode) != 0) err = errno;
  if (!err && !write_all(fd, bytes)) err = errno;
  if (!err && ::fsync(fd) != 0) err = errno;
  if (::close(fd) != 0 && !err) err = errno;
  if (err) {
    ::unlink(tmp.c_str());
    return Err{err};
  }
  return tmp;
}

}  // namespace tamri::files
