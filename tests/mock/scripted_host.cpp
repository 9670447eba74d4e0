/*
 * Implements the scripted host by appending each Host call, in call order, to calls_ as a
 * HostCall. Calls that need an answer (message boxes, credentials dialogs, idle calls) take it
 * from the front of their own queue, which the test fills beforehand. A box or dialog with nothing
 * queued adds a test failure and answers core::id::kCancel, so the code under test can go on.
 * Transcript and CallsOf read calls_ back afterwards.
 */
#include "mock/scripted_host.h"

#include <gtest/gtest.h>

namespace testing_support {
namespace {

// Sets only kind and text; each caller fills the fields its kind uses (caption, style, number,
// flag).
HostCall Make(HostCall::Kind kind, std::string_view text) {
  HostCall call;
  call.kind = kind;
  call.text = text;
  return call;
}

}  // namespace

// Appends rather than replaces, so results queue up across calls: {0, 1} and then {2} make the
// next three ProcessMessages calls return 0, 1 and 2.
void ScriptedHost::CancelOnProcessMessages(std::vector<int> results) {
  idle_results_.insert(idle_results_.end(), results.begin(), results.end());
}

int ScriptedHost::ShowMessageBox(std::string_view text, std::string_view caption, unsigned style) {
  HostCall call = Make(HostCall::kMessageBox, text);
  call.caption = caption;
  call.style = style;
  // The box is recorded before its answer is looked up, so an unexpected box still shows in the
  // transcript.
  calls_.push_back(call);
  if (box_answers_.empty()) {
    // ADD_FAILURE marks the test failed without leaving the method, and kCancel lets the engine
    // continue as if the box had been dismissed.
    ADD_FAILURE() << "unexpected message box: " << text;
    return core::id::kCancel;
  }
  int answer = box_answers_.front();
  box_answers_.pop_front();
  return answer;
}

void ScriptedHost::StatusLine(std::string_view text) {
  calls_.push_back(Make(HostCall::kStatusLine, text));
}

void ScriptedHost::ConsoleText(std::string_view text) {
  calls_.push_back(Make(HostCall::kConsoleText, text));
}

int ScriptedHost::ProcessMessages(int ms, bool dispatch) {
  HostCall call = Make(HostCall::kProcessMessages, "");
  call.number = ms;
  call.flag = dispatch;
  calls_.push_back(call);
  // Once the queue is empty, every later idle call returns 0.
  if (idle_results_.empty()) return 0;
  int result = idle_results_.front();
  idle_results_.pop_front();
  return result;
}

void ScriptedHost::ShowPageElement(std::string_view element_id, bool visible) {
  HostCall call = Make(HostCall::kShowPageElement, element_id);
  // Kept as 1 or 0 in number, which Transcript turns into "show: " or "hide: ".
  call.number = visible ? 1 : 0;
  calls_.push_back(call);
}

int ScriptedHost::RunCredentialsDialog(core::CredentialsDialog& dialog) {
  // The message and title are taken before the scripted answer runs, so edits the answer makes to
  // the dialog do not change what was recorded.
  HostCall call = Make(HostCall::kCredentialsDialog, dialog.Message());
  call.caption = dialog.Title();
  calls_.push_back(call);
  if (dialog_answers_.empty()) {
    ADD_FAILURE() << "unexpected credentials dialog: " << dialog.Message();
    return core::id::kCancel;
  }
  DialogAnswer answer = dialog_answers_.front();
  dialog_answers_.pop_front();
  // The callback may fill in the dialog, and its return value becomes the button the dialog closed
  // with.
  return answer(dialog);
}

void ScriptedHost::CallPage(std::string_view call) {
  calls_.push_back(Make(HostCall::kCallPage, call));
}

void ScriptedHost::SetTrayIcon(int icon) {
  HostCall call = Make(HostCall::kTrayIcon, "");
  call.number = icon;
  calls_.push_back(call);
}

void ScriptedHost::ShowOutlookError() { calls_.push_back(Make(HostCall::kOutlookError, "")); }

void ScriptedHost::RunOutlookRecovery() { calls_.push_back(Make(HostCall::kOutlookRecovery, "")); }

std::vector<std::string> ScriptedHost::Transcript() const {
  std::vector<std::string> lines;
  for (const HostCall& call : calls_) {
    switch (call.kind) {
      case HostCall::kMessageBox:
        lines.push_back("box: " + call.text);
        break;
      case HostCall::kStatusLine:
        lines.push_back("status: " + call.text);
        break;
      case HostCall::kConsoleText:
        lines.push_back("console: " + call.text);
        break;
      // Idle calls are left out, so a transcript does not depend on how often the engine waits.
      case HostCall::kProcessMessages:
        break;
      case HostCall::kShowPageElement:
        lines.push_back((call.number ? "show: " : "hide: ") + call.text);
        break;
      case HostCall::kCredentialsDialog:
        lines.push_back("credentials: " + call.text);
        break;
      case HostCall::kCallPage:
        lines.push_back("page: " + call.text);
        break;
      case HostCall::kTrayIcon:
        lines.push_back("tray: " + std::to_string(call.number));
        break;
      case HostCall::kOutlookError:
        lines.push_back("outlook error");
        break;
      case HostCall::kOutlookRecovery:
        lines.push_back("outlook recovery");
        break;
    }
  }
  return lines;
}

// Copies the matching calls in their recorded order; the result is empty when none match.
std::vector<HostCall> ScriptedHost::CallsOf(HostCall::Kind kind) const {
  std::vector<HostCall> out;
  for (const HostCall& call : calls_) {
    if (call.kind == kind) out.push_back(call);
  }
  return out;
}

}  // namespace testing_support
