// meldo-sync as a process of its own, against servers that never answer or hold a call: Ctrl-C
// ends the exchange in flight and the run as interrupted without a connection message, a second
// Ctrl-C ends the program, and a server silent for a minute is named when its exchange ends.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <optional>
#include <sstream>

#include "cli/meldo_sync.h"
#include "mock/temp_folder.h"
#include "platform/clock.h"
#include "transport/test_peers.h"

namespace {

using testing::HasSubstr;
using testing::Not;
using testing_support::GroupwareSim;
using testing_support::SilentPort;
using testing_support::TempFolder;

constexpr std::string_view kInterrupted = "オペレーションにより中断しました。";
constexpr std::string_view kCannotConnect = "接続できませんでした";

// Calls `done` every 20 ms until it holds or `seconds` have passed; whether it held.
bool WaitUntil(const std::function<bool()>& done, int seconds) {
  for (int i = 0; i < seconds * 50; ++i) {
    if (done()) return true;
    usleep(20'000);
  }
  return done();
}

// The built meldo-sync, started with a profile and a store, its output kept in files.
class MeldoSyncProcess {
 public:
  MeldoSyncProcess(const std::string& folder, const std::string& profile, const std::string& store)
      : out_path_(folder + "out.txt"), err_path_(folder + "err.txt") {
    pid_ = fork();
    if (pid_ == 0) {
      int out = open(out_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      int err = open(err_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(out, 1);
      dup2(err, 2);
      execl(MELDO_SYNC, MELDO_SYNC, "--profile", profile.c_str(), "--store", store.c_str(),
            static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  ~MeldoSyncProcess() {
    if (pid_ > 0 && !status_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }

  bool started() const { return pid_ > 0; }
  void Signal(int sig) const { kill(pid_, sig); }

  // The wait status once the process has ended within `seconds`; nullopt while it runs on.
  std::optional<int> WaitForEnd(int seconds) {
    WaitUntil(
        [this] {
          int status = 0;
          if (waitpid(pid_, &status, WNOHANG) == pid_) status_ = status;
          return status_.has_value();
        },
        seconds);
    return status_;
  }

  // Whether the process has a handler of `sig` (/proc's "SigCgt", a mask of bit sig - 1).
  bool Catches(int sig) const {
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    std::string line;
    while (std::getline(status, line)) {
      if (line.rfind("SigCgt:", 0) == 0) {
        unsigned long long mask = std::stoull(line.substr(7), nullptr, 16);
        return (mask >> (sig - 1)) & 1;
      }
    }
    return false;
  }

  std::string Out() const { return Read(out_path_); }
  std::string Err() const { return Read(err_path_); }

 private:
  static std::string Read(const std::string& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
  }

  std::string out_path_;
  std::string err_path_;
  pid_t pid_ = -1;
  std::optional<int> status_;
};

class CancelTest : public ::testing::Test {
 protected:
  ~CancelTest() override { unsetenv("XDG_CONFIG_HOME"); }

  // An account on the groupware at `url`; only schedules are synced.
  void Account(const std::string& url) {
    Set("Office7", "URL", url);
    Set("Office7", "ID", "1");
    Set("Office7", "PassWord", "secret");
    Set("Office7", "User", "yamada");
    Set("Option", "ToDO", "No");
    Set("Option", "Address", "No");
  }
  void Set(const std::string& section, const std::string& key, const std::string& value) {
    std::ostringstream out, err;
    ASSERT_EQ(cli::RunMeldoSync({"--profile", Profile(), "set", section, key, value}, out, err,
                                clock_, &cancel_),
              cli::kSyncOk)
        << err.str();
  }
  std::string Profile() const { return temp_.path() + "profile"; }
  std::unique_ptr<MeldoSyncProcess> Start() {
    return std::make_unique<MeldoSyncProcess>(temp_.path(), Profile(), temp_.path() + "store.db");
  }

  TempFolder temp_;
  platform::SystemClock clock_;
  volatile std::sig_atomic_t cancel_ = 0;
};

std::string SilentUrl(const SilentPort& silent) {
  return "http://127.0.0.1:" + std::to_string(silent.port()) + "/cgi-bin/ag.cgi";
}

// Ends long before the exchange's own deadline of a minute could have ended it.
constexpr int kPromptly = 20;

TEST_F(CancelTest, CtrlCEndsTheExchangeInFlightAndTheRunAsInterrupted) {
  // The version query, to a server that never answers.
  SilentPort silent;
  Account(SilentUrl(silent));
  auto run = Start();
  ASSERT_TRUE(run->started());
  ASSERT_TRUE(silent.ConnectionWaiting(20'000)) << run->Out() << run->Err();
  run->Signal(SIGINT);
  std::optional<int> status = run->WaitForEnd(kPromptly);
  ASSERT_TRUE(status) << "still waiting on the server\n" << run->Out();
  ASSERT_TRUE(WIFEXITED(*status)) << *status;
  EXPECT_EQ(WEXITSTATUS(*status), cli::kSyncInterrupted) << run->Out() << run->Err();
  EXPECT_THAT(run->Out(), HasSubstr(kInterrupted));
  EXPECT_THAT(run->Out() + run->Err(), Not(HasSubstr(kCannotConnect)));
  EXPECT_THAT(run->Out(), Not(HasSubstr("タイムアウト")));
}

TEST_F(CancelTest, CtrlCDuringACallThatWouldReportItsFailureShowsNoConnectionMessage) {
  // The server answers the version query, then holds the next call (the facility list, whose
  // failure would be reported as a lost connection).
  GroupwareSim sim({"--seed-number", "7", "--schedules", "5", "--todos", "0", "--addresses", "0"});
  sim.Admin("POST", "/_sim/faults", {{"kind", "delay"}, {"seconds", 0}, {"count", 1}});
  sim.Admin("POST", "/_sim/faults", {{"kind", "delay"}, {"seconds", 3600}, {"count", 1}});
  Account(sim.Url());
  auto run = Start();
  ASSERT_TRUE(run->started());
  ASSERT_TRUE(
      WaitUntil([&] { return run->Out().find("OrvaneSync Version") != std::string::npos; }, 20))
      << run->Out() << run->Err() << sim.Log();
  usleep(300'000);  // into the held call
  run->Signal(SIGINT);
  std::optional<int> status = run->WaitForEnd(kPromptly);
  ASSERT_TRUE(status) << "still waiting on the server\n" << run->Out();
  ASSERT_TRUE(WIFEXITED(*status)) << *status;
  EXPECT_EQ(WEXITSTATUS(*status), cli::kSyncInterrupted) << run->Out() << run->Err();
  EXPECT_THAT(run->Out(), HasSubstr(kInterrupted));
  EXPECT_THAT(run->Out() + run->Err(), Not(HasSubstr(kCannotConnect)));
}

TEST_F(CancelTest, ASecondCtrlCEndsTheProgramAtOnce) {
  // Through the transport library (a client certificate is configured) an exchange cannot be
  // ended from outside: the first Ctrl-C only asks the run to stop, the second ends the program.
  SilentPort silent;
  Account(SilentUrl(silent));
  Set("Office7", "Client.Auth", "Hanako");
  auto run = Start();
  ASSERT_TRUE(run->started());
  ASSERT_TRUE(silent.ConnectionWaiting(20'000)) << run->Out() << run->Err();
  ASSERT_TRUE(run->Catches(SIGINT));
  run->Signal(SIGINT);
  ASSERT_TRUE(WaitUntil([&] { return !run->Catches(SIGINT); }, 10));
  EXPECT_FALSE(run->WaitForEnd(0)) << "the first Ctrl-C already ended it";
  run->Signal(SIGINT);
  std::optional<int> status = run->WaitForEnd(kPromptly);
  ASSERT_TRUE(status) << run->Out();
  EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGINT) << *status;
}

TEST_F(CancelTest, ASecondRunOfTheSameProfileSaysThatOneIsRunning) {
  SilentPort silent;
  Account(SilentUrl(silent));
  auto first = Start();
  ASSERT_TRUE(first->started());
  ASSERT_TRUE(silent.ConnectionWaiting(20'000)) << first->Out() << first->Err();
  const std::string folder = temp_.path() + "second/";
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  MeldoSyncProcess second(folder, Profile(), temp_.path() + "store.db");
  std::optional<int> status = second.WaitForEnd(kPromptly);
  ASSERT_TRUE(status) << "the second run waits\n" << second.Out();
  ASSERT_TRUE(WIFEXITED(*status)) << *status;
  EXPECT_EQ(WEXITSTATUS(*status), cli::kSyncBusy) << second.Out() << second.Err();
  EXPECT_THAT(second.Err(), HasSubstr("another sync is running"));
  EXPECT_EQ(second.Out(), "");
  // The first run goes on undisturbed until it is cancelled.
  EXPECT_FALSE(first->WaitForEnd(0));
  first->Signal(SIGINT);
  ASSERT_TRUE(first->WaitForEnd(kPromptly));
}

TEST_F(CancelTest, AServerSilentForAMinuteIsNamedWhenItsExchangeEnds) {
  SilentPort silent;
  Account(SilentUrl(silent));
  auto run = Start();
  ASSERT_TRUE(run->started());
  const std::string server = "127.0.0.1:" + std::to_string(silent.port());
  // The real deadline: no byte for a minute.
  ASSERT_TRUE(WaitUntil([&] { return run->Out().find(server) != std::string::npos; }, 120))
      << run->Out() << run->Err();
  std::string out = run->Out();
  size_t line_start = out.rfind('\n', out.find(server)) + 1;
  std::string line = out.substr(line_start, out.find('\n', line_start) - line_start);
  EXPECT_THAT(line, HasSubstr("60 秒")) << line;
  // The run goes on to its next call, which a Ctrl-C ends.
  run->Signal(SIGINT);
  std::optional<int> status = run->WaitForEnd(kPromptly);
  ASSERT_TRUE(status) << run->Out();
  ASSERT_TRUE(WIFEXITED(*status)) << *status;
  EXPECT_EQ(WEXITSTATUS(*status), cli::kSyncInterrupted) << run->Out() << run->Err();
}

}  // namespace
