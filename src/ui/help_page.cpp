#include "ui/help_page.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ui {
namespace {

std::string ReadableFile(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || ::access(path.c_str(), R_OK) != 0) {
    return {};
  }
  char resolved[PATH_MAX];
  if (::realpath(path.c_str(), resolved) == nullptr) return {};
  return resolved;
}

std::string PercentEncodePath(std::string_view path) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : path) {
    bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                 c == '-' || c == '.' || c == '_' || c == '~' || c == '/';
    if (plain) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  return out;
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
  std::string url = "file://" + PercentEncodePath(path);
  if (!anchor.empty()) {
    url += '#';
    url.append(anchor);
  }
  return url;
}

bool OpenHelpPage(platform::Shell& shell, const std::string& program_folder,
                  std::string_view anchor) {
  std::string url = HelpPageUrl(program_folder, anchor);
  return !url.empty() && shell.Open(url);
}

}  // namespace ui
