// The main window's page without the web engine: one button that asks for a sync. Page calls
// and elements have no effect; it is ready at once and has no frame size, so the window takes
// its fixed size. It keeps the program usable where the web engine cannot run.
#pragma once

#include <QPointer>
#include <QSize>
#include <QString>
#include <QWidget>

#include "ui/page_view.h"

class QPushButton;

namespace ui {

class FallbackPage : public PageView {
 public:
  explicit FallbackPage(QWidget* parent);
  ~FallbackPage() override;

  QWidget* widget() override { return widget_; }
  void Call(const QString&) override {}
  void ShowElement(const QString&, bool) override {}
  QSize FrameSize() const override { return {}; }
  bool ready() const override { return true; }

  // The button's text at rest, as the page shows it under its sync button.
  static QString ButtonText();

 private:
  QPointer<QWidget> widget_;
};

}  // namespace ui
