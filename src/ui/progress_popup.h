// The status area of the connection test: a dark panel without frame laid over the account
// dialog's client area, showing one text at a time in its "inf_text" element. It fades in
// while it is shown and out when it closes.
#pragma once

#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <functional>

namespace ui {

// Opacity steps, on the platform's 0..255 scale.
inline constexpr int kPopupStartOpacity = 10;
inline constexpr int kPopupFullOpacity = 200;
inline constexpr int kPopupFadeStep = 5;
inline constexpr int kPopupFadeTickMs = 10;

class ProgressPopup : public QWidget {
  Q_OBJECT

 public:
  // Lets the user interface run for the given milliseconds; the waits of the texts go through
  // it.
  using Wait = std::function<void(int ms)>;

  // A window of its own (so that it can be translucent), owned by `over` and placed over its
  // client area when opened.
  ProgressPopup(QWidget* over, Wait wait);

  // Shows the popup with its first text, starts the fade-in and waits `settle_ms`.
  void Open(const QString& first_text, int settle_ms);
  // Shows `html` ("<br>" breaks lines) and waits `ms`.
  void ShowText(const QString& html, int ms);
  // Fades out to 0, waiting between the steps, and hides the popup.
  void Close();

  // One step of the fade: up by kPopupFadeStep to kPopupFullOpacity while shown, down to 0
  // while closing.
  void Tick();

  int opacity() const { return opacity_; }
  bool closing() const { return closing_; }
  QString text() const { return text_->text(); }

 private:
  void ApplyOpacity();

  QPointer<QWidget> over_;
  Wait wait_;
  QLabel* text_;
  QTimer fade_;
  int opacity_ = kPopupStartOpacity;
  bool closing_ = false;
};

}  // namespace ui
