/*
 * Reads and writes whole files in the home folder without trusting what sits there. Reads go
 * through open_regular, which refuses anything that is not a regular file, and stop at a byte cap.
 * Writes go to a fresh owner-only copy beside the target whose name carries the writer's PID, so
 * remove_dead_temps can later delete copies left by a writer that died before renaming them.
 * write_target, overwrite_in_place and folder_refused let callers choose what to replace and when
 * to write in place instead, and ProcessLock orders writers across processes with flock.
 */
#include "base/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdlib>

#include "base/error.h"

namespace tamri::files {
namespace {

// Closes the descriptor when the scope ends, so every early error return releases it; -1 means
// there is nothing to close.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// "a/b" gives "a", "/b" gives "/", and a bare name gives ".".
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

constexpr std::string_view temp_mark = ".tmp-";

// For example, base "auth.json", PID 4242 and n 7 give ".auth.json.tmp-4242-7"; temp_of parses
// exactly this shape back.
std::string temp_name(const std::string& base, unsigned n) {
  return "." + base + std::string(temp_mark) + std::to_string(::getpid()) + "-" + std::to_string(n);
}

// The file name and the writer's PID when `name` is one of our temporary files.
struct TempOf {
  std::string_view base;
  pid_t writer;
};

// For ".auth.json.tmp-4242-7" the last ".tmp-" is at 10, the base is "auth.json" and the writer is
// 4242. A mark at 0 would leave an empty base.
std::optional<TempOf> temp_of(std::string_view name) {
  if (!name.starts_with('.')) return std::nullopt;
  auto mark = name.rfind(temp_mark);
  if (mark == std::string_view::npos || mark < 1) return std::nullopt;
  auto rest = name.substr(mark + temp_mark.size());
  auto dash = rest.find('-');
  // Both a PID before the dash and a counter after it are required.
  if (dash == std::string_view::npos || dash == 0 || dash + 1 == rest.size()) return std::nullopt;
  for (char c : rest)
    if (c != '-' && (c < '0' || c > '9')) return std::nullopt;
  long pid = 0;
  auto [p, ec] = std::from_chars(rest.data(), rest.data() + dash, pid);
  // Only a fully parsed, positive PID that fits a pid_t is accepted, since kill with 0 or a
  // negative value addresses process groups.
  if (ec != std::errc() || p != rest.data() + dash || pid <= 0 || pid > INT_MAX) return std::nullopt;
  return TempOf{name.substr(1, mark - 1), static_cast<pid_t>(pid)};
}

// EPERM, a process that exists but belongs to someone else, also counts as alive; only ESRCH
// proves the writer is gone.
bool process_alive(pid_t pid) { return ::kill(pid, 0) == 0 || errno != ESRCH; }

// Opens without blocking (a FIFO would wait for a writer) and only a
// regular file; the descriptor then blocks again for plain reads and writes.
// On failure `err` is the errno, or 0 for a file that is not regular.
int open_regular(const std::string& path, int flags, int& err) {
  int fd = ::open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    err = errno;
    return -1;
  }
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    err = errno;
  } else if (S_ISDIR(st.st_mode)) {
    err = EISDIR;
  } else if (!S_ISREG(st.st_mode)) {
    err = 0;
  } else {
    // Clears O_NONBLOCK again. If either fcntl fails, the file is closed and errno is reported.
    int fl = ::fcntl(fd, F_GETFL);
    if (fl >= 0 && ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK) == 0) return fd;
    err = errno;
  }
  ::close(fd);
  return -1;
}

std::string open_error_text(int err) { return err ? os_error_text(err) : "not a regular file"; }

}  // namespace

void remove_dead_temps(const std::string& dir, const std::function<bool(std::string_view)>& ours) {
  DIR* d = ::opendir(dir.c_str());
  if (!d) return;
  // Our own PID is skipped because another thread of this process may still be writing such a
  // file.
  const pid_t self = ::getpid();
  while (dirent* e = ::readdir(d)) {
    auto temp = temp_of(e->d_name);
    if (!temp || temp->writer == self || !ours(temp->base) || process_alive(temp->writer)) continue;
    // Only what write_temp_beside makes: a link or a folder of that name is not ours.
    struct stat st;
    if (::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
      ::unlinkat(::dirfd(d), e->d_name, 0);
  }
  ::closedir(d);
}

Result<std::optional<FileBytes>, std::string> read_regular(const std::string& path, std::size_t max_bytes) {
  int err = 0;
  Fd f;
  f.fd = open_regular(path, O_RDONLY, err);
  if (f.fd < 0) {
    // Only ENOENT means "not there"; every other open failure, including a file that is not
    // regular, becomes error text.
    if (err == ENOENT) return std::optional<FileBytes>();
    return Err{open_error_text(err)};
  }
  struct stat st;
  if (::fstat(f.fd, &st) != 0) return Err{os_error_text(errno)};
  // The size is checked before any byte is read, so an oversized file is refused at once.
  if (st.st_size < 0 || static_cast<std::size_t>(st.st_size) > max_bytes) return Err{os_error_text(EFBIG)};
  FileBytes out;
  // Keeps the permission, set-id and sticky bits, so a caller can give them back to a rewritten
  // copy.
  out.mode = st.st_mode & 07777;
  out.bytes.reserve(static_cast<std::size_t>(st.st_size));
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(f.fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Err{os_error_text(errno)};
    }
    if (n == 0) break;
    // The file may grow while we read (or report no size at all).
    if (out.bytes.size() + static_cast<std::size_t>(n) > max_bytes) return Err{os_error_text(EFBIG)};
    out.bytes.append(buf, static_cast<std::size_t>(n));
  }
  return std::optional<FileBytes>(std::move(out));
}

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

