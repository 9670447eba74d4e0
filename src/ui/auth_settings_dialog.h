// The authentication settings dialog of the account dialog: the user name and password for
// HTTP authentication in front of the groupware. It only edits; the account dialog decides
// when they are stored.
#pragma once

#include <QDialog>
#include <QLineEdit>
#include <string>

#include "core/host.h"

namespace ui {

class AuthSettingsDialog : public QDialog {
  Q_OBJECT

 public:
  // `host` shows the message about values that are too long; it must outlive the dialog.
  AuthSettingsDialog(core::Host& host, const std::string& user, const std::string& password,
                     QWidget* parent = nullptr);

  std::string user() const;
  std::string password() const;

  // Closes with OK only when both values fit the stored form (with their markers); otherwise
  // says so and stays open, so nothing is ever cut.
  void accept() override;

 private:
  core::Host& host_;
  QLineEdit* user_;
  QLineEdit* password_;
};

}  // namespace ui
