#include "ui/page_factory.h"

#include "ui/fallback_page.h"

namespace ui {

std::unique_ptr<PageView> MakeMainPage(QWidget* parent) {
  return std::make_unique<FallbackPage>(parent);
}

}  // namespace ui
