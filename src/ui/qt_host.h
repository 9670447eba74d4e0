// The engine's Host in the desktop program: message boxes with QMessageBox, status and console
// text to the log, idle processing over the Qt event loop with the cancel click of the main
// window, page calls to the main window's page. The dialogs that other windows provide come in
// through the hooks below; a hook not filled says that its dialog is missing.
#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <string>
#include <string_view>

#include "core/host.h"
#include "core/log.h"
#include "ui/page_view.h"

class QCoreApplication;

namespace ui {

// The message shown where a window of the program is not part of this build.
std::string MissingDialogMessage(std::string_view name);

// Installs Qt's Japanese texts of the standard buttons ("はい", "いいえ", ...) when the
// translations are installed; without them the buttons keep Qt's own texts.
void InstallStandardButtonTexts(QCoreApplication& app);

class QtHost : public QObject, public core::Host {
  Q_OBJECT

 public:
  explicit QtHost(core::Log& log);
  ~QtHost() override;

  // The main window and its page: page calls go to `page`, and during a run a left press in
  // the middle of `window` asks to cancel. Both must outlive the host's use, or be detached
  // with nullptrs.
  void AttachWindow(QWidget* window, PageView* page);

  // The run state of the engine (core run states); the cancel click counts only above 0.
  std::function<int()> run_state;
  // The tray icon of that resource number (core::kTrayIconNormal / kTrayIconBusy).
  std::function<void(int icon)> on_tray_icon;
  // The dialogs of other windows; empty: a message says the dialog is missing.
  std::function<void()> show_outlook_error;
  std::function<void()> run_outlook_recovery;
  std::function<int(core::CredentialsDialog&)> credentials_dialog;

  int ShowMessageBox(std::string_view text, std::string_view caption, unsigned style) override;
  void StatusLine(std::string_view text) override { log_.StatusLine(text); }
  void ConsoleText(std::string_view text) override { log_.ConsoleText(text); }
  int ProcessMessages(int ms, bool dispatch) override;
  void ShowPageElement(std::string_view element_id, bool visible) override;
  void CallPage(std::string_view call) override;
  void SetTrayIcon(int icon) override;
  void ShowOutlookError() override;
  void RunOutlookRecovery() override;
  int RunCredentialsDialog(core::CredentialsDialog& dialog) override;

  // Message boxes of this host open now (boxes open boxes of their own inside their loops).
  int open_boxes() const { return open_boxes_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Asks the cancel question when a cancel click came in during a run; 1 when confirmed.
  int CheckCancelClick();
  void Missing(std::string_view name);

  core::Log& log_;
  QPointer<QWidget> window_;
  PageView* page_ = nullptr;
  bool cancel_click_ = false;
  // Inside ProcessMessages without dispatch: input is looked at for the cancel click only.
  bool input_blocked_ = false;
  int open_boxes_ = 0;
};

}  // namespace ui
