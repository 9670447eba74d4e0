// A fresh folder under the system's temporary folder, removed with everything in it when the
// object goes.
#pragma once

#include <string>
#include <vector>

namespace testing_support {

class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  // The folder's path, ending in "/".
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Writes `bytes` to `path` as they are.
void WriteFile(const std::string& path, const std::string& bytes);
// The file's bytes; fails the test when it cannot be read.
std::string ReadFile(const std::string& path);
// The names in a folder, sorted; empty when it does not exist.
std::vector<std::string> ListFolder(const std::string& path);

}  // namespace testing_support
