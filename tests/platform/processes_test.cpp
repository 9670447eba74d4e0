#include "platform/processes.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <string>

#include "mock/temp_folder.h"

extern char** environ;

namespace platform {
namespace {

using testing_support::TempFolder;
using testing_support::WriteFile;

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// A child running a copy of sleep under a name no other process has: the test's process id is
// in it, so test programs running side by side do not see each other's children.
class SleeperTest : public ::testing::Test {
 protected:
  void SetUp() override {
    name_ = "OrvaneSleeper" + std::to_string(getpid());
    std::filesystem::copy_file("/bin/sleep", temp_.path() + name_);
  }
  // Starts the sleeper; with `ignore_term` it ignores the request to end (an ignored signal
  // stays ignored in the new program).
  void Spawn(bool ignore_term = false) {
    std::string program = temp_.path() + name_;
    char* argv[] = {program.data(), const_cast<char*>("600"), nullptr};
    struct sigaction ignore = {}, old = {};
    ignore.sa_handler = SIG_IGN;
    if (ignore_term) sigaction(SIGTERM, &ignore, &old);
    // posix_spawn returns once the child runs the new program, so /proc already shows it.
    ASSERT_EQ(posix_spawn(&child_, program.c_str(), nullptr, nullptr, argv, environ), 0);
    if (ignore_term) sigaction(SIGTERM, &old, nullptr);
  }
  void TearDown() override {
    if (child_ > 0) {
      kill(child_, SIGKILL);
      waitpid(child_, nullptr, 0);
    }
  }

  TempFolder temp_;
  std::string name_;
  pid_t child_ = -1;
};

TEST_F(SleeperTest, CountsWithoutEndingThenEnds) {
  Spawn();
  EXPECT_EQ(EndProcesses(name_, false), 1);
  EXPECT_EQ(EndProcesses(Upper(name_), false), 1);
  EXPECT_EQ(EndProcesses(name_ + "x", false), 0);
  int status = 0;
  EXPECT_EQ(waitpid(child_, &status, WNOHANG), 0);  // still running

  int not_ended = -1;
  EXPECT_EQ(EndProcesses(Upper(name_), true, &not_ended), 1);
  EXPECT_EQ(not_ended, 0);
  ASSERT_EQ(waitpid(child_, &status, 0), child_);
  child_ = -1;
  EXPECT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
  EXPECT_EQ(EndProcesses(name_, false), 0);
}

TEST_F(SleeperTest, ProgramThatIgnoresTheRequestIsEndedAllTheSame) {
  Spawn(true);
  int not_ended = -1;
  EXPECT_EQ(EndProcesses(name_, true, &not_ended), 1);
  EXPECT_EQ(not_ended, 0);
  int status = 0;
  ASSERT_EQ(waitpid(child_, &status, WNOHANG), child_);  // already gone
  child_ = -1;
  EXPECT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGKILL);
}

TEST(ProcessesTest, MatchesProgramFileOrElseShortCommandName) {
  TempFolder proc;
  auto add = [&](const std::string& pid, const std::string& exe, const std::string& comm) {
    ASSERT_EQ(mkdir((proc.path() + pid).c_str(), 0700), 0);
    if (!exe.empty()) {
      ASSERT_EQ(symlink(exe.c_str(), (proc.path() + pid + "/exe").c_str()), 0);
    }
    WriteFile(proc.path() + pid + "/comm", comm + "\n");
  };
  add("101", "/opt/orvane/Meldo", "other");
  add("102", "/usr/bin/meldo (deleted)", "other");
  add("103", "", "MELDO");                        // program file unreadable
  add("104", "", "OrvaneLongProgr");              // a 17-character name, cut
  add("105", "/opt/x/OrvaneLongProgram", "Orv");  // read in full from its file
  add("self", "/opt/orvane/meldo", "meldo");      // not a process
  struct Case {
    std::string_view name;
    int count;
  };
  for (const Case& c : {Case{"meldo", 3}, Case{"MeLdO", 3}, Case{"meld", 0}, Case{"other", 0},
                        Case{"OrvaneLongProgram", 1}, Case{"OrvaneLongProgr", 1}}) {
    EXPECT_EQ(EndProcesses(proc.path(), c.name, false, geteuid()), c.count) << c.name;
    // Another user's processes are not this user's to end.
    EXPECT_EQ(EndProcesses(proc.path(), c.name, false, geteuid() + 1), 0) << c.name;
  }
}

TEST(ProcessesTest, UnreadableProcessListGivesMinusOne) {
  TempFolder temp;
  EXPECT_EQ(EndProcesses(temp.path() + "missing", "sleep", false, geteuid()), -1);
}

}  // namespace
}  // namespace platform
