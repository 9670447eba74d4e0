// Private-profile (INI) files with the reading and writing rules of the Windows functions
// that the settings rely on. Names and values are UTF-8 here and CP932 on disk.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

// Values are read into a buffer of this many CP932 bytes; a longer value is cut there (at a
// character boundary, so a double-byte character is never halved).
inline constexpr size_t kProfileValueBytes = 4096;

// The value of `key` in `section`, or `default_value` when the file, the section or the key
// is missing or the file cannot be read. Section and key names compare without regard to
// ASCII case, the first matching section and key count, and blanks (spaces and tabs) around
// the value are removed.
std::string ReadProfileString(const std::string& path, std::string_view section,
                              std::string_view key, std::string_view default_value);

// Sets `key` in `section` to `value`, creating the file, the section and the key as needed
// and keeping every other line of the file as it was. The file is replaced atomically. False
// (and the file untouched) when it cannot be read or written, or when a name or the value
// would break the file's line structure (a line break, "=" in a key or a key that starts with
// "[", "]" in a section).
bool WriteProfileString(const std::string& path, std::string_view section, std::string_view key,
                        std::string_view value);

}  // namespace platform
