#pragma once
// Whole-file writing shared by the saved login and the Codex files.
#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

#include "lib/result.h"

namespace tamri::files {

// Writes every byte, riding out short writes and EINTR; false with errno set.
bool write_all(int fd, std::string_view bytes);

// Writes the bytes to a fresh hidden file in the folder of `path`, applies
// `mode` when given and syncs it to disk. Answers the temporary file's name,
// or the errno of the failure with nothing left behind.
Result<std::string, int> write_temp_beside(const std::string& path, std::string_view bytes,
                                           std::optional<mode_t> mode);

}  // namespace tamri::files
