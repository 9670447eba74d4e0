/*
 * Implements the Host on Qt. Message boxes are built from a core style bitmask and answered with
 * core button ids. An event pump can block user input while it waits. An application-wide event
 * filter turns a left click in the cancel square during a run into a cancel request. The filter
 * only sets cancel_click_; ProcessMessages checks it after each batch of events, and
 * CheckCancelClick asks the user, so a confirmed cancel reaches the caller as ProcessMessages
 * returning 1. Page, tray and dialog requests go to the page or to callbacks when set, otherwise
 * to a "missing" notice.
 */
#include "ui/qt_host.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>
#include <QTranslator>
#include <vector>

#include "core/app_strings.h"
#include "ui/cancel_question.h"
#include "ui/qt_text.h"

namespace ui {
namespace {

// Buttons are returned in display order, and that order matters: kDefButton2 and kDefButton3
// choose the default by index. Any unlisted combination gives a single OK.
std::vector<QMessageBox::StandardButton> Buttons(unsigned style) {
  using B = QMessageBox::StandardButton;
  switch (style & core::mb::kButtonsMask) {
    case core::mb::kOkCancel:
      return {B::Ok, B::Cancel};
    case core::mb::kAbortRetryIgnore:
      return {B::Abort, B::Retry, B::Ignore};
    case core::mb::kYesNoCancel:
      return {B::Yes, B::No, B::Cancel};
    case core::mb::kYesNo:
      return {B::Yes, B::No};
    case core::mb::kRetryCancel:
      return {B::Retry, B::Cancel};
    default:
      return {B::Ok};
  }
}

// 0 marks a button without a core id; ShowMessageBox treats it as no answer and falls back to
// SafeAnswer.
int ButtonId(QMessageBox::StandardButton button) {
  switch (button) {
    case QMessageBox::Ok:
      return core::id::kOk;
    case QMessageBox::Cancel:
      return core::id::kCancel;
    case QMessageBox::Abort:
      return core::id::kAbort;
    case QMessageBox::Retry:
      return core::id::kRetry;
    case QMessageBox::Ignore:
      return core::id::kIgnore;
    case QMessageBox::Yes:
      return core::id::kYes;
    case QMessageBox::No:
      return core::id::kNo;
    default:
      return 0;
  }
}

// The answer of a box closed without a button: Cancel where there is one, else No, else OK.
int SafeAnswer(const std::vector<QMessageBox::StandardButton>& buttons) {
  // For example, a kYesNo box closed by its window button has no Cancel, so it answers kNo.
  for (QMessageBox::StandardButton safe : {QMessageBox::Cancel, QMessageBox::No}) {
    for (QMessageBox::StandardButton button : buttons) {
      if (button == safe) return ButtonId(safe);
    }
  }
  return core::id::kOk;
}

QMessageBox::Icon BoxIcon(unsigned style) {
  switch (style & core::mb::kIconMask) {
    case core::mb::kIconError:
      return QMessageBox::Critical;
    case core::mb::kIconQuestion:
      return QMessageBox::Question;
    case core::mb::kIconExclamation:
      return QMessageBox::Warning;
    case core::mb::kIconInformation:
      return QMessageBox::Information;
    default:
      return QMessageBox::NoIcon;
  }
}

// Only these event types are ever filtered. Paint, timer and all other events pass even while
// input is blocked.
bool IsUserInput(QEvent::Type type) {
  switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
      return true;
    default:
      return false;
  }
}

}  // namespace

std::string MissingDialogMessage(std::string_view name) {
  return "「" + std::string(name) + "」の画面は、このバージョンにはまだありません。";
}

