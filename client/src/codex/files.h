#pragma once
// Whole-file reads and writes for the user's Codex and shell files.
#include <mutex>
#include <optional>
#include <string>

#include "lib/result.h"

namespace tamri::codex {

// One process-wide lock for everything that writes the Codex files: whole
// runs (configure, fix-all) and single operations alike. Recursive, so a
// run can call the single operations it is made of.
std::recursive_mutex& codex_files_lock();

// The file's bytes; nullopt when it does not exist; the io error when it
// exists but cannot be read.
Result<std::optional<std::string>> read_existing(const std::string& path);

// Replaces the file whole: a temporary file in the same directory renamed
// over it, so a crash leaves the old or the new content, never half. An
// existing file keeps its permission bits, and one we may not write is left
// alone with the io error. A link to a file is followed, not replaced.
Status replace_file(const std::string& path, const std::string& bytes);

// Creates the file only when the name is free: false when it exists.
// `like` (when it exists) lends its permission bits.
Result<bool> create_new_file(const std::string& path, const std::string& bytes, const std::string& like);

// Writes in place, truncating; for files whose content is never read back.
Status write_in_place(const std::string& path, const std::string& bytes);

Status make_dirs(const std::string& path);
Status remove_file(const std::string& path);

}  // namespace tamri::codex
