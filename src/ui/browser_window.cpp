/*
 * A top-level web view window on its own in-memory profile with caching off; Post builds a form
 * POST request and loads it, and OpenBrowserWindow creates, posts and shows one window that
 * deletes itself when closed.
 */
#include "ui/browser_window.h"

#include <QVBoxLayout>
#include <QWebEngineHttpRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>

#include "core/app_strings.h"
#include "ui/qt_text.h"

namespace ui {

BrowserWindow::BrowserWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
  setWindowTitle(ToQt(core::kApplicationTitle));
  resize(1024, 768);
  // A profile made without a storage name is off the record: history, cookies and cache live
  // in memory only and end with it.
  profile_ = new QWebEngineProfile(this);
  profile_->setHttpCacheType(QWebEngineProfile::NoCache);
  view_ = new QWebEngineView(this);
  // The page is parented to the view, so deleting the view takes the page with it.
  view_->setPage(new QWebEnginePage(profile_, view_));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(view_);
  connect(view_, &QWebEngineView::titleChanged, this, [this](const QString& title) {
    // Empty titles are ignored, so the window keeps the last title it had.
    if (!title.isEmpty()) setWindowTitle(title);
  });
  // The view's signal is forwarded as the window's own, so users need not reach into view().
  connect(view_, &QWebEngineView::loadFinished, this, &BrowserWindow::loadFinished);
}

BrowserWindow::~BrowserWindow() {
  // The page must go before its profile.
  delete view_;
  // Deleting the view first ends the page while its profile still exists.
  delete profile_;
}

void BrowserWindow::Post(const std::string& address, const std::string& form_data) {
  QWebEngineHttpRequest request(QUrl(ToQt(address)), QWebEngineHttpRequest::Post);
  request.setHeader(QByteArrayLiteral("Content-Type"),
                    QByteArrayLiteral("application/x-www-form-urlencoded"));
  request.setPostData(QByteArray::fromStdString(form_data));
  view_->load(request);
}

BrowserWindow* OpenBrowserWindow(QWidget* parent, const std::string& address,
                                 const std::string& form_data) {
  auto* window = new BrowserWindow(parent);
  window->setAttribute(Qt::WA_DeleteOnClose);
  // The request starts before the window is shown.
  window->Post(address, form_data);
  window->show();
  return window;
}

}  // namespace ui
