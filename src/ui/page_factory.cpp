#include "ui/page_factory.h"

#include <QFileInfo>
#include <QLibraryInfo>

#include "ui/fallback_page.h"
#include "ui/web_page_view.h"

namespace ui {
namespace {

// The web engine draws its pages in a helper program; without it no page ever shows, and the
// window would stay empty.
bool WebEngineUsable() {
  const QByteArray configured = qgetenv("QTWEBENGINEPROCESS_PATH");
  const QString helper =
      configured.isEmpty()
          ? QLibraryInfo::path(QLibraryInfo::LibraryExecutablesPath) + "/QtWebEngineProcess"
          : QString::fromLocal8Bit(configured);
  return QFileInfo(helper).isExecutable();
}

}  // namespace

std::unique_ptr<PageView> MakeMainPage(QWidget* parent) {
  // The web view's widget goes into the window's layout, which takes it over.
  if (WebEngineUsable()) return std::make_unique<WebPageView>();
  return std::make_unique<FallbackPage>(parent);
}

}  // namespace ui
