#pragma once
// Whole-file reads and writes for the user's Codex and shell files.
#include <sys/types.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/files.h"
#include "base/result.h"

namespace tamri::codex {

// Far above any real configuration or shell file; a larger one (or an
// endless one, like a link to /dev/zero) is a read failure.
inline constexpr std::size_t max_file_bytes = 16 * files::mib;

// A text over max_file_bytes could not be read back, so it is never
// written: the io error, for the caller to give before it changes anything.
Status fits_read_limit(std::string_view bytes);

// The lock of everything that writes the Codex files: whole runs
// (configure, fix-all) and single operations alike. Recursive, so a run can
// call the single operations it is made of. The outermost hold also takes
// an advisory lock on a file in ~/.codex, so runs of two client processes
// never overlap either.
class RunLock {
 public:
  void lock();
  void unlock();

 private:
  std::recursive_mutex mu_;
  int depth_ = 0;  // guarded by mu_
  std::unique_ptr<files::ProcessLock> across_processes_;
};

RunLock& codex_files_lock();

// The file's bytes; nullopt when it does not exist; the io error when it
// exists but cannot be read, is not a regular file or is too large.
Result<std::optional<std::string>> read_existing(const std::string& path);
// The same with the file's permission bits.
Result<std::optional<files::FileBytes>> read_existing_file(const std::string& path);

// Replaces the file whole: a temporary file in the same directory renamed
// over it, so a crash leaves the old or the new content, never half. A text
// that fails fits_read_limit leaves the file alone. An
// existing file keeps its permission bits (or takes `mode` when given), and
// one we may not write is left alone with the io error. A link to a file is
// followed, not replaced. A new file is made 0600.
Status replace_file(const std::string& path, const std::string& bytes, std::optional<mode_t> mode = std::nullopt);

// Creates the file only when the name is free: false when it exists.
// `like` (when it exists) lends its permission bits. Stale temporary files
// whose names start with `family` are swept first.
Result<bool> create_new_file(const std::string& path, const std::string& bytes, const std::string& like,
                             const std::string& family = {});

// Writes a file of our own whole under its name, for files whose content is
// never read back: whatever is there (a link included) is replaced, never
// followed or truncated.
Status write_own_file(const std::string& path, const std::string& bytes);

Status make_dirs(const std::string& path);
Status remove_file(const std::string& path);

}  // namespace tamri::codex
