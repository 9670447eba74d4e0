// A page for the window tests: records every call and shown or hidden element in one list,
// and lets the test click its elements.
#pragma once

#include <QSize>
#include <QStringList>
#include <QWidget>

#include "ui/page_view.h"

namespace testing_support {

class ScriptedPage : public ui::PageView {
 public:
  explicit ScriptedPage(QWidget* parent) : widget_(new QWidget(parent)) {}

  QWidget* widget() override { return widget_; }
  void Call(const QString& call) override { events << "call " + call; }
  void ShowElement(const QString& id, bool visible) override {
    events << (visible ? "show " : "hide ") + id;
  }
  QSize FrameSize() const override { return frame; }
  bool ready() const override { return is_ready; }

  void Click(const QString& id) { on_click(id); }
  // The page as it reports ready, or as its wait timed out.
  void BecomeReady() {
    is_ready = true;
    if (on_ready) on_ready();
  }

  bool is_ready = true;
  // The script calls only, in order.
  QStringList Calls() const {
    QStringList calls;
    for (const QString& event : events) {
      if (event.startsWith("call ")) calls << event.mid(5);
    }
    return calls;
  }
  // Whether the element was last shown (true) or hidden; false when never named.
  bool Shown(const QString& id) const {
    for (qsizetype i = events.size() - 1; i >= 0; --i) {
      if (events[i] == "show " + id) return true;
      if (events[i] == "hide " + id) return false;
    }
    return false;
  }

  QStringList events;
  QSize frame;

 private:
  QWidget* widget_;
};

}  // namespace testing_support
