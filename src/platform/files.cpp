/*
 * Wraps POSIX file calls for whole-file reading and writing. WriteAll keeps writing until every
 * byte has gone, and ReplaceFileAtomically relies on it. ReplaceFileAtomically resolves a symbolic
 * link, writes a temporary sibling file with the right permissions, flushes it, renames it over
 * the target and then flushes the folder.
 */
#include "platform/files.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // write may accept fewer bytes than asked, so the loop goes on from the first byte not yet
    // written.
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

std::optional<std::string> ReadWholeFile(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string data;
  char buf[65536];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      close(fd);
      return std::nullopt;  // e.g. a folder of that name
    }
    if (n == 0) break;
    data.append(buf, static_cast<size_t>(n));
  }
  close(fd);
  return data;
}

bool ReplaceFileAtomically(const std::string& link_or_path, std::string_view bytes, unsigned mode) {
  // A linked file (say, from a dotfile manager) is replaced where it really is, keeping the
  // link.
  std::string path = link_or_path;
  struct stat lst;
  if (lstat(path.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode)) {
    char* real = realpath(path.c_str(), nullptr);
    if (!real) return false;
    path = real;
    free(real);
  }
  // The folder keeps its slash: "a/b.ini" gives "a/" and the temporary name "a/.b.ini.XXXXXX"; a
  // bare name uses the current folder.
  size_t slash = path.rfind('/');
  std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  std::string temp = folder + "." + name + ".XXXXXX";
  // mkostemp replaces the XXXXXX with unique characters and creates the file, so this never opens
  // an existing one.
  int fd = mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  // All permission bits of an existing file are carried over, including setuid, setgid and sticky.
  mode_t final_mode = stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : mode;
  bool ok = fchmod(fd, final_mode) == 0 && WriteAll(fd, bytes) && fsync(fd) == 0;
  // close always runs; its result counts because a failed close can report a write that was lost.
  ok = close(fd) == 0 && ok;
  if (ok && rename(temp.c_str(), path.c_str()) == 0) {
    // The rename itself is durable only once the folder is on disk.
    int dir = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
      fsync(dir);
      close(dir);
    }
    return true;
  }
  // Reached on any failed step, including the rename, so the temporary file is removed.
  unlink(temp.c_str());
  return false;
}

bool FileExists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

}  // namespace platform
