// A Host for tests: records every call in order and answers message boxes and the idle call
// from a script. A message box that finds no scripted answer fails the test.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "core/host.h"

namespace testing_support {

struct HostCall {
  enum Kind { kMessageBox, kStatusLine, kConsoleText, kProcessMessages, kShowPageElement };
  Kind kind = kStatusLine;
  std::string text;     // message text, status or console text, element id
  std::string caption;  // message caption
  unsigned style = 0;   // message style
  int number = 0;       // idle milliseconds; 1/0 for an element shown/hidden
  bool flag = false;    // idle dispatch
};

class ScriptedHost : public core::Host {
 public:
  // The next message box is closed with `answer` (core::id::).
  void AnswerNextMessageBox(int answer) { box_answers_.push_back(answer); }
  // The next ProcessMessages calls return these results; afterwards 0.
  void CancelOnProcessMessages(std::vector<int> results);

  int ShowMessageBox(std::string_view text, std::string_view caption, unsigned style) override;
  void StatusLine(std::string_view text) override;
  void ConsoleText(std::string_view text) override;
  int ProcessMessages(int ms, bool dispatch) override;
  void ShowPageElement(std::string_view element_id, bool visible) override;

  const std::vector<HostCall>& calls() const { return calls_; }
  std::vector<HostCall> CallsOf(HostCall::Kind kind) const;
  size_t unanswered_boxes() const { return box_answers_.size(); }

 private:
  std::vector<HostCall> calls_;
  std::deque<int> box_answers_;
  std::deque<int> idle_results_;
};

}  // namespace testing_support