Result<std::string, int> write_temp_beside(const std::string& path, std::string_view bytes, std::optional<mode_t> mode,
                                           std::string_view family) {
  // Shared by all threads, so one process never picks the same name twice; the PID in the name
  // keeps processes apart.
  static std::atomic<unsigned> counter{0};
  const std::string dir = parent_of(path);
  const std::string base = base_of(path);
  const std::string_view prefix = family.empty() ? std::string_view(base) : family;
  remove_dead_temps(dir, [prefix](std::string_view name) { return name.starts_with(prefix); });
  std::string tmp;
  int fd = -1;
  // O_EXCL makes a taken name fail with EEXIST, and only that case tries the next counter, up to
  // 100 names.
  for (int attempt = 0; attempt < 100; ++attempt) {
    tmp = dir + "/" + temp_name(base, counter++);
    // Owner-only from the first byte: the copy may hold a secret.
    fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0 || errno != EEXIST) break;
  }
  // If every try found its name taken, errno is still EEXIST from the last open.
  if (fd < 0) return Err{errno};
  int err = 0;
  // Each step runs only while nothing has failed, so `err` keeps the first errno.
  if (!write_all(fd, bytes)) err = errno;
  if (!err && ::fsync(fd) != 0) err = errno;
  // The file's own bits only once it is complete: a copy a kill leaves
  // behind stays owner-only.
  if (!err && mode && ::fchmod(fd, *mode) != 0) err = errno;
  // Close runs even after a failure so the descriptor never leaks; its own error counts only when
  // it is the first.
  if (::close(fd) != 0 && !err) err = errno;
  if (err) {
    ::unlink(tmp.c_str());
    return Err{err};
  }
  return tmp;
}

std::string write_target(const std::string& path) {
  struct stat lst;
  if (::lstat(path.c_str(), &lst) != 0 || !S_ISLNK(lst.st_mode)) return path;
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return path;
  // realpath resolves the whole chain of links, so a save replaces the final file and leaves every
  // link in place.
  char* real = ::realpath(path.c_str(), nullptr);
  if (!real) return path;
  std::string out(real);
  std::free(real);
  return out;
}

Result<Unit, int> overwrite_in_place(const std::string& path, std::string_view bytes) {
  int err = 0;
  Fd f;
  f.fd = open_regular(path, O_WRONLY, err);
  // open_regular reports 0 for a file that is not regular; mapping it to EINVAL gives callers a
  // nonzero errno.
  if (f.fd < 0) return Err{err ? err : EINVAL};
  // Writing before truncating needs no new room when the text shrinks.
  if (!write_all(f.fd, bytes)) return Err{errno};
  if (::ftruncate(f.fd, static_cast<off_t>(bytes.size())) != 0) return Err{errno};
  if (::fsync(f.fd) != 0) return Err{errno};
  // Closed by hand so a failed close is reported; setting -1 keeps Fd from closing it twice.
  int rc = ::close(f.fd);
  f.fd = -1;
  if (rc != 0) return Err{errno};
  return Unit{};
}

bool folder_refused(int err) { return err == EACCES || err == EPERM || err == EBUSY || err == EXDEV; }

ProcessLock::ProcessLock(const std::string& lock_path) {
  fd_ = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
  if (fd_ < 0) return;
  // Without LOCK_NB this waits until every other holder lets go. An interrupted wait is retried;
  // any other failure leaves held() false.
  while (::flock(fd_, LOCK_EX) != 0) {
    if (errno == EINTR) continue;
    ::close(fd_);
    fd_ = -1;
    return;
  }
}

ProcessLock::~ProcessLock() {
  if (fd_ >= 0) ::close(fd_);  // closing releases the lock
}

}  // namespace tamri::files
