#include "ui/fallback_page.h"

#include <QPushButton>
#include <QVBoxLayout>

namespace ui {

FallbackPage::FallbackPage(QWidget* parent) : widget_(new QWidget(parent)) {
  auto* layout = new QVBoxLayout(widget_);
  auto* button = new QPushButton(ButtonText(), widget_);
  button->setObjectName("button-image");
  button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  layout->addWidget(button);
  QObject::connect(button, &QPushButton::clicked, widget_, [this] {
    if (on_click) on_click(QStringLiteral("button-image"));
  });
}

// The widget belongs to its parent; only one that never got one is freed here.
FallbackPage::~FallbackPage() {
  if (widget_ && widget_->parent() == nullptr) delete widget_.data();
}

QString FallbackPage::ButtonText() { return QString::fromUtf8("サイボウズOfficeと同期"); }

}  // namespace ui
