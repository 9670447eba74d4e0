/*
 * Builds the modal warning dialog shown when the calendar data cannot be read: a warning icon
 * beside the fixed text, a flat button styled as a link to the FAQ, and an OK button that accepts.
 * The link is shown only when a URL was given. A click goes to OpenFaq, which asks first through
 * the `ask` hook when one is set, or with a Yes/No box of its own otherwise. Only on Yes does it
 * hand the URL to the shell.
 */
#include "ui/outlook_error_dialog.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "core/app_strings.h"
#include "core/host.h"
#include "ui/qt_text.h"

namespace ui {

// The leading blank lines and the tabs are part of the text and indent it inside the label.
const std::string_view kOutlookErrorText =
    "\n\n\t\tOutlook のスケジュールデータにアクセスできませんでした。\n\n"
    "\t\tスケジュールデータ、またはデータが格納されているPSTファイル\n"
    "\t\tの破損が考えられます。\n\n"
    "\t\t以下のFAQページにアクセスしてデータの修復、または新規に \n"
    "\t\tPST ファイルを作成してから再度同期を試みてください。";

OutlookErrorDialog::OutlookErrorDialog(platform::Shell& shell, std::string faq_url, QWidget* parent)
    : QDialog(parent),
      shell_(shell),
      faq_url_(std::move(faq_url)),
      text_(new QLabel),
      link_(new QPushButton(QStringLiteral("FAQ：Outlook のデータにアクセスできない場合"))) {
  setObjectName(QStringLiteral("COutlookError1"));
  setWindowTitle(ToQt(core::kApplicationTitle));
  setModal(true);
  setAutoFillBackground(true);
  QPalette white = palette();
  white.setColor(QPalette::Window, Qt::white);
  setPalette(white);

  auto* icon = new QLabel;
  icon->setObjectName(QStringLiteral("icon"));
  int size = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
  icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning, nullptr, this).pixmap(size));
  icon->setAlignment(Qt::AlignTop);

  text_->setObjectName(QStringLiteral("text"));
  // Plain text makes the label show the string exactly as written, tabs and line breaks included,
  // and never read it as rich text.
  text_->setTextFormat(Qt::PlainText);
  text_->setText(ToQt(kOutlookErrorText));

  // A link, not a button: flat, underlined, the hand cursor.
  link_->setObjectName(QStringLiteral("faq_link"));
  link_->setFlat(true);
  link_->setCursor(Qt::PointingHandCursor);
  link_->setStyleSheet(
      QStringLiteral("QPushButton { color: #0645ad; text-decoration: underline; border: none; "
                     "text-align: left; }"));
  // With an empty URL the link stays hidden, and OpenFaq's own empty check covers direct calls to
  // the slot.
  link_->setVisible(!faq_url_.empty());
  connect(link_, &QPushButton::clicked, this, &OutlookErrorDialog::OpenFaq);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);

  auto* top = new QHBoxLayout;
  top->addWidget(icon);
  top->addWidget(text_, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(link_, 0, Qt::AlignLeft);
  layout->addWidget(buttons);
}

void OutlookErrorDialog::OpenFaq() {
  if (faq_url_.empty()) return;
  // The style bits reach only the `ask` hook; the fallback box below builds the same Yes/No
  // question with its icon itself.
  const unsigned style = core::mb::kYesNo | core::mb::kIconQuestion;
  int answer;
  if (ask) {
    answer = ask(kOpenFaqQuestion, core::kApplicationTitle, style);
  } else {
    QMessageBox box(QMessageBox::Question, ToQt(core::kApplicationTitle), ToQt(kOpenFaqQuestion),
                    QMessageBox::Yes | QMessageBox::No, this);
    // Maps Qt's button to the core::id values so both branches end in the same comparison; any
    // answer other than Yes counts as No.
    answer = box.exec() == QMessageBox::Yes ? core::id::kYes : core::id::kNo;
  }
  if (answer == core::id::kYes) shell_.Open(faq_url_);
}

}  // namespace ui
