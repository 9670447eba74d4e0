/*
 * Finds the help page by trying the installed location before the build-tree one, turns the
 * resolved path into a percent-encoded file address with an optional anchor, and hands it to the
 * shell. An empty string stands for a missing page at each step, so each caller stops early on it.
 */
#include "ui/help_page.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/text.h"

namespace ui {
namespace {

std::string ReadableFile(const std::string& path) {
  struct stat st;
  // Only a regular file the process can read counts; a folder or an unreadable file yields empty.
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || ::access(path.c_str(), R_OK) != 0) {
    return {};
  }
  char resolved[PATH_MAX];
  // The resolved path is absolute with no ".." left, as the header promises.
  if (::realpath(path.c_str(), resolved) == nullptr) return {};
  return resolved;
}

}  // namespace

std::string HelpPagePath(const std::string& program_folder) {
  if (program_folder.empty()) return {};
  std::string folder = program_folder;
  if (folder.back() != '/') folder += '/';
  for (const char* relative : {"../share/meldo/help/index.html", "help/index.html"}) {
    std::string found = ReadableFile(folder + relative);
    if (!found.empty()) return found;
  }
  return {};
}

std::string HelpPageUrl(const std::string& program_folder, std::string_view anchor) {
  std::string path = HelpPagePath(program_folder);
  if (path.empty()) return {};
  std::string url = "file://" + platform::PercentEncode(path, "/");
  if (!anchor.empty()) {
    url += '#';
    url.append(anchor);
  }
  return url;
}

bool OpenHelpPage(platform::Shell& shell, const std::string& program_folder,
                  std::string_view anchor) {
  std::string url = HelpPageUrl(program_folder, anchor);
  // The shell is never asked when the page is missing.
  return !url.empty() && shell.Open(url);
}

}  // namespace ui
