#include "ui/progress_popup.h"

#include <QIcon>
#include <QVBoxLayout>

namespace ui {

ProgressPopup::ProgressPopup(QWidget* over, Wait wait)
    : QWidget(over, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus),
      over_(over),
      wait_(std::move(wait)),
      text_(new QLabel(this)) {
  setObjectName("CMeldoInfo");
  setAttribute(Qt::WA_ShowWithoutActivating);
  // The dark panel: a plain widget draws a style sheet's background only when asked to.
  setAttribute(Qt::WA_StyledBackground);
  setStyleSheet(
      "#CMeldoInfo { background-color: #202830; }"
      "QLabel#inf_text { color: #ffffff; font-weight: bold; }");
  text_->setObjectName("inf_text");
  text_->setTextFormat(Qt::RichText);
  text_->setAlignment(Qt::AlignCenter);
  text_->setWordWrap(true);
  // The loading image: the program's busy icon above the text.
  auto* image = new QLabel(this);
  image->setObjectName("loading");
  image->setPixmap(QIcon(":/icons/meldo-busy.svg").pixmap(QSize(32, 32)));
  image->setAlignment(Qt::AlignHCenter | Qt::AlignBottom);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(12, 12, 12, 12);
  layout->addWidget(image, 1);
  layout->addWidget(text_, 1);
  fade_.setInterval(kPopupFadeTickMs);
  connect(&fade_, &QTimer::timeout, this, &ProgressPopup::Tick);
}

void ProgressPopup::Open(const QString& first_text, int settle_ms) {
  if (over_ != nullptr) {
    const QRect client = over_->contentsRect();
    setGeometry(QRect(over_->mapToGlobal(client.topLeft()), client.size()));
  }
  text_->setText(first_text);
  closing_ = false;
  opacity_ = kPopupStartOpacity;
  ApplyOpacity();
  show();
  fade_.start();
  wait_(settle_ms);
}

void ProgressPopup::ShowText(const QString& html, int ms) {
  text_->setText(html);
  repaint();
  wait_(ms);
}

void ProgressPopup::Close() {
  closing_ = true;
  // The steps are taken here, one per tick's worth of waiting, so that the fade ends however
  // the waits are served.
  fade_.stop();
  while (opacity_ > 0) {
    wait_(kPopupFadeTickMs);
    Tick();
  }
  hide();
}

void ProgressPopup::Tick() {
  if (closing_) {
    opacity_ = std::max(0, opacity_ - kPopupFadeStep);
  } else if (opacity_ < kPopupFullOpacity) {
    opacity_ = std::min(kPopupFullOpacity, opacity_ + kPopupFadeStep);
  }
  ApplyOpacity();
}

void ProgressPopup::ApplyOpacity() { setWindowOpacity(opacity_ / 255.0); }

}  // namespace ui
