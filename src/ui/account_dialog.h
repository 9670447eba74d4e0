// The account dialog: the groupware URL, the login account and password, HTTP authentication
// or a client certificate, and the connection test that reads the server's version, shows
// the clock difference and loads the groups and users to pick the account from.
//
// Nothing is stored before OK. The test works on a client and lists of its own, bound to the
// typed URL and account, so that trying out a server leaves the program's lists and cache
// files alone; the server credentials that the transport's own dialog stores during a test
// stay as it stored them, unless the user edits them here.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/host.h"
#include "core/log.h"
#include "core/settings_store.h"
#include "groupware/result_records.h"
#include "groupware/users_facilities.h"
#include "platform/clock.h"

namespace ui {

class ProgressPopup;

// What the dialog works with; all must outlive it.
struct AccountServices {
  core::Host& host;
  const platform::Clock& clock;
  const core::SettingsStore& settings;
  core::Log& log;
  // The transport library, for the exchanges with a client certificate and its selection.
  std::string transport_library;
};

class AccountDialog : public QDialog {
  Q_OBJECT

 public:
  explicit AccountDialog(AccountServices services, QWidget* parent = nullptr);
  ~AccountDialog() override;

  // How the progress popup's waits let the user interface run (default: the host's message
  // processing for that long).
  void set_wait(std::function<void(int ms)> wait) { wait_ = std::move(wait); }
  // The certificate selection; returns the chosen subject, or nothing when none was chosen.
  // Default: HTTP_CryptUIDlgSelect of the transport library, loaded for the call.
  void set_choose_certificate(std::function<std::optional<std::string>()> choose) {
    choose_certificate_ = std::move(choose);
  }

  // The one-shot timer that starts the test after opening with a stored URL; it is started
  // when the dialog is first shown.
  QTimer& auto_test_timer() { return auto_test_; }

  // The connection test (button 1000 and the timer).
  void RunConnectionTest();
  bool test_running() const { return test_running_; }
  // The lists of the last test; nullptr before one.
  const groupware::UsersFacilities* test_lists() const;

  // The dialog's state as the controls and OK see it.
  const std::string& login_method() const { return method_; }
  const std::string& certificate_subject() const { return certificate_; }

  // OK: checks, stores and closes; stays open with a message when an entry is wrong.
  void accept() override;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  struct TestSession;

  void BuildControls();
  void Load();
  void OnHttpAuthClicked(bool checked);
  void OnCertificateClicked(bool checked);
  void EditHttpCredentials();
  void SelectCertificate();
  std::optional<std::string> ChooseWithLibrary();
  void SetHttpCredentials(std::string user, std::string password);
  void RefreshUserList();
  void FillGroups();
  void SetTestControlsEnabled(bool enabled);
  // Shows the messages that the test's client collected in quiet mode.
  void ShowCollectedMessages();
  void EndTest(ProgressPopup* popup);
  bool AccountChosen() const;
  std::string AccountName() const;
  std::string AccountId() const;
  std::optional<std::string_view> EntryProblem() const;
  int Warn(std::string_view text, unsigned style);

  AccountServices services_;
  std::function<void(int)> wait_;
  std::function<std::optional<std::string>()> choose_certificate_;
  QTimer auto_test_;
  bool shown_once_ = false;
  bool test_running_ = false;
  std::unique_ptr<TestSession> session_;

  // The stored values as opened, and the dialog's own state.
  std::string stored_url_;
  std::string stored_group_;
  std::string method_;
  std::string id_;
  bool clear_second_user_ = false;
  std::string certificate_;
  bool certificate_chosen_ = false;
  // The HTTP credentials in plain text; written at OK only when changed here.
  std::string http_user_;
  std::string http_password_;
  bool http_changed_ = false;
  // The users to pick from: the stored account until a test has read the server's list.
  std::vector<groupware::COfficeUser> users_;
  std::vector<groupware::COfficeUser> groups_;

  QLineEdit* url_ = nullptr;
  QCheckBox* http_auth_ = nullptr;
  QPushButton* http_auth_edit_ = nullptr;
  QCheckBox* certificate_box_ = nullptr;
  QPushButton* certificate_edit_ = nullptr;
  QLabel* windows2000_note_ = nullptr;
  QLabel* group_label_ = nullptr;
  QComboBox* groups_box_ = nullptr;
  QComboBox* typed_name_ = nullptr;
  QComboBox* user_list_ = nullptr;
  QLineEdit* password_ = nullptr;
  QPushButton* test_ = nullptr;
  QPushButton* ok_ = nullptr;
  QPushButton* cancel_ = nullptr;
};

}  // namespace ui
