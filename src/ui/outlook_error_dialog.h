// The dialog shown when Outlook's calendar data cannot be read: what went wrong, and a link to
// the help page's FAQ on repairing the data. Modal; closed with OK.
#pragma once

#include <QDialog>
#include <functional>
#include <string>
#include <string_view>

#include "platform/shell.h"

class QLabel;
class QPushButton;

namespace ui {

// The dialog's text, as it stands (the tabs indent it).
extern const std::string_view kOutlookErrorText;
// Asked before the FAQ page is opened.
inline constexpr std::string_view kOpenFaqQuestion =
    "ブラウザで FAQ のページを表示します。\n\nよろしいですか？";

class OutlookErrorDialog : public QDialog {
  Q_OBJECT

 public:
  // `faq_url` is what the link opens through `shell` (HelpPageUrl(folder, kHelpFaqAnchor));
  // without one the link is not shown. `shell` must outlive the dialog.
  OutlookErrorDialog(platform::Shell& shell, std::string faq_url, QWidget* parent = nullptr);

  // Asks the question before the page opens and returns the button (core::id::). When empty,
  // the dialog asks with a message box of its own (Yes/No, question icon, application title).
  std::function<int(std::string_view text, std::string_view caption, unsigned style)> ask;

  QLabel* text_label() const { return text_; }
  QPushButton* faq_link() const { return link_; }

 public Q_SLOTS:
  // The link was clicked: asks, and on Yes opens the page.
  void OpenFaq();

 private:
  platform::Shell& shell_;
  std::string faq_url_;
  QLabel* text_;
  QPushButton* link_;
};

}  // namespace ui
