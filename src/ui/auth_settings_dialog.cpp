/*
 * A small modal editor for the HTTP user name and password: it shows the values given, hands the
 * typed ones back through user() and password(), and refuses OK while either would not fit the
 * scrambled stored form.
 */
#include "ui/auth_settings_dialog.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

#include "core/app_strings.h"
#include "core/scramble.h"
#include "core/stored_credentials.h"
#include "transport/meldo_keys.h"
#include "ui/account_logic.h"
#include "ui/qt_text.h"

namespace ui {

AuthSettingsDialog::AuthSettingsDialog(core::Host& host, const std::string& user,
                                       const std::string& password, QWidget* parent)
    : QDialog(parent), host_(host), user_(new QLineEdit(this)), password_(new QLineEdit(this)) {
  setObjectName("CMeldoUPinput");
  setWindowTitle(ToQt(account::kAuthTitle));
  user_->setObjectName("1001");
  user_->setText(ToQt(user));
  password_->setObjectName("1002");
  password_->setEchoMode(QLineEdit::Password);
  password_->setText(ToQt(password));
  // OK is the default button, so Enter in either field goes through accept() and its length check.
  auto* ok = new QPushButton("OK", this);
  ok->setObjectName("1");
  ok->setDefault(true);
  auto* cancel = new QPushButton("キャンセル", this);
  cancel->setObjectName("2");

  auto* grid = new QGridLayout(this);
  grid->addWidget(new QLabel(ToQt(account::kAuthText), this), 0, 0, 1, 2);
  auto* user_label = new QLabel(ToQt(transport::kKeysUserLabel), this);
  user_label->setBuddy(user_);
  auto* password_label = new QLabel(ToQt(transport::kKeysPasswordLabel), this);
  password_label->setBuddy(password_);
  grid->addWidget(user_label, 1, 0);
  grid->addWidget(user_, 1, 1);
  grid->addWidget(password_label, 2, 0);
  grid->addWidget(password_, 2, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  grid->addLayout(buttons, 3, 0, 1, 2);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

std::string AuthSettingsDialog::user() const { return FromQt(user_->text()); }

std::string AuthSettingsDialog::password() const { return FromQt(password_->text()); }

void AuthSettingsDialog::accept() {
  // Each value is tried with its marker in front, so the check covers the same string that is
  // stored; a failed Scramble means it would not fit.
  if (!core::Scramble(std::string(core::kUserMarker) + user()) ||
      !core::Scramble(std::string(core::kPasswordMarker) + password())) {
    host_.ShowMessageBox(transport::kKeysTooLong, core::kApplicationTitle,
                         core::mb::kOk | core::mb::kIconExclamation);
    // Returning without QDialog::accept leaves the dialog open with the typed values kept, so the
    // user can shorten them.
    return;
  }
  QDialog::accept();
}

}  // namespace ui
