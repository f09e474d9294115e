#include "codex/files.h"

#include "lib/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>

namespace tamri::codex {
namespace fs = std::filesystem;
namespace {

struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// A link that leads to something is followed; a dangling one is replaced.
std::string resolve_target(const std::string& path) {
  std::error_code ec;
  if (!fs::is_symlink(fs::symlink_status(path, ec))) return path;
  auto real = fs::canonical(path, ec);
  return ec ? path : real.string();
}

}  // namespace

std::recursive_mutex& codex_files_lock() {
  static std::recursive_mutex mu;
  return mu;
}

Result<std::optional<std::string>> read_existing(const std::string& path) {
  Fd f;
  f.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (f.fd < 0) {
    if (errno == ENOENT) return std::optional<std::string>();
    return io_error(errno);
  }
  std::string out;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(f.fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return io_error(errno);
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  return std::optional<std::string>(std::move(out));
}

Status replace_file(const std::string& path, const std::string& bytes) {
  const std::string target = resolve_target(path);
  std::optional<mode_t> mode;
  struct stat st;
  if (::stat(target.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return io_error(EISDIR);
    // Renaming would get around a file the user made read-only.
    if (::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) return io_error(errno);
    mode = st.st_mode & 07777;
  } else if (errno != ENOENT) {
    return io_error(errno);
  }
  auto written = files::write_temp_beside(target, bytes, mode);
  if (!written) return io_error(written.error());
  const std::string& tmp = *written;
  if (::rename(tmp.c_str(), target.c_str()) != 0) {
    int err = errno;
    ::unlink(tmp.c_str());
    return io_error(err);
  }
  return ok_status();
}

Result<bool> create_new_file(const std::string& path, const std::string& bytes, const std::string& like) {
  std::optional<mode_t> mode;
  struct stat st;
  if (::stat(like.c_str(), &st) == 0 && S_ISREG(st.st_mode)) mode = st.st_mode & 07777;
  auto written = files::write_temp_beside(path, bytes, mode);
  if (!written) return io_error(written.error());
  const std::string& tmp = *written;
  // link() never replaces an existing name, unlike rename().
  int rc = ::link(tmp.c_str(), path.c_str());
  int err = errno;
  ::unlink(tmp.c_str());
  if (rc == 0) return true;
  if (err == EEXIST) return false;
  if (err != EPERM && err != ENOTSUP && err != EOPNOTSUPP) return io_error(err);
  // No hard links on this file system: an exclusive create in place.
  Fd f;
  f.fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode.value_or(0666));
  if (f.fd < 0) return errno == EEXIST ? Result<bool>(false) : Result<bool>(io_error(errno));
  if (!files::write_all(f.fd, bytes)) return io_error(errno);
  return true;
}

Status write_in_place(const std::string& path, const std::string& bytes) {
  Fd f;
  f.fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (f.fd < 0) return io_error(errno);
  if (!files::write_all(f.fd, bytes)) return io_error(errno);
  int rc = ::close(f.fd);
  f.fd = -1;
  if (rc != 0) return io_error(errno);
  return ok_status();
}

Status make_dirs(const std::string& path) {
  std::error_code ec;
  fs::create_directories(path, ec);
  if (ec) return io_error(ec);
  return ok_status();
}

Status remove_file(const std::string& path) {
  if (::unlink(path.c_str()) != 0) return io_error(errno);
  return ok_status();
}

}  // namespace tamri::codex
