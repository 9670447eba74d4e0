// The window of the connection credentials dialog: shows what the dialog holds (title,
// message, user name, password, remember box), hands every edit back to it, enables the clear
// button as it says, and closes with OK or Cancel. Storing is the dialog's business.
#pragma once

#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "core/host.h"

namespace ui {

class CredentialsDialogView : public QDialog {
  Q_OBJECT

 public:
  // `dialog` must outlive the view.
  CredentialsDialogView(core::CredentialsDialog& dialog, QWidget* parent = nullptr);

  // Re-reads the edits, the box and the clear button's state from the dialog.
  void Refresh();

 private:
  core::CredentialsDialog& dialog_;
  QLabel* message_;
  QLineEdit* user_;
  QLineEdit* password_;
  QCheckBox* remember_;
  QPushButton* clear_;
};

// Shows the view modally; core::id::kOk or core::id::kCancel.
int RunCredentialsDialogView(core::CredentialsDialog& dialog, QWidget* parent);

}  // namespace ui
