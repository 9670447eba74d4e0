/*
 * Finds the user's special folders from the XDG environment variables, falling back to paths under
 * the home folder, and finds the running program's folder through /proc. Every folder path
 * returned passes through WithTrailingSlash. DocumentsFolder reads user-dirs.dirs from the folder
 * that RoamingAppDataFolder gives. CreateFolderTree builds a path one parent at a time.
 */
#include "platform/folders.h"

#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>

namespace platform {
namespace {

std::string HomeFolder() {
  const char* home = getenv("HOME");
  // An empty HOME counts as unset; next comes the password database, and "/" when that also fails.
  if (home && *home) return home;
  if (const struct passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return "/";
}

// Reads XDG_DOCUMENTS_DIR="$HOME/..." from user-dirs.dirs, as xdg-user-dir does.
std::string DocumentsFromUserDirs(const std::string& home) {
  std::ifstream in(RoamingAppDataFolder() + "user-dirs.dirs");
  std::string line;
  const std::string key = "XDG_DOCUMENTS_DIR=";
  while (std::getline(in, line)) {
    if (line.compare(0, key.size(), key) != 0) continue;
    std::string value = line.substr(key.size());
    // Quotes are removed only when they enclose the whole value.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
      value = value.substr(1, value.size() - 2);
    }
    // Only a leading "$HOME" is expanded, and the first matching line decides; a relative value
    // gives "", so the caller falls back to home + "/Documents".
    if (value.compare(0, 5, "$HOME") == 0) {
      value = home + value.substr(5);
    } else if (value.empty() || value[0] != '/') {
      return "";
    }
    return value;
  }
  return "";
}

}  // namespace

bool FolderExists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string ProgramFolder() {
  std::string path(4096, '\0');
  // readlink adds no terminating zero, and a length that fills the buffer may be cut short, so it
  // is rejected.
  ssize_t length = readlink("/proc/self/exe", path.data(), path.size());
  if (length <= 0 || static_cast<size_t>(length) >= path.size()) return "";
  path.resize(static_cast<size_t>(length));
  // Keeping the slash: "/opt/app/bin/tool" gives "/opt/app/bin/".
  return path.substr(0, path.rfind('/') + 1);
}

std::string WithTrailingSlash(std::string folder) {
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  // "/a//" becomes "/a/", "///" becomes "/", and "" becomes "/".
  if (folder != "/") folder += '/';
  return folder;
}

std::string RoamingAppDataFolder() {
  const char* config = getenv("XDG_CONFIG_HOME");
  // The XDG rules ignore a relative value.
  if (config && config[0] == '/') return WithTrailingSlash(config);
  return WithTrailingSlash(HomeFolder() + "/.config");
}

std::string UserDataFolder() {
  const char* data = getenv("XDG_DATA_HOME");
  if (data && data[0] == '/') return WithTrailingSlash(data);
  return WithTrailingSlash(HomeFolder() + "/.local/share");
}

std::string DocumentsFolder() {
  std::string home = HomeFolder();
  std::string docs = DocumentsFromUserDirs(home);
  if (docs.empty()) docs = home + "/Documents";
  return WithTrailingSlash(docs);
}

bool CreateFolderTree(const std::string& path) {
  if (path.empty()) return false;
  if (FolderExists(path)) return true;
  // Starting at 1 skips the root slash: "/a/b" creates "/a" and then, with pos at npos, "/a/b"
  // itself.
  for (size_t pos = path.find('/', 1);; pos = path.find('/', pos + 1)) {
    std::string part = path.substr(0, pos);
    // EEXIST is also returned when a file holds the name, so the final FolderExists check decides
    // the result.
    if (!part.empty() && mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    if (pos == std::string::npos) break;
  }
  return FolderExists(path);
}

}  // namespace platform
