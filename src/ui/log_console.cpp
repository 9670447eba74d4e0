#include "ui/log_console.h"

#include <QCloseEvent>
#include <QFontDatabase>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextCursor>
#include <QVBoxLayout>

#include "ui/qt_text.h"

namespace ui {

LogConsole::LogConsole(QWidget* parent) : QWidget(parent, Qt::Window), box_(new QPlainTextEdit) {
  setObjectName(QStringLiteral("CDlgLog"));
  setWindowTitle(QString::fromUtf8(kLogConsoleTitle));
  // Closing the console never ends the program, even when the main window is hidden.
  setAttribute(Qt::WA_QuitOnClose, false);
  box_->setReadOnly(true);
  // Nothing to undo in a read-only box; the history would only hold a second copy.
  box_->setUndoRedoEnabled(false);
  box_->setLineWrapMode(QPlainTextEdit::NoWrap);
  box_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(box_);
  resize(640, 400);
}

void LogConsole::Append(std::string_view text) {
  if (text.empty()) return;
  text_.append(text);
  QTextCursor cursor(box_->document());
  cursor.movePosition(QTextCursor::End);
  cursor.insertText(ToQt(text));
  QScrollBar* bar = box_->verticalScrollBar();
  bar->setValue(bar->maximum());
}

std::string LogConsole::Text() const { return text_; }

void LogConsole::SetVisible(bool visible) {
  setVisible(visible);
  if (visible) {
    QScrollBar* bar = box_->verticalScrollBar();
    bar->setValue(bar->maximum());
  }
}

void LogConsole::Clear() {
  text_.clear();
  box_->clear();
}

void LogConsole::closeEvent(QCloseEvent* event) {
  // Hidden, never destroyed: the console collects lines for as long as the program runs.
  bool was_visible = isVisible();
  event->accept();
  QWidget::closeEvent(event);
  if (was_visible && on_closed) on_closed();
}

}  // namespace ui
