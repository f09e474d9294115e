/*
 * Whole-file reads and writes for the Codex and shell files, all under a path-size limit so
 * anything written can be read back. RunLock serialises writers within the process through a
 * recursive mutex, and in its outermost hold also takes a lock file in ~/.codex against other
 * processes. replace_file checks the target, writes a temporary copy beside it and renames it over
 * the target, so the target only ever switches whole. create_new_file links a temporary copy in so
 * an existing name is never replaced.
 */
#include "codex/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "codex/paths.h"

namespace tamri::codex {
namespace fs = std::filesystem;
namespace {

// Closes on destruction, so every return in create_new_file releases the descriptor it opened.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

Status rename_into_place(const std::string& tmp, const std::string& target) {
  if (::rename(tmp.c_str(), target.c_str()) != 0) {
    // errno is saved first because unlink may overwrite it; the temporary copy is removed so a
    // failed rename leaves nothing beside the target.
    int err = errno;
    ::unlink(tmp.c_str());
    return io_error(err);
  }
  return ok_status();
}

}  // namespace

void RunLock::lock() {
  mu_.lock();
  // Only the hold that takes depth_ from 0 to 1 makes the folder and the lock file; nested holds
  // only count.
  if (depth_++ > 0) return;
  // The lock file needs its folder; every writer makes ~/.codex anyway.
  std::error_code ec;
  fs::create_directories(codex_dir(), ec);
  across_processes_ = std::make_unique<files::ProcessLock>(join_path(codex_dir(), ".tamri.lock"));
}

void RunLock::unlock() {
  // The process lock is dropped while mu_ is still held, so the next outermost lock builds a fresh
  // one.
  if (--depth_ == 0) across_processes_.reset();
  mu_.unlock();
}

RunLock& codex_files_lock() {
  // One lock per process, shared by every caller.
  static RunLock lock;
  return lock;
}

Result<std::optional<files::FileBytes>> read_existing_file(const std::string& path) {
  auto read = files::read_regular(path, max_file_bytes);
  if (!read) return io_error(read.error());
  return std::move(*read);
}

Result<std::optional<std::string>> read_existing(const std::string& path) {
  auto read = read_existing_file(path);
  if (!read) return std::move(read).error();
  // A missing file is nullopt, not an error.
  if (!read->has_value()) return std::optional<std::string>();
  return std::optional<std::string>(std::move((*read)->bytes));
}

Status fits_read_limit(std::string_view bytes) {
  if (bytes.size() <= max_file_bytes) return ok_status();
  return io_error("写入后文件将超过 " + std::to_string(max_file_bytes / files::mib) +
                  " MiB，客户端无法再读取，未做任何修改");
}

Status replace_file(const std::string& path, const std::string& bytes, std::optional<mode_t> mode) {
  // Checked before anything on disk is touched.
  if (auto s = fits_read_limit(bytes); !s) return s;
  const std::string target = files::write_target(path);
  struct stat st;
  // stat and rename work on the resolved target, so a link is followed and kept.
  if (::stat(target.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return io_error(EISDIR);
    if (!S_ISREG(st.st_mode)) return io_error(std::string("not a regular file"));
    // Renaming would get around a file the user made read-only.
    if (::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) return io_error(errno);
    // Masking drops the file-type bits; e.g. an existing 0644 file stays 0644 unless `mode` is
    // given.
    if (!mode) mode = st.st_mode & 07777;
  } else if (errno != ENOENT) {
    return io_error(errno);
  }
  auto written = files::write_temp_beside(target, bytes, mode);
  if (!written) return io_error(written.error());
  return rename_into_place(*written, target);
}

Result<bool> create_new_file(const std::string& path, const std::string& bytes, const std::string& like,
                             const std::string& family) {
  std::optional<mode_t> mode;
  struct stat st;
  // Only a regular `like` lends its bits; otherwise the temporary copy's own default applies.
  if (::stat(like.c_str(), &st) == 0 && S_ISREG(st.st_mode)) mode = st.st_mode & 07777;
  auto written = files::write_temp_beside(path, bytes, mode, family);
  if (!written) return io_error(written.error());
  const std::string& tmp = *written;
  // link() never replaces an existing name, unlike rename().
  int rc = ::link(tmp.c_str(), path.c_str());
  // errno is saved before the unlink; once linked, the file lives on under `path`, so removing the
  // temporary name is correct on both outcomes.
  int err = errno;
  ::unlink(tmp.c_str());
  if (rc == 0) return true;
  if (err == EEXIST) return false;
  // These three errors are taken to mean the file system has no hard links.
  if (err != EPERM && err != ENOTSUP && err != EOPNOTSUPP) return io_error(err);
  // No hard links on this file system: an exclusive create in place.
  Fd f;
  // O_EXCL with O_NOFOLLOW fails on any existing name, a link included.
  f.fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode.value_or(0600));
  if (f.fd < 0) return errno == EEXIST ? Result<bool>(false) : Result<bool>(io_error(errno));
  if (!files::write_all(f.fd, bytes)) return io_error(errno);
  return true;
}

Status write_own_file(const std::string& path, const std::string& bytes) {
  // No size check and no kept mode here: rename replaces whatever entry holds the name.
  auto written = files::write_temp_beside(path, bytes, std::nullopt);
  if (!written) return io_error(written.error());
  return rename_into_place(*written, path);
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
