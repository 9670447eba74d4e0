// A Host for tests: records every call in order and answers message boxes and the idle call
// from a script. A message box that finds no scripted answer fails the test.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "core/host.h"

namespace testing_support {

struct HostCall {
  enum Kind {
    kMessageBox,
    kStatusLine,
    kConsoleText,
    kProcessMessages,
    kShowPageElement,
    kCredentialsDialog,
    kCallPage,
    kTrayIcon,
    kOutlookError,
    kOutlookRecovery,
  };
  Kind kind = kStatusLine;
  std::string text;     // message text, status or console text, element id, dialog message
  std::string caption;  // message caption, dialog title
  unsigned style = 0;   // message style
  int number = 0;       // idle milliseconds; 1/0 for an element shown/hidden; tray icon
  bool flag = false;    // idle dispatch
};

class ScriptedHost : public core::Host {
 public:
  // The next message box is closed with `answer` (core::id::).
  void AnswerNextMessageBox(int answer) { box_answers_.push_back(answer); }
  // The next credentials dialog is handled by `answer`, which may edit the dialog and returns
  // the button it is closed with (core::id::kOk or kCancel).
  using DialogAnswer = std::function<int(core::CredentialsDialog&)>;
  void AnswerNextCredentialsDialog(DialogAnswer answer) { dialog_answers_.push_back(answer); }
  // The next ProcessMessages calls return these results; afterwards 0.
  void CancelOnProcessMessages(std::vector<int> results);

  int ShowMessageBox(std::string_view text, std::string_view caption, unsigned style) override;
  void StatusLine(std::string_view text) override;
  void ConsoleText(std::string_view text) override;
  int ProcessMessages(int ms, bool dispatch) override;
  void ShowPageElement(std::string_view element_id, bool visible) override;
  int RunCredentialsDialog(core::CredentialsDialog& dialog) override;
  void CallPage(std::string_view call) override;
  void SetTrayIcon(int icon) override;
  void ShowOutlookError() override;
  void RunOutlookRecovery() override;

  // Everything recorded, one line per call ("box: text", "status: text", "page: call", ...),
  // without the idle calls; for comparing whole sequences.
  std::vector<std::string> Transcript() const;

  const std::vector<HostCall>& calls() const { return calls_; }
  std::vector<HostCall> CallsOf(HostCall::Kind kind) const;
  size_t unanswered_boxes() const { return box_answers_.size(); }
  size_t unanswered_dialogs() const { return dialog_answers_.size(); }

 private:
  std::vector<HostCall> calls_;
  std::deque<int> box_answers_;
  std::deque<int> idle_results_;
  std::deque<DialogAnswer> dialog_answers_;
};

}  // namespace testing_support
