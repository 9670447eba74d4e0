// Whole-file reading and atomic replacement.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The bytes of the file, or nothing when it does not exist or cannot be read.
std::optional<std::string> ReadWholeFile(const std::string& path);

// Replaces (or creates) `path` with `bytes` so that a reader sees either the old or the new
// file, never a part: the bytes go to a temporary file in the same folder, are flushed to
// disk, and the temporary file is renamed over `path`. On failure the old file is untouched
// and no temporary file is left. A new file gets `mode`; a replaced one keeps its own. When
// `path` is a symbolic link, the file it points to is replaced and the link stays.
bool ReplaceFileAtomically(const std::string& path, std::string_view bytes, unsigned mode = 0600);

// Writes all of `bytes` to the open file `fd`, going on after interruptions.
bool WriteAll(int fd, std::string_view bytes);

bool FileExists(const std::string& path);

}  // namespace platform
