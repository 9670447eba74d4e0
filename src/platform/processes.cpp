#include "platform/processes.h"

#include <dirent.h>
#include <errno.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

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

// Whether the process has ended: gone from the list, or a zombie waiting for its parent.
bool HasEnded(const std::string& process_folder) {
  std::optional<std::string> stat = ReadWholeFile(process_folder + "stat");
  if (!stat) return true;
  // "pid (command) state ...": the command may hold blanks and parentheses.
  size_t close = stat->rfind(')');
  if (close == std::string::npos || close + 2 >= stat->size()) return false;
  char state = (*stat)[close + 2];
  return state == 'Z' || state == 'X' || state == 'x';
}

// Waits up to about `ms` milliseconds for the processes to end; returns those still there.
std::vector<std::pair<pid_t, std::string>> WaitForEnd(
    std::vector<std::pair<pid_t, std::string>> processes, int ms) {
  constexpr int kStepMs = 20;
  for (int waited = 0;; waited += kStepMs) {
    std::erase_if(processes, [](const auto& process) { return HasEnded(process.second); });
    if (processes.empty() || waited >= ms) return processes;
    std::this_thread::sleep_for(std::chrono::milliseconds(kStepMs));
  }
}

bool OwnedBy(const std::string& process_folder, uid_t user) {
  struct stat st;
  return stat(process_folder.c_str(), &st) == 0 && st.st_uid == user;
}

}  // namespace

int EndProcesses(const std::string& proc_folder, std::string_view executable_name, bool terminate,
                 uid_t user, int* not_ended) {
  if (not_ended) *not_ended = 0;
  const std::string folder = WithTrailingSlash(proc_folder);
  DIR* dir = opendir(folder.c_str());
  if (!dir) return -1;
  std::vector<std::pair<pid_t, std::string>> matches;
  bool complete = true;
  for (;;) {
    errno = 0;
    const dirent* entry = readdir(dir);
    if (!entry) {
      // A list cut short could hide a process that should have been ended.
      complete = errno == 0;
      break;
    }
    std::optional<pid_t> pid = ProcessId(entry->d_name);
    if (!pid) continue;
    std::string process_folder = folder + entry->d_name + "/";
    if (!OwnedBy(process_folder, user) || !Matches(process_folder, executable_name)) continue;
    matches.emplace_back(*pid, std::move(process_folder));
  }
  closedir(dir);
  if (!complete) return -1;
  const int count = static_cast<int>(matches.size());
  if (!terminate) return count;

  std::vector<std::pair<pid_t, std::string>> signalled;
  int refused = 0;
  for (const auto& process : matches) {
    // A process that has gone meanwhile needs no ending.
    if (process.first > 1 && (kill(process.first, SIGTERM) == 0 || errno == ESRCH)) {
      signalled.push_back(process);
    } else {
      ++refused;
    }
  }
  // Asked first, so a program can leave its files in order; a program that ignores the
  // request is ended all the same, as the user asked for.
  constexpr int kGraceMs = 2000;
  constexpr int kKillWaitMs = 1000;
  std::vector<std::pair<pid_t, std::string>> left = WaitForEnd(std::move(signalled), kGraceMs);
  for (const auto& process : left) kill(process.first, SIGKILL);
  left = WaitForEnd(std::move(left), kKillWaitMs);
  if (not_ended) *not_ended = refused + static_cast<int>(left.size());
  return count;
}

int EndProcesses(std::string_view executable_name, bool terminate, int* not_ended) {
  return EndProcesses("/proc", executable_name, terminate, geteuid(), not_ended);
}

}  // namespace platform
