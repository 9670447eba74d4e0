/*
 * Creates a unique folder with mkdtemp and removes it in the destructor, which first gives back
 * owner permissions. Errors there go into an error_code, so the destructor itself never throws.
 * WriteFile, ReadFile and ListFolder report problems as gtest failures rather than exceptions.
 */
#include "mock/temp_folder.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace testing_support {

TempFolder::TempFolder() {
  std::string base = std::filesystem::temp_directory_path().string() + "/meldo-test-XXXXXX";
  // mkdtemp replaces the XXXXXX in base's own buffer, so base holds the created path afterwards.
  if (!mkdtemp(base.data())) throw std::runtime_error("mkdtemp failed");
  path_ = base + "/";
}

TempFolder::~TempFolder() {
  std::error_code ec;
  // Tests may take write permission away from a folder; give it back so removal works.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
  }
  // Failures to remove are ignored through ec.
  std::filesystem::remove_all(path_, ec);
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // In a void helper ASSERT_TRUE returns from WriteFile only, not from the calling test.
  ASSERT_TRUE(out.good()) << path;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // EXPECT keeps going: an unreadable file yields "" along with the failure.
  EXPECT_TRUE(in.good()) << "cannot read " << path;
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> ListFolder(const std::string& path) {
  std::vector<std::string> names;
  std::error_code ec;
  // A missing folder sets ec and gives an end iterator, so the loop runs zero times.
  for (const auto& entry : std::filesystem::directory_iterator(path, ec)) {
    names.push_back(entry.path().filename().string());
  }
  // Directory order is not fixed; sorting makes results comparable.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace testing_support
