// A hosted HTML page as the windows use it: script calls by text, elements shown or hidden by
// id, clicks and readiness reported back. The main window knows only this, so its logic can
// be driven by a scripted page in tests; the web engine's view implements it for the program.
#pragma once

#include <QSize>
#include <QString>
#include <functional>

class QWidget;

namespace ui {

class PageView {
 public:
  virtual ~PageView() = default;

  // The widget that shows the page.
  virtual QWidget* widget() = 0;

  // Calls a function of the page's script by its call text, e.g. "start_message()" or
  // "CountDown_message(3)". Calls made before the page is ready wait and are made in order
  // once it is.
  virtual void Call(const QString& call) = 0;

  // Shows (style "display" "inline") or hides ("none") the element with that id.
  virtual void ShowElement(const QString& id, bool visible) = 0;

  // The size of the frame element "id_waku" as the page reported it when it became ready;
  // an invalid size when the page has none or never became ready.
  virtual QSize FrameSize() const = 0;

  // True once the page reported ready, or once the wait for it timed out.
  virtual bool ready() const = 0;

  // A click on the element with that id (also the page's own clicks on hidden elements).
  std::function<void(const QString& id)> on_click;
  // Called once, when the page became ready or the wait for it timed out.
  std::function<void()> on_ready;
};

}  // namespace ui
