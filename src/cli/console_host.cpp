/*
 * Implements the windowless host. Message boxes are printed and answered at once from the Answers
 * flags, starting from the safe answer of the box's buttons. Status and console text go both to
 * the log and to the output stream. The Ctrl-C flag, set by a signal handler, is turned into a
 * single cancel when the run polls ProcessMessages. Errors reach the optional error stream as
 * single lines through OneLine, and the credentials dialog is filled from the flags at most once
 * per host.
 */
#include "cli/console_host.h"

#include "core/sync_engine.h"

namespace cli {
namespace {

// The safe answer of a box: Cancel where there is one, otherwise No, otherwise OK.
int SafeAnswer(unsigned buttons) {
  // Abort/Retry/Ignore has neither Cancel nor No, so Abort stands in. Any other button set, plain
  // OK included, gets OK.
  switch (buttons) {
    case core::mb::kOkCancel:
    case core::mb::kYesNoCancel:
    case core::mb::kRetryCancel:
      return core::id::kCancel;
    case core::mb::kYesNo:
      return core::id::kNo;
    case core::mb::kAbortRetryIgnore:
      return core::id::kAbort;
    default:
      return core::id::kOk;
  }
}

// Only Yes/No and Yes/No/Cancel boxes can be answered Yes. Every other set keeps its safe answer
// whatever the flags say.
bool HasYes(unsigned buttons) {
  return buttons == core::mb::kYesNo || buttons == core::mb::kYesNoCancel;
}

// Names only the answers this host gives. Any other code prints "?".
std::string_view AnswerName(int answer) {
  switch (answer) {
    case core::id::kOk:
      return "OK";
    case core::id::kCancel:
      return "Cancel";
    case core::id::kYes:
      return "Yes";
    case core::id::kNo:
      return "No";
    case core::id::kAbort:
      return "Abort";
    default:
      return "?";
  }
}

}  // namespace

bool IsMassDeletionQuestion(std::string_view text) { return text == core::kMassDeletionQuestion; }

// Carriage returns are dropped. A line break becomes one blank unless the line is still empty or
// already ends in a blank, and trailing blanks are cut. For example, "a\r\n\nb\n" gives "a b".
std::string OneLine(std::string_view text) {
  std::string line;
  for (char c : text) {
    if (c == '\r') continue;
    if (c != '\n') {
      line += c;
    } else if (!line.empty() && line.back() != ' ') {
      line += ' ';
    }
  }
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line;
}

ConsoleHost::ConsoleHost(std::ostream& out, const platform::Clock& clock, core::Log& log,
                         Answers answers, const volatile std::sig_atomic_t* cancel)
    : out_(out), clock_(clock), log_(log), answers_(std::move(answers)), cancel_(cancel) {}

// The three rules run in this order, so --no overrides everything, --confirm-mass-deletion
// included. --yes alone never confirms the mass-deletion question: with --yes only, that question
// on a Yes/No box keeps its safe No.
int ConsoleHost::ShowMessageBox(std::string_view text, std::string_view caption, unsigned style) {
  unsigned buttons = style & core::mb::kButtonsMask;
  int answer = SafeAnswer(buttons);
  if (HasYes(buttons)) {
    bool mass_deletion = IsMassDeletionQuestion(text);
    if (answers_.questions == Answers::Default::kYes && !mass_deletion) answer = core::id::kYes;
    if (mass_deletion && answers_.confirm_mass_deletion) answer = core::id::kYes;
    if (answers_.questions == Answers::Default::kNo) answer = core::id::kNo;
  }
  out_ << "[" << caption << "]\n" << text << "\n";
  // A plain OK box prints no answer line, since there was nothing to choose.
  if (buttons != core::mb::kOk) out_ << "-> " << AnswerName(answer) << "\n";
  out_.flush();
  unsigned icon = style & core::mb::kIconMask;
  // Only a box that merely informs reaches the error stream, and only with an error, question or
  // exclamation icon. A box with a choice never does, whatever its icon.
  if (buttons == core::mb::kOk &&
      (icon == core::mb::kIconError || icon == core::mb::kIconQuestion ||
       icon == core::mb::kIconExclamation)) {
    ErrorLine(text);
  }
  return answer;
}

void ConsoleHost::ErrorLine(std::string_view text) {
  if (err_ == nullptr) return;
  *err_ << "meldo-sync: " << OneLine(text) << "\n";
  err_->flush();
}
void ConsoleHost::StatusLine(std::string_view text) {
  log_.StatusLine(text);
  // The log gets the bare text. Only the output line carries the two-digit year, date, time and a
  // trailing blank.
  out_ << platform::FormatTime("%y/%m/%d-%H:%M:%S ", clock_.LocalNow()) << text << "\n";
  out_.flush();
}

void ConsoleHost::ConsoleText(std::string_view text) {
  log_.ConsoleText(text);
  out_ << text;
  // A long answer writes thousands of progress marks: a terminal sees them often enough when
  // they are written out every tenth of a second, and every line at once.
  std::uint32_t now = clock_.TickCount();
  // The unsigned subtraction keeps the interval right when the tick count wraps around. Any text
  // holding a line break flushes at once, whatever the time.
  if (text.find('\n') != std::string_view::npos || now - last_flush_tick_ >= 100) {
    out_.flush();
    last_flush_tick_ = now;
  }
}

// Returns 1 only on the first call after the flag is set, and 0 on every later call, so the run
// sees the cancel exactly once.
int ConsoleHost::ProcessMessages(int, bool) {
  // Nothing waits to be handled without a window; only the cancel is looked at.
  if (cancel_ == nullptr || *cancel_ == 0 || cancel_reported_) return 0;
  cancel_reported_ = true;
  out_ << "Cancel requested: the run stops (Ctrl-C again ends the program at once).\n";
  out_.flush();
  return 1;
}

int ConsoleHost::RunCredentialsDialog(core::CredentialsDialog& dialog) {
  out_ << "[" << dialog.Title() << "]\n" << dialog.Message() << "\n";
  // Given credentials are offered once; a server that refuses them again gets Cancel.
  if (!answers_.server_user || credentials_given_) {
    out_ << "-> Cancel\n";
    out_.flush();
    return core::id::kCancel;
  }
  credentials_given_ = true;
  // The password is passed as given, and is empty when only --server-user was set.
  dialog.SetUserName(*answers_.server_user);
  dialog.SetPassword(answers_.server_password);
  dialog.SetRemember(answers_.remember_password);
  out_ << "-> OK\n";
  out_.flush();
  return core::id::kOk;
}

void ConsoleHost::ShowOutlookError() {
  // The same message goes to the output and, through ErrorLine, to the error stream when one is
  // set.
  out_ << "Outlook のスケジュールデータにアクセスできませんでした。\n";
  out_.flush();
  ErrorLine("Outlook のスケジュールデータにアクセスできませんでした。");
}

}  // namespace cli
