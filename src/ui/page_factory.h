// Where the main window gets its page: the web page when the web engine can show it, else the
// plain fallback page.
#pragma once

#include <memory>

#include "ui/page_view.h"

class QWidget;

namespace ui {

// The main window's page, a child of `parent`.
std::unique_ptr<PageView> MakeMainPage(QWidget* parent);

}  // namespace ui
