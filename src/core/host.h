// Everything the engine asks of the user interface. The desktop program implements it with
// its windows, the command-line runner by printing and answering from flags, and tests with a
// scripted host. The engine never shows anything itself.
#pragma once

#include <string>
#include <string_view>

namespace core {

// Message-box style bits, with the values of the platform's message-box call.
namespace mb {
inline constexpr unsigned kOk = 0x0;
inline constexpr unsigned kOkCancel = 0x1;
inline constexpr unsigned kAbortRetryIgnore = 0x2;
inline constexpr unsigned kYesNoCancel = 0x3;
inline constexpr unsigned kYesNo = 0x4;
inline constexpr unsigned kRetryCancel = 0x5;
inline constexpr unsigned kButtonsMask = 0xF;
inline constexpr unsigned kIconError = 0x10;
inline constexpr unsigned kIconQuestion = 0x20;
inline constexpr unsigned kIconExclamation = 0x30;
inline constexpr unsigned kIconInformation = 0x40;
inline constexpr unsigned kIconMask = 0xF0;
inline constexpr unsigned kDefButton2 = 0x100;
inline constexpr unsigned kDefButton3 = 0x200;
inline constexpr unsigned kDefButtonMask = 0xF00;
inline constexpr unsigned kSystemModal = 0x1000;
inline constexpr unsigned kTopMost = 0x40000;
}  // namespace mb

// The button a message box was closed with.
namespace id {
inline constexpr int kOk = 1;
inline constexpr int kCancel = 2;
inline constexpr int kAbort = 3;
inline constexpr int kRetry = 4;
inline constexpr int kIgnore = 5;
inline constexpr int kYes = 6;
inline constexpr int kNo = 7;
}  // namespace id

// The connection credentials dialog as its view sees it: the view shows these texts and
// states, hands every edit and the clear button back, and closes with OK or Cancel. What OK
// stores is done by the dialog's owner after the view has closed.
class CredentialsDialog {
 public:
  virtual ~CredentialsDialog() = default;

  virtual std::string Title() const = 0;
  virtual std::string Message() const = 0;
  virtual std::string UserName() const = 0;
  virtual std::string Password() const = 0;
  virtual bool Remember() const = 0;
  virtual bool ClearEnabled() const = 0;
  // True when the view should put the focus on the password rather than the user name.
  virtual bool FocusOnPassword() const = 0;

  virtual void SetUserName(std::string text) = 0;
  virtual void SetPassword(std::string text) = 0;
  virtual void SetRemember(bool remember) = 0;
  // The clear button: asks, and on Yes empties both edits and the remember box.
  virtual void Clear() = 0;
};

class Host {
 public:
  virtual ~Host() = default;

  // Shows `text` with `caption` and the buttons and icon of `style` (mb:: bits), waits for the
  // user and returns the button (id::). A host that cannot ask returns the safe answer: Cancel
  // where there is one, otherwise No, otherwise OK.
  virtual int ShowMessageBox(std::string_view text, std::string_view caption, unsigned style) = 0;

  // A status line for the log console; the host hands it to core::Log::StatusLine, which adds
  // the timestamp.
  virtual void StatusLine(std::string_view text) = 0;

  // Text for the log console as it stands, without a timestamp (core::Log::ConsoleText).
  virtual void ConsoleText(std::string_view text) = 0;

  // Lets the user interface handle what is waiting for up to `ms` milliseconds (0: only what
  // is already there). With `dispatch` false, input is looked at for a cancel request only.
  // Returns 1 when the user asked to cancel the run and confirmed it, else 0.
  virtual int ProcessMessages(int ms, bool dispatch) = 0;

  // Shows or hides an element of the main window's page, by its id.
  virtual void ShowPageElement(std::string_view element_id, bool visible) = 0;

  // Calls a function of the main window's page, e.g. "start_message()".
  virtual void CallPage(std::string_view call) = 0;

  // Switches the tray icon to the icon of that resource number (128 normal, 148 busy).
  virtual void SetTrayIcon(int icon) = 0;

  // The Outlook error dialog: the calendar data could not be reached. Modal.
  virtual void ShowOutlookError() = 0;

  // The recovery dialogue after a failed run (it may end Outlook and related programs).
  virtual void RunOutlookRecovery() = 0;

  // Shows the connection credentials dialog modally until the user closes it; returns
  // id::kOk or id::kCancel. A host that cannot ask returns id::kCancel.
  virtual int RunCredentialsDialog(CredentialsDialog& dialog) = 0;
};

}  // namespace core
