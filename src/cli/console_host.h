// The Host of a run without a window: status lines go to standard output with their
// timestamps, message boxes are printed, and questions are answered from the command line's
// flags. Ctrl-C asks for the run's cancel: an exchange in flight ends at once, other work at
// the run's next check.
#pragma once

#include <csignal>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

#include "core/host.h"
#include "core/log.h"
#include "platform/clock.h"

namespace cli {

// How questions are answered.
struct Answers {
  enum class Default { kSafe, kYes, kNo };
  Default questions = Default::kSafe;
  // A question about deleting everything on one side is answered Yes only with this.
  bool confirm_mass_deletion = false;
  // The server credentials dialog is answered once with these; without them it is cancelled.
  std::optional<std::string> server_user;
  std::string server_password;
  bool remember_password = false;
};

class ConsoleHost : public core::Host {
 public:
  // `cancel` is set (by a signal handler) when the user presses Ctrl-C.
  ConsoleHost(std::ostream& out, const platform::Clock& clock, core::Log& log, Answers answers,
              const volatile std::sig_atomic_t* cancel);

  // Errors and warnings (a box that only informs, with an error, question or exclamation icon,
  // and the Outlook error) also go to `err`, one line each, for scripts that keep only
  // standard error. None when not set.
  void set_error_stream(std::ostream* err) { err_ = err; }

  int ShowMessageBox(std::string_view text, std::string_view caption, unsigned style) override;
  void StatusLine(std::string_view text) override;
  void ConsoleText(std::string_view text) override;
  int ProcessMessages(int ms, bool dispatch) override;
  void ShowPageElement(std::string_view, bool) override {}
  int RunCredentialsDialog(core::CredentialsDialog& dialog) override;
  void CallPage(std::string_view) override {}
  void SetTrayIcon(int) override {}
  void ShowOutlookError() override;
  void RunOutlookRecovery() override {}

 private:
  // Writes `text` to the error stream as one line.
  void ErrorLine(std::string_view text);

  std::ostream& out_;
  std::ostream* err_ = nullptr;
  const platform::Clock& clock_;
  core::Log& log_;
  Answers answers_;
  const volatile std::sig_atomic_t* cancel_;
  bool cancel_reported_ = false;
  std::uint32_t last_flush_tick_ = 0;
  bool credentials_given_ = false;
};

// The mass-deletion question, which the default answers never confirm.
bool IsMassDeletionQuestion(std::string_view text);

// A message of several lines as one line (line breaks become single blanks).
std::string OneLine(std::string_view text);

}  // namespace cli
