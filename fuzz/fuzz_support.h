// What the harnesses share: a property check that stops the run, and a scratch folder for
// the parsers that read files.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

namespace fuzz {

// Stops the run when a property does not hold; libFuzzer keeps the input as a crash.
inline void Check(bool holds, const char* property) {
  if (holds) return;
  std::fprintf(stderr, "property does not hold: %s\n", property);
  std::abort();
}

// A folder of the process's own (ending in "/"), made on first use and removed at exit. In
// memory where the system has such a folder: the writers sync every file they replace.
inline const std::string& ScratchFolder() {
  // Never destroyed, so it is still there when the exit handler removes the folder.
  static const std::string& folder = *[] {
    const std::filesystem::path shm = "/dev/shm";
    std::error_code error;
    const std::filesystem::path base =
        std::filesystem::is_directory(shm, error) && access(shm.c_str(), W_OK) == 0
            ? shm
            : std::filesystem::temp_directory_path();
    std::string pattern = base / "meldo-fuzz-XXXXXX";
    Check(mkdtemp(pattern.data()) != nullptr, "a scratch folder can be made");
    std::atexit([] { std::filesystem::remove_all(ScratchFolder()); });
    return new std::string(pattern + "/");
  }();
  return folder;
}

// Writes `bytes` to `path` as they are.
inline void WriteBytes(const std::string& path, std::string_view bytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  Check(file != nullptr, "the scratch file can be written");
  Check(std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size(),
        "the scratch file can be written");
  std::fclose(file);
}

// The parts of `data` between the first `count` separators, and the rest; false when it holds
// fewer separators.
inline bool SplitParts(std::string_view data, char separator, size_t count, std::string_view* parts,
                       std::string_view* rest) {
  for (size_t i = 0; i < count; ++i) {
    const size_t at = data.find(separator);
    if (at == std::string_view::npos) return false;
    parts[i] = data.substr(0, at);
    data.remove_prefix(at + 1);
  }
  *rest = data;
  return true;
}

inline std::string_view AsText(const unsigned char* data, size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

}  // namespace fuzz
