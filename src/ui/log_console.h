// The log console window: one read-only text box that shows what core::Log collects. Closing
// it by its close button only hides it; `on_closed` tells the owner, which keeps the log's
// console flag in step (core::Log::SetConsoleVisible(false)).
#pragma once

#include <QWidget>
#include <functional>
#include <string>
#include <string_view>

#include "core/log.h"

class QPlainTextEdit;

namespace ui {

inline constexpr char kLogConsoleTitle[] = "Orvane Sync for サイボウズ Office ログコンソール";

class LogConsole : public QWidget, public core::ConsoleSink {
  Q_OBJECT

 public:
  explicit LogConsole(QWidget* parent = nullptr);

  // core::ConsoleSink. Append adds `text` as it stands (line ends included) and scrolls to
  // the end; Text returns everything appended since the last Clear, byte for byte.
  void Append(std::string_view text) override;
  std::string Text() const override;
  void SetVisible(bool visible) override;
  void Clear() override;

  // The text box, for tests.
  QPlainTextEdit* text_box() const { return box_; }

  // Called after the user closed the window (it is hidden then, not destroyed).
  std::function<void()> on_closed;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  QPlainTextEdit* box_;
  // The exact text: the box turns "\r\n" into its own line breaks, and the support log
  // packs the console's text as it was written.
  std::string text_;
};

}  // namespace ui
