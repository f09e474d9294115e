#pragma once
// Whole-file reads and writes shared by the saved login and the Codex files.
//
// Everything here treats the files in the home folder as outside input: a
// read never blocks (a FIFO or device is refused, not opened for reading)
// and never takes more than its cap; a write never truncates through a link
// it did not mean to follow.
#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace tamri::files {

inline constexpr std::size_t mib = std::size_t{1} << 20;

struct FileBytes {
  std::string bytes;
  mode_t mode = 0;  // permission bits, 07777
};

// The whole regular file at `path`, following links. Nothing when it does
// not exist; the error's text when it cannot be read, is not a regular
// file, or holds more than `max_bytes`.
Result<std::optional<FileBytes>, std::string> read_regular(const std::string& path, std::size_t max_bytes);

// Writes every byte, riding out short writes and EINTR; false with errno set.
bool write_all(int fd, std::string_view bytes);

// Writes the bytes to a fresh hidden file (mode 0600, then `mode` when
// given) in the folder of `path` and syncs it to disk. Answers the temporary
// file's name, or the errno of the failure with nothing left behind.
// Temporary files of the same family (names starting with `family`, the
// file's own name by default) left by a writer that has died are removed
// first.
Result<std::string, int> write_temp_beside(const std::string& path, std::string_view bytes, std::optional<mode_t> mode,
                                           std::string_view family = {});

// Removes the temporary files write_temp_beside left in `dir` for a file
// whose name `ours` accepts, once their writer has died: a writer killed
// between writing its copy and renaming it leaves the copy behind, and that
// copy may hold a secret (the token, the API key). Regular files only; a
// link is never followed or removed.
void remove_dead_temps(const std::string& dir, const std::function<bool(std::string_view name)>& ours);

// The file a save of `path` should replace: the link's target when `path`
// is a link to a regular file, else `path` itself (a dangling link, or one
// to something that is not a regular file, is replaced, not followed).
std::string write_target(const std::string& path);

// Overwrites an existing regular file in place (no create, no rename):
// for when the folder does not let a file be replaced.
Result<Unit, int> overwrite_in_place(const std::string& path, std::string_view bytes);

// Whether a failed replace (temporary file or rename) may be retried in
// place: the folder refused, not the disk.
bool folder_refused(int err);

// An advisory lock across processes on a lock file, held for the object's
// lifetime. Without a lock file (a folder we may not write) it holds
// nothing: the caller's own in-process lock still applies.
class ProcessLock {
 public:
  explicit ProcessLock(const std::string& lock_path);
  ~ProcessLock();
  ProcessLock(const ProcessLock&) = delete;
  ProcessLock& operator=(const ProcessLock&) = delete;

  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

}  // namespace tamri::files
