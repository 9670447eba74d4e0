#include "platform/processes.h"

#include <dirent.h>
#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include <optional>

#include "platform/files.h"
#include "platform/folders.h"
#include "platform/text.h"

namespace platform {
namespace {

// The kernel keeps 15 bytes of a command name.
constexpr size_t kCommandNameLength = 15;

std::optional<pid_t> ProcessId(const char* name) {
  if (!*name) return std::nullopt;
  long long pid = 0;
  for (const char* p = name; *p; ++p) {
    if (*p < '0' || *p > '9') return std::nullopt;
    pid = pid * 10 + (*p - '0');
    if (pid > 0x7FFFFFFF) return std::nullopt;
  }
  return static_cast<pid_t>(pid);
}

std::string_view BaseName(std::string_view path) {
  size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The base name of the process's program file; nothing when it cannot be read.
std::optional<std::string> ProgramName(const std::string& process_folder) {
  std::string target(4096, '\0');
  ssize_t n = readlink((process_folder + "exe").c_str(), target.data(), target.size());
  if (n < 0 || static_cast<size_t>(n) >= target.size()) return std::nullopt;
  target.resize(static_cast<size_t>(n));
  // A program still running after its file was replaced (say, by an update) is still that
  // program.
  constexpr std::string_view kDeleted = " (deleted)";
  if (target.size() > kDeleted.size() && target.ends_with(kDeleted)) {
    target.resize(target.size() - kDeleted.size());
  }
  return std::string(BaseName(target));
}

bool Matches(const std::string& process_folder, std::string_view executable_name) {
  if (std::optional<std::string> program = ProgramName(process_folder)) {
    return EqualsIgnoreAsciiCase(*program, executable_name);
  }
  if (executable_name.size() > kCommandNameLength) return false;
  std::optional<std::string> command = ReadWholeFile(process_folder + "comm");
  if (!command) return false;
  if (!command->empty() && command->back() == '\n') command->pop_back();
  return EqualsIgnoreAsciiCase(*command, executable_name);
}

}  // namespace

int EndProcesses(const std::string& proc_folder, std::string_view executable_name, bool terminate) {
  const std::string folder = WithTrailingSlash(proc_folder);
  DIR* dir = opendir(folder.c_str());
  if (!dir) return -1;
  int count = 0;
  while (const dirent* entry = readdir(dir)) {
    std::optional<pid_t> pid = ProcessId(entry->d_name);
    if (!pid || !Matches(folder + entry->d_name + "/", executable_name)) continue;
    ++count;
    // A process that has gone meanwhile needs no ending.
    if (terminate && *pid > 1) kill(*pid, SIGTERM);
  }
  closedir(dir);
  return count;
}

int EndProcesses(std::string_view executable_name, bool terminate) {
  return EndProcesses("/proc", executable_name, terminate);
}

}  // namespace platform