void InstallStandardButtonTexts(QCoreApplication& app) {
  // Parented to the application, so it lives as long as the application does. When the load fails
  // it is deleted at once and the standard buttons keep their default texts.
  auto* translator = new QTranslator(&app);
  if (translator->load(QStringLiteral("qtbase_ja"),
                       QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    app.installTranslator(translator);
  } else {
    delete translator;
  }
}

QtHost::QtHost(core::Log& log) : log_(log) {}

QtHost::~QtHost() {
  // qApp may already be gone if the Host outlives the application object.
  if (qApp != nullptr) qApp->removeEventFilter(this);
}

void QtHost::AttachWindow(QWidget* window, PageView* page) {
  if (qApp != nullptr) {
    // Removing before installing means a null window leaves no filter in place.
    qApp->removeEventFilter(this);
    if (window != nullptr) qApp->installEventFilter(this);
  }
  window_ = window;
  page_ = page;
}

int QtHost::ShowMessageBox(std::string_view text, std::string_view caption, unsigned style) {
  QString body = ToQt(text);
  // CRLF line ends are normalised to LF before the text is shown as plain text.
  body.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  QMessageBox box(BoxIcon(style), ToQt(caption), body);
  box.setTextFormat(Qt::PlainText);
  const std::vector<QMessageBox::StandardButton> buttons = Buttons(style);
  for (QMessageBox::StandardButton button : buttons) box.addButton(button);
  size_t default_index = 0;
  // kDefButton2 selects index 1 and kDefButton3 selects index 2. An index past the end, such as
  // kDefButton3 on an OK/Cancel box, leaves Qt's own default in place.
  if ((style & core::mb::kDefButtonMask) == core::mb::kDefButton2) default_index = 1;
  if ((style & core::mb::kDefButtonMask) == core::mb::kDefButton3) default_index = 2;
  if (default_index < buttons.size()) box.setDefaultButton(buttons[default_index]);
  if (style & (core::mb::kTopMost | core::mb::kSystemModal)) {
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
  }
  // open_boxes_ counts boxes that are open, including nested ones. While it is above zero,
  // eventFilter lets input through, so a box opened during a blocked wait can still be answered.
  ++open_boxes_;
  box.exec();
  --open_boxes_;
  QAbstractButton* clicked = box.clickedButton();
  // clickedButton is null when the box was closed by Escape or the window button; that case, like
  // an unmapped button, gets SafeAnswer.
  int answer = clicked == nullptr ? 0 : ButtonId(box.standardButton(clicked));
  return answer != 0 ? answer : SafeAnswer(buttons);
}

int QtHost::ProcessMessages(int ms, bool dispatch) {
  // The outer state is saved and restored, so a nested pump (for example one with dispatch true
  // inside one with false) leaves the outer blocking as it was.
  const bool outer_blocked = input_blocked_;
  input_blocked_ = !dispatch;
  // With ms <= 0 the deadline has already expired and no waiting flag is set, so the loop makes
  // exactly one pass.
  QDeadlineTimer deadline(ms > 0 ? ms : 0);
  // Wakes the wait below at the deadline when nothing else comes.
  QTimer wake;
  wake.setSingleShot(true);
  if (ms > 0) wake.start(ms);
  int result = 0;
  for (;;) {
    QEventLoop::ProcessEventsFlags flags = QEventLoop::AllEvents;
    if (ms > 0) flags |= QEventLoop::WaitForMoreEvents;
    QCoreApplication::processEvents(flags);
    // Checked after every batch, so a confirmed cancel ends the wait before the deadline.
    result = CheckCancelClick();
    if (result != 0 || deadline.hasExpired()) break;
  }
  input_blocked_ = outer_blocked;
  return result;
}

int QtHost::CheckCancelClick() {
  if (!cancel_click_) return 0;
  // Cleared before asking, so one click leads to at most one question.
  cancel_click_ = false;
  std::optional<std::string> question = CancelQuestion(run_state ? run_state() : 0);
  // When the run state yields no question, the click is dropped and the run goes on.
  if (!question) return 0;
  // Asked directly, also in quiet mode: it is the user's own request, and a collected question
  // would leave no way to stop the run.
  const bool blocked = input_blocked_;
  input_blocked_ = false;  // the box must take its answer
  int answer = ShowMessageBox(*question, core::kApplicationTitle,
                              core::mb::kYesNo | core::mb::kIconQuestion);
  input_blocked_ = blocked;
  return answer == core::id::kYes ? 1 : 0;
}

bool QtHost::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  if (!IsUserInput(type) || !watched->isWidgetType()) return false;
  auto* widget = static_cast<QWidget*>(watched);
  // Only a press or double-click on the main window during a run can be a cancel request. The
  // position is converted from global to window coordinates before the square test.
  if ((type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick) && window_ &&
      widget->window() == window_ && run_state && run_state() > 0) {
    auto* mouse = static_cast<QMouseEvent*>(event);
    QPoint at = window_->mapFromGlobal(mouse->globalPosition().toPoint());
    if (mouse->button() == Qt::LeftButton &&
        InCancelSquare(at.x(), at.y(), window_->width(), window_->height())) {
      // The click is the cancel request; the page does not get it.
      cancel_click_ = true;
      return true;
    }
  }
  // Any other user input is swallowed while blocked, except while a message box is open so that it
  // can take its answer.
  return input_blocked_ && open_boxes_ == 0;
}

void QtHost::ShowPageElement(std::string_view element_id, bool visible) {
  if (page_ != nullptr) page_->ShowElement(ToQt(element_id), visible);
}

void QtHost::CallPage(std::string_view call) {
  if (page_ != nullptr) page_->Call(ToQt(call));
}

void QtHost::SetTrayIcon(int icon) {
  if (on_tray_icon) on_tray_icon(icon);
}

void QtHost::Missing(std::string_view name) {
  ShowMessageBox(MissingDialogMessage(name), core::kApplicationTitle,
                 core::mb::kOk | core::mb::kIconInformation);
}

void QtHost::ShowOutlookError() {
  if (show_outlook_error) {
    show_outlook_error();
  } else {
    Missing("Outlook のエラー");
  }
}

void QtHost::RunOutlookRecovery() {
  if (run_outlook_recovery) {
    run_outlook_recovery();
  } else {
    Missing("Outlook の回復");
  }
}

int QtHost::RunCredentialsDialog(core::CredentialsDialog& dialog) {
  // Without a callback the user is told the screen is missing, and the dialog counts as cancelled.
  if (credentials_dialog) return credentials_dialog(dialog);
  Missing("サーバーの認証");
  return core::id::kCancel;
}

}  // namespace ui
