// The hosted page on the web engine: a QWebEngineView showing one page whose script reports
// clicks and readiness over a QWebChannel and whose functions are called by their call text.
#pragma once

#include <QPointer>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <chrono>
#include <memory>

#include "ui/page_view.h"

class QTimer;
class QPushButton;
class QWebEngineView;

namespace ui {

class PageBridge;

// The main window's page, bundled with the program.
inline constexpr char kMainPageUrl[] = "qrc:/main/index.html";

// The page talks to this view through an object named "bridge" on the page's web channel:
// bridge.click(id) for a click, bridge.ready(width, height) once with the size of "id_waku"
// (0, 0 without one).
//
// The view shows only the page it was made for: navigation to any other address is refused
// and new windows are never opened. It has no engine context menu; a right click emits the
// widget's customContextMenuRequested, so the window can offer its own menu there.
//
// The view widget belongs to whoever parents it (normally the main window); when that widget
// is gone, Call() and ShowElement() do nothing.
class WebPageView : public PageView {
 public:
  // Starts loading `url`. The view counts as ready when the page says so, or when
  // `ready_timeout` has passed without that (a page that fails to load); FrameSize() is then
  // invalid and the window uses a size of its own.
  explicit WebPageView(const QUrl& url = QUrl(QString::fromLatin1(kMainPageUrl)),
                       std::chrono::milliseconds ready_timeout = std::chrono::seconds(5));
  ~WebPageView() override;

  WebPageView(const WebPageView&) = delete;
  WebPageView& operator=(const WebPageView&) = delete;

  QWidget* widget() override;
  // Calls wait until the page's script is there, also past the time-out, so a slow page
  // still gets them in order; a page that never comes keeps only the latest few.
  void Call(const QString& call) override;
  void ShowElement(const QString& id, bool visible) override;
  QSize FrameSize() const override;
  bool ready() const override;

 private:
  friend class PageBridge;

  void OnPageClick(const QString& id);
  void OnPageReady(int width, int height);
  void OnTimeout();
  // Marks the view ready and tells on_ready, once.
  void BecomeReady();
  void Run(const QString& script);
  // Over a page that never came: the sync button alone, so that the window still syncs.
  void ShowFallbackButton();

  QPointer<QWebEngineView> view_;
  QPointer<QPushButton> fallback_button_;
  std::unique_ptr<PageBridge> bridge_;
  std::unique_ptr<QTimer> ready_timer_;
  QStringList waiting_calls_;
  QSize frame_size_;
  bool ready_ = false;
  bool page_ready_ = false;
};

}  // namespace ui
