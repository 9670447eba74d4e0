// The program's own browser window for the single sign-on: a web view in a top-level window of
// its own, on a private profile that keeps no history, no cookies and no cache on disk and
// reads nothing from a cache, so that one login leaves nothing behind and never shows a page
// of an earlier one.
#pragma once

#include <QUrl>
#include <QWidget>
#include <string>

class QWebEngineProfile;
class QWebEngineView;

namespace ui {

class BrowserWindow : public QWidget {
  Q_OBJECT

 public:
  // A top-level window even with a `parent` (which only ends it with itself).
  explicit BrowserWindow(QWidget* parent = nullptr);
  ~BrowserWindow() override;

  // Loads `address` (UTF-8) with `form_data` as the body of a POST request, sent as a form
  // ("application/x-www-form-urlencoded"), as a browser submits a login form.
  void Post(const std::string& address, const std::string& form_data);

  QWebEngineView* view() const { return view_; }
  QWebEngineProfile* profile() const { return profile_; }

 signals:
  // A load of the view ended; `ok` is false when the page could not be loaded.
  void loadFinished(bool ok);

 private:
  QWebEngineProfile* profile_ = nullptr;
  QWebEngineView* view_ = nullptr;
};

// Opens a new window that posts `form_data` to `address`; it is gone when the user closes it,
// or with `parent`.
BrowserWindow* OpenBrowserWindow(QWidget* parent, const std::string& address,
                                 const std::string& form_data);

}  // namespace ui
