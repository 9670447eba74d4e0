/*
 * Qt front for a core::CredentialsDialog, which holds the state: the view copies the model's
 * values into its controls, forwards every user edit to the model, and asks it after each change
 * whether Clear may be used. RunCredentialsDialogView runs the view modally and turns its result
 * into the core OK or cancel id.
 */
#include "ui/credentials_dialog_view.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QSignalBlocker>

#include "transport/meldo_keys.h"
#include "ui/qt_text.h"

namespace ui {

CredentialsDialogView::CredentialsDialogView(core::CredentialsDialog& dialog, QWidget* parent)
    : QDialog(parent),
      dialog_(dialog),
      message_(new QLabel(this)),
      user_(new QLineEdit(this)),
      password_(new QLineEdit(this)),
      remember_(new QCheckBox(ToQt(transport::kKeysRememberLabel), this)),
      clear_(new QPushButton(ToQt(transport::kKeysClearLabel), this)) {
  setObjectName("CMeldoKeys");
  setWindowTitle(ToQt(dialog_.Title()));
  message_->setObjectName("1039");
  message_->setText(ToQt(dialog_.Message()));
  message_->setWordWrap(true);
  user_->setObjectName("1001");
  password_->setObjectName("1002");
  password_->setEchoMode(QLineEdit::Password);
  remember_->setObjectName("1050");
  clear_->setObjectName("1000");
  auto* ok = new QPushButton("OK", this);
  ok->setObjectName("1");
  ok->setDefault(true);
  auto* cancel = new QPushButton("キャンセル", this);
  cancel->setObjectName("2");

  auto* user_label = new QLabel(ToQt(transport::kKeysUserLabel), this);
  user_label->setBuddy(user_);
  auto* password_label = new QLabel(ToQt(transport::kKeysPasswordLabel), this);
  password_label->setBuddy(password_);
  auto* grid = new QGridLayout(this);
  grid->addWidget(message_, 0, 0, 1, 2);
  grid->addWidget(user_label, 1, 0);
  grid->addWidget(user_, 1, 1);
  grid->addWidget(password_label, 2, 0);
  grid->addWidget(password_, 2, 1);
  grid->addWidget(remember_, 3, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(clear_);
  buttons->addStretch();
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  grid->addLayout(buttons, 4, 0, 1, 2);

  // Refresh runs before the handlers are connected, so the first fill of the controls reaches none
  // of them.
  Refresh();
  // textEdited fires only for user typing, so each edit goes to the model once and then Clear is
  // enabled or disabled to match.
  connect(user_, &QLineEdit::textEdited, this, [this](const QString& text) {
    dialog_.SetUserName(FromQt(text));
    clear_->setEnabled(dialog_.ClearEnabled());
  });
  connect(password_, &QLineEdit::textEdited, this, [this](const QString& text) {
    dialog_.SetPassword(FromQt(text));
    clear_->setEnabled(dialog_.ClearEnabled());
  });
  connect(remember_, &QCheckBox::clicked, this, [this](bool checked) {
    dialog_.SetRemember(checked);
    clear_->setEnabled(dialog_.ClearEnabled());
  });
  connect(clear_, &QPushButton::clicked, this, [this] {
    // The model decides what Clear empties; Refresh then shows that result in all three controls.
    dialog_.Clear();
    Refresh();
  });
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  // The model decides which field gets the focus first.
  if (dialog_.FocusOnPassword()) {
    password_->setFocus();
  } else {
    user_->setFocus();
  }
}

void CredentialsDialogView::Refresh() {
  // The blockers keep the copied values from being reported back to the model as edits while the
  // controls are filled.
  const QSignalBlocker block_user(user_);
  const QSignalBlocker block_password(password_);
  const QSignalBlocker block_remember(remember_);
  user_->setText(ToQt(dialog_.UserName()));
  password_->setText(ToQt(dialog_.Password()));
  remember_->setChecked(dialog_.Remember());
  clear_->setEnabled(dialog_.ClearEnabled());
}

int RunCredentialsDialogView(core::CredentialsDialog& dialog, QWidget* parent) {
  CredentialsDialogView view(dialog, parent);
  // exec() blocks until the view closes; any result but Accepted, the window's close button
  // included, counts as cancel.
  return view.exec() == QDialog::Accepted ? core::id::kOk : core::id::kCancel;
}

}  // namespace ui
