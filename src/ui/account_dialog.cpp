/*
 * Edits the stored account for the groupware connection. Load fills the controls from the
 * "Office7" section and the stored server credentials, and accept writes them back once
 * EntryProblem and the password check pass. A connection test starts from the Test button, or once
 * from the single-shot timer after the first show when a URL is stored. It builds a TestSession
 * from the typed values, reads the server's version, adopts its login method, then loads groups
 * and users into the combo boxes. HTTP credentials and a client certificate exclude each other,
 * and choosing one asks before dropping the other.
 */
#include "ui/account_dialog.h"

#include <dlfcn.h>

#include <QGridLayout>
#include <QHBoxLayout>
#include <QSignalBlocker>

#include "core/app_strings.h"
#include "core/scramble.h"
#include "core/stored_credentials.h"
#include "groupware/api_client.h"
#include "groupware/request_builder.h"
#include "meldnet2/meldnet2.h"
#include "platform/cp932.h"
#include "transport/request_sender.h"
#include "ui/account_logic.h"
#include "ui/auth_settings_dialog.h"
#include "ui/progress_popup.h"
#include "ui/qt_text.h"

namespace ui {
namespace {

// Settings section for the account values that Load reads and accept writes; the HTTP credentials
// live in core::kAuthenticateSection instead.
constexpr std::string_view kSection = "Office7";

// MeldnetText callback that replaces the std::string owner points to; a null bytes pointer leaves
// it untouched rather than clearing it.
void AssignText(void* owner, const char* bytes, size_t size) {
  if (bytes != nullptr) static_cast<std::string*>(owner)->assign(bytes, size);
}

// Like AssignText, but each call adds its bytes to the end of the owner string.
void AppendText(void* owner, const char* bytes, size_t size) {
  if (bytes != nullptr) static_cast<std::string*>(owner)->append(bytes, size);
}

// The stored form of a marked credential; empty when there is none to store.
std::string StoredCredential(std::string_view marker, const std::string& value) {
  // Marker and value are scrambled together as one text; a Scramble failure collapses to an empty
  // string, the same form used for having no credentials.
  std::string marked(marker);
  marked.append(value);
  return core::Scramble(marked).value_or(std::string());
}

}  // namespace

// The client of one connection test: its own sender and lists, bound to the typed URL and
// account, never the program's.
struct AccountDialog::TestSession {
  // Members are built in declaration order. The sender comes before the client that is handed it,
  // and client, account, password and id come before lists, whose fetch callback reads them
  // through this. The callback always sends the session's own account, password and id, and true
  // as its last argument.
  TestSession(const AccountServices& services, const std::string& url, std::string account_name,
              std::string password, std::string id)
      : sender(services.host, services.settings, httpx::CurlOpener(), services.transport_library),
        client(services.host, services.clock, services.settings, services.log, sender),
        account(std::move(account_name)),
        password(std::move(password)),
        id(std::move(id)),
        lists(
            services.clock, services.settings,
            [this](int method, bool with_date_range, std::vector<std::string>* answers) {
              // this-> selects the members: the bare names would mean the constructor parameters,
              // which the lambda does not capture and which have been moved from.
              return client.FetchWindowed(method, account, this->password, this->id, answers,
                                          with_date_range, true);
            },
            [&log = services.log](std::string_view line) { log.Trace(line); }) {
    // The test talks to the typed URL rather than the stored one, so a changed URL can be tried
    // before OK.
    client.set_url(url);
    // Failed answers that the sender writes before its credentials dialog go into the test
    // client's trace.
    sender.set_trace([this](std::string_view text) { client.TraceText(text); });
    // A test always reads fresh lists from the server.
    lists.set_use_cache(false);
  }

  transport::RequestSender sender;
  groupware::CJsSubClass2 client;
  // Fixed for the session's life; both the list fetches and the facilities call in
  // RunConnectionTest send these.
  std::string account;
  std::string password;
  std::string id;
  groupware::UsersFacilities lists;
  // The server credentials handed to the sender; it replaces them when its own dialog stores
  // new ones.
  std::string sent_http_user;
  std::string sent_http_password;
};

AccountDialog::AccountDialog(AccountServices services, QWidget* parent)
    : QDialog(parent), services_(std::move(services)) {
  setObjectName("CMeldoLogin");
  setWindowTitle(ToQt(account::kTitle));
  // The progress popup waits through this, letting the host process messages for ms milliseconds.
  wait_ = [this](int ms) { services_.host.ProcessMessages(ms, true); };
  choose_certificate_ = [this] { return ChooseWithLibrary(); };
  auto_test_.setObjectName("1000");
  // One delayed test started from showEvent; RunConnectionTest stops the timer, so a manual test
  // replaces it.
  auto_test_.setSingleShot(true);
  auto_test_.setInterval(account::kAutoTestDelayMs);
  connect(&auto_test_, &QTimer::timeout, this, &AccountDialog::RunConnectionTest);
  BuildControls();
  Load();
}

AccountDialog::~AccountDialog() = default;

void AccountDialog::BuildControls() {
  url_ = new QLineEdit(this);
  url_->setObjectName("1001");
  http_auth_ = new QCheckBox(ToQt(account::kHttpAuthLabel), this);
  http_auth_->setObjectName("1050");
  http_auth_edit_ = new QPushButton(ToQt(account::kHttpAuthEditLabel), this);
  http_auth_edit_->setObjectName("1015");
  certificate_box_ = new QCheckBox(ToQt(account::kCertificateLabel), this);
  certificate_box_->setObjectName("1051");
  certificate_edit_ = new QPushButton(ToQt(account::kCertificateEditLabel), this);
  certificate_edit_->setObjectName("1016");
  windows2000_note_ = new QLabel(ToQt(account::kWindows2000Note), this);
  windows2000_note_->setObjectName("1080");
  windows2000_note_->hide();  // the certificate works on every system this program runs on
  group_label_ = new QLabel("グループ(&G)：", this);
  group_label_->setObjectName("1010");
  groups_box_ = new QComboBox(this);
  groups_box_->setObjectName("1004");
  group_label_->setBuddy(groups_box_);
  typed_name_ = new QComboBox(this);
  typed_name_->setObjectName("1005");
  typed_name_->setEditable(true);
  user_list_ = new QComboBox(this);
  user_list_->setObjectName("1014");
  password_ = new QLineEdit(this);
  password_->setObjectName("1003");
  password_->setEchoMode(QLineEdit::Password);
  test_ = new QPushButton(ToQt(account::kTestLabel), this);
  test_->setObjectName("1000");
  ok_ = new QPushButton("OK", this);
  ok_->setObjectName("1");
  ok_->setDefault(true);
  cancel_ = new QPushButton("キャンセル", this);
  cancel_->setObjectName("2");

  auto* url_label = new QLabel("URL(&U)：", this);
  url_label->setBuddy(url_);
  auto* name_label = new QLabel("ログイン名(&L)：", this);
  name_label->setBuddy(typed_name_);
  auto* password_label = new QLabel("パスワード(&P)：", this);
  password_label->setBuddy(password_);

  auto* grid = new QGridLayout(this);
  grid->addWidget(url_label, 0, 0);
  grid->addWidget(url_, 0, 1, 1, 2);
  grid->addWidget(http_auth_, 1, 1);
  grid->addWidget(http_auth_edit_, 1, 2);
  grid->addWidget(certificate_box_, 2, 1);
  grid->addWidget(certificate_edit_, 2, 2);
  grid->addWidget(windows2000_note_, 3, 1, 1, 2);
  grid->addWidget(group_label_, 4, 0);
  grid->addWidget(groups_box_, 4, 1, 1, 2);
  grid->addWidget(name_label, 5, 0);
  grid->addWidget(typed_name_, 5, 1, 1, 2);
  grid->addWidget(user_list_, 6, 1, 1, 2);
  grid->addWidget(password_label, 7, 0);
  grid->addWidget(password_, 7, 1, 1, 2);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(test_);
  buttons->addStretch();
  buttons->addWidget(ok_);
  buttons->addWidget(cancel_);
  grid->addLayout(buttons, 8, 0, 1, 3);
  grid->setColumnStretch(1, 1);
  setMinimumWidth(420);

  connect(http_auth_, &QCheckBox::clicked, this, &AccountDialog::OnHttpAuthClicked);
  connect(http_auth_edit_, &QPushButton::clicked, this, &AccountDialog::EditHttpCredentials);
  connect(certificate_box_, &QCheckBox::clicked, this, &AccountDialog::OnCertificateClicked);
  connect(certificate_edit_, &QPushButton::clicked, this, &AccountDialog::SelectCertificate);
  connect(test_, &QPushButton::clicked, this, &AccountDialog::RunConnectionTest);
  // Choosing a group rebuilds the user list filtered by that group.
  connect(groups_box_, &QComboBox::activated, this, [this] { RefreshUserList(); });
  connect(user_list_, &QComboBox::activated, this, [this](int index) {
    const QString id = user_list_->itemData(index).toString();
    // The first entry carries empty data, so choosing it sets account::kNoId.
    id_ = id.isEmpty() ? std::string(account::kNoId) : FromQt(id);
  });
  connect(ok_, &QPushButton::clicked, this, &AccountDialog::accept);
  connect(cancel_, &QPushButton::clicked, this, &AccountDialog::reject);
}

// Values go into members before any control is touched, because FillGroups and RefreshUserList at
// the end depend on method_, stored_group_ and users_.
void AccountDialog::Load() {
  const core::SettingsStore& settings = services_.settings;
  stored_url_ = settings.GetString(kSection, "URL");
  const std::string user = settings.GetString(kSection, "User");
  id_ = settings.GetString(kSection, "ID");
  method_ = settings.GetString(kSection, "LoginMethod");
  stored_group_ = settings.GetString(kSection, "Group");
  certificate_ = settings.GetString(kSection, "Client.Auth");
  // Decoded to plain text here; they are scrambled again only when a test sends them or accept
  // writes them.
  const core::Credentials http = core::DecodeCredentials(
      settings.GetString(core::kAuthenticateSection, core::kStoredUserKey),
      settings.GetString(core::kAuthenticateSection, core::kStoredPasswordKey));
  http_user_ = http.user;
  http_password_ = http.password;

  // Before any test the method is unknown and the account is given by its name; what the
  // user typed last time stays, so that an account stored without a test survives opening.
  if (!account::KnownMethod(method_)) id_ = std::string(account::kNoId);

  url_->setText(ToQt(stored_url_));
  typed_name_->setEditText(ToQt(user));
  password_->setText(ToQt(settings.GetString(kSection, "PassWord")));
  // A one-entry users_ list lets RefreshUserList reselect the stored account without a test, using
  // the stored group and an empty last field.
  if (account::UsesUserList(method_) && id_ != account::kNoId) {
    users_ = {{user, id_, stored_group_, ""}};
  }
  // The box is checked when either HTTP credential is non-empty, and its Edit button follows the
  // box.
  http_auth_->setChecked(!http_user_.empty() || !http_password_.empty());
  http_auth_edit_->setEnabled(http_auth_->isChecked());
  certificate_box_->setChecked(!certificate_.empty());
  certificate_edit_->setEnabled(certificate_box_->isChecked());
  FillGroups();
  RefreshUserList();
}

void AccountDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Only the first show may start the automatic test, and only when a URL was stored; it fires
  // after account::kAutoTestDelayMs.
  if (shown_once_) return;
  shown_once_ = true;
  if (!stored_url_.empty()) auto_test_.start();
}

int AccountDialog::Warn(std::string_view text, unsigned style) {
  // Returns the id of the button the host reports, compared against core::id::kYes by the callers.
  return services_.host.ShowMessageBox(text, core::kApplicationTitle, style);
}

void AccountDialog::OnHttpAuthClicked(bool checked) {
  if (!checked) {
    // Clears both credentials and marks them changed, so accept writes empty values.
    SetHttpCredentials("", "");
    return;
  }
  // With a certificate set, the user must confirm dropping it; otherwise the box is reset
  // unchecked and nothing else changes.
  if (certificate_box_->isChecked()) {
    if (Warn(account::kOnlyHttpAuthQuestion, core::mb::kYesNo | core::mb::kIconExclamation) !=
        core::id::kYes) {
      http_auth_->setChecked(false);
      return;
    }
    certificate_.clear();
    certificate_chosen_ = false;
    certificate_box_->setChecked(false);
    certificate_edit_->setEnabled(false);
  }
  EditHttpCredentials();
}

void AccountDialog::EditHttpCredentials() {
  // The dialog starts from the current plain credentials.
  AuthSettingsDialog dialog(services_.host, http_user_, http_password_, this);
  if (dialog.exec() == QDialog::Accepted) {
    SetHttpCredentials(dialog.user(), dialog.password());
  } else {
    // The box shows what is in force: a cancelled first entry leaves it unchecked.
    http_auth_->setChecked(!http_user_.empty() || !http_password_.empty());
    http_auth_edit_->setEnabled(http_auth_->isChecked());
  }
}

void AccountDialog::SetHttpCredentials(std::string user, std::string password) {
  http_user_ = std::move(user);
  http_password_ = std::move(password);
  // Tells accept to write the credentials back; because the box tracks non-emptiness, setting both
  // empty also unchecks it.
  http_changed_ = true;
  http_auth_->setChecked(!http_user_.empty() || !http_password_.empty());
  http_auth_edit_->setEnabled(http_auth_->isChecked());
}

void AccountDialog::OnCertificateClicked(bool checked) {
  if (!checked) {
    certificate_.clear();
    certificate_chosen_ = false;
    certificate_edit_->setEnabled(false);
    return;
  }
  // Mirrors OnHttpAuthClicked: existing HTTP credentials are dropped only after the user confirms.
  if (http_auth_->isChecked()) {
    if (Warn(account::kOnlyCertificateQuestion, core::mb::kYesNo | core::mb::kIconExclamation) !=
        core::id::kYes) {
      certificate_box_->setChecked(false);
      return;
    }
    // Clearing through SetHttpCredentials also unchecks the HTTP box and marks the change for
    // accept.
    SetHttpCredentials("", "");
  }
  SelectCertificate();
}

void AccountDialog::SelectCertificate() {
  // A cancelled or failed choice keeps the previous certificate, so cancelling a first choice
  // leaves the box unchecked.
  if (std::optional<std::string> subject = choose_certificate_()) {
    certificate_ = *subject;
    // Tells EntryProblem the certificate was picked in this dialog rather than merely loaded from
    // settings.
    certificate_chosen_ = true;
  }
  certificate_box_->setChecked(!certificate_.empty());
  certificate_edit_->setEnabled(certificate_box_->isChecked());
}

std::optional<std::string> AccountDialog::ChooseWithLibrary() {
  // The library is loaded for this call only; a missing library, a missing HTTP_CryptUIDlgSelect
  // or a return other than 1 yields no choice.
  void* library = dlopen(services_.transport_library.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return std::nullopt;
  auto select =
      reinterpret_cast<HTTP_CryptUIDlgSelect_Function>(dlsym(library, "HTTP_CryptUIDlgSelect"));
  std::string subject;
  MeldnetText text{&subject, &AppendText, &AssignText};
  const bool chosen = select != nullptr && select(&text) == 1;
  // The subject has already been assigned into the std::string, so it outlives the unload.
  dlclose(library);
  if (!chosen) return std::nullopt;
  // The library's bytes are CP932 and are converted to UTF-8, the form certificate_ holds.
  return platform::Cp932ToUtf8(subject);
}

void AccountDialog::FillGroups() {
  groups_box_->clear();
  // Index 0 is always account::kNoGroup, so server groups start at 1.
  groups_box_->addItem(ToQt(account::kNoGroup));
  for (const groupware::COfficeUser& group : groups_) groups_box_->addItem(ToQt(group.name));
  if (account::FiltersByGroup(method_)) {
    const int stored = groups_box_->findText(ToQt(stored_group_), Qt::MatchExactly);
    // A stored group that is missing or empty gives -1 or 0 from findText, and both fall back to
    // index 0.
    groups_box_->setCurrentIndex(stored > 0 ? stored : 0);
  }
}

void AccountDialog::RefreshUserList() {
  const bool list = account::UsesUserList(method_);
  user_list_->setVisible(list);
  user_list_->setEnabled(list);
  typed_name_->setVisible(!list);
  typed_name_->setEnabled(!list);
  // Groups are usable only with a user list and a method other than "0".
  const bool groups = list && method_ != "0";
  group_label_->setEnabled(groups);
  groups_box_->setEnabled(groups);
  if (!list) return;

  user_list_->clear();
  // Index 0 is account::kYourName with empty data; choices are offset by one, so choice 2 becomes
  // index 3.
  user_list_->addItem(ToQt(account::kYourName), QString());
  std::optional<std::string> group;
  if (groups_box_->currentIndex() >= 1) group = FromQt(groups_box_->currentText());
  const std::vector<account::UserChoice> choices = account::UserChoices(users_, method_, group);
  for (const account::UserChoice& choice : choices) {
    user_list_->addItem(ToQt(choice.name), ToQt(choice.id));
  }
  const std::optional<size_t> chosen = account::ChoiceOfId(choices, id_);
  // An id that is not among the choices selects index 0.
  user_list_->setCurrentIndex(chosen ? static_cast<int>(*chosen) + 1 : 0);
}

bool AccountDialog::AccountChosen() const {
  // True only for a real user entry: neither index 0 nor an entry with an empty id counts.
  return user_list_->currentIndex() >= 1 && !user_list_->currentData().toString().isEmpty();
}

std::string AccountDialog::AccountName() const {
  // With a list method and no chosen user the name is empty; otherwise the typed name is used.
  if (account::UsesUserList(method_))
    return AccountChosen() ? FromQt(user_list_->currentText()) : "";
  return FromQt(typed_name_->currentText());
}

std::string AccountDialog::AccountId() const {
  if (account::UsesUserList(method_) && AccountChosen()) {
    return FromQt(user_list_->currentData().toString());
  }
  return std::string(account::kNoId);
}

std::optional<std::string_view> AccountDialog::EntryProblem() const {
  account::OkInput input;
  // Compared with the URL read at Load, not with the last tested one.
  input.url_changed = FromQt(url_->text()) != stored_url_;
  input.certificate_stored = !certificate_.empty();
  input.certificate_chosen_again = certificate_chosen_;
  input.method = method_;
  input.user_chosen = AccountChosen();
  return account::EntryProblem(input);
}

void AccountDialog::SetTestControlsEnabled(bool enabled) {
  for (QWidget* control : std::initializer_list<QWidget*>{
           url_, http_auth_, certificate_box_, groups_box_, password_, test_, ok_, cancel_}) {
    control->setEnabled(enabled);
  }
  if (!enabled) {
    http_auth_edit_->setEnabled(false);
    certificate_edit_->setEnabled(false);
    typed_name_->setEnabled(false);
    user_list_->setEnabled(false);
    return;
  }
  http_auth_edit_->setEnabled(http_auth_->isChecked());
  certificate_edit_->setEnabled(certificate_box_->isChecked());
  RefreshUserList();
}

const groupware::UsersFacilities* AccountDialog::test_lists() const {
  // Null until the first test; afterwards it points to the lists of the latest session, which
  // lives until the next test or the dialog's end.
  return session_ ? &session_->lists : nullptr;
}

void AccountDialog::RunConnectionTest() {
  // The test runs synchronously while the popup's waiting keeps the UI live, so this flag blocks
  // re-entry from Test, the timer and accept.
  if (test_running_) return;
  auto_test_.stop();
  if (std::optional<std::string_view> problem = EntryProblem()) {
    Warn(*problem, core::mb::kOk | core::mb::kIconExclamation);
    return;
  }
  test_running_ = true;
  SetTestControlsEnabled(false);

  // Credentials reach the sender in stored form, marked and scrambled, or empty when the box is
  // unchecked.
  const std::string http_user =
      http_auth_->isChecked() ? StoredCredential(core::kUserMarker, http_user_) : "";
  const std::string http_password =
      http_auth_->isChecked() ? StoredCredential(core::kPasswordMarker, http_password_) : "";
  // Replacing session_ destroys the previous test's sender, client and lists.
  session_ = std::make_unique<TestSession>(services_, FromQt(url_->text()), AccountName(),
                                           FromQt(password_->text()), AccountId());
  TestSession& session = *session_;
  // The proxy mode comes from the program settings each time, not from this dialog.
  session.sender.set_proxy_mode(services_.settings.GetString("Option", "Http.Connect"));
  session.sender.set_client_certificate_subject(certificate_);
  session.sender.set_stored_credentials(http_user, http_password);
  // Kept so EndTest can tell whether the sender's own dialog stored new credentials.
  session.sent_http_user = http_user;
  session.sent_http_password = http_password;

  auto* popup = new ProgressPopup(this, wait_);
  popup->Open(ToQt(account::kAccessing), account::kPopupSettleMs);

  // The version comes first, and a non-zero outcome ends the test before any method or list is
  // read.
  int outcome = session.lists.LoadVersionInfo();
  if (outcome != 0) {
    ShowCollectedMessages();
    Warn(account::kAccessFailed, core::mb::kOk | core::mb::kIconExclamation);
    // Only a refused account is dropped; offline, the typed values stay for the next try.
    if (account::AuthenticationRefused(outcome)) {
      password_->clear();
      typed_name_->setEditText("");
      id_ = std::string(account::kNoId);
    }
    EndTest(popup);
    return;
  }
  const groupware::VersionInfo& version = session.lists.version();
  popup->ShowText(ToQt(account::AccessText(version)), account::kAccessTextMs);

  // The server's login method may replace the stored one. When the change clears the account, the
  // id and password are dropped and accept also empties "User2".
  const account::MethodChange change = account::AdoptMethod(method_, version.loginMethod);
  method_ = change.method;
  if (change.clear_account) {
    id_ = std::string(account::kNoId);
    clear_second_user_ = true;
    password_->clear();
  }

  // Groups are read before users only for methods that filter by group; a failure in either step
  // stops the test.
  if (account::FiltersByGroup(method_)) {
    outcome = session.lists.LoadGroups();
    if (outcome == 0) outcome = session.lists.LoadUsers();
  } else {
    outcome = session.lists.LoadUsers();
  }
  if (outcome != 0) {
    // Unlike the version step, no access warning is shown here; only the messages the client
    // collected appear, through EndTest.
    if (account::AuthenticationRefused(outcome)) {
      password_->clear();
      typed_name_->setEditText("");
      id_ = std::string(account::kNoId);
      method_ = std::string(1, '2');  // the login name is typed from now on
    }
    EndTest(popup);
    return;
  }
  // The dialog's copies are replaced, then FillGroups runs before RefreshUserList so the user list
  // is filtered by the reselected group.
  users_ = session.lists.users();
  groups_ = session.lists.groups();
  FillGroups();
  RefreshUserList();

  if (account::KnownMethod(method_)) {
    popup->ShowText(ToQt(account::kUsersRead), account::kUsersReadMs);
  }
  std::string facilities;
  session.client.CallApi(groupware::method::kGetFacilities, session.account, session.password,
                         session.id, &facilities, true);
  EndTest(popup);
}

void AccountDialog::EndTest(ProgressPopup* popup) {
  // Credentials that the transport's dialog stored during the test are in force now; OK
  // leaves them as stored unless the user edits them here.
  TestSession& session = *session_;
  if (session.sender.stored_user() != session.sent_http_user ||
      session.sender.stored_password() != session.sent_http_password) {
    const core::Credentials http =
        core::DecodeCredentials(session.sender.stored_user(), session.sender.stored_password());
    http_user_ = http.user;
    http_password_ = http.password;
    http_changed_ = false;
    // The Edit button catches up when SetTestControlsEnabled(true) runs below.
    http_auth_->setChecked(!http_user_.empty() || !http_password_.empty());
  }
  popup->Close();
  popup->deleteLater();
  // Messages collected after the last step are shown before the controls come back.
  ShowCollectedMessages();
  SetTestControlsEnabled(true);
  // Cleared last, so Test and OK stay blocked until the controls are restored.
  test_running_ = false;
}

void AccountDialog::ShowCollectedMessages() {
  // The test is the user's own question: what the client collected in quiet mode
  // ("Error.overlook") is shown, or it would end unseen with the test's client.
  groupware::CJsSubClass2& client = session_->client;
  // Nothing is shown when nothing was collected; the caption falls back to the application title
  // when the client set none.
  if (client.collected_messages().empty()) return;
  const std::string caption = client.collected_caption().empty()
                                  ? std::string(core::kApplicationTitle)
                                  : client.collected_caption();
  services_.host.ShowMessageBox(client.collected_messages(), caption, client.collected_style());
  // Cleared so that EndTest after a failed version step does not show the same messages a second
  // time.
  client.ClearCollected();
}

void AccountDialog::accept() {
  // Blocked during a test. Nothing is written unless EntryProblem finds no problem and Scramble
  // accepts the password; a password it cannot scramble is reported as too long.
  if (test_running_) return;
  if (std::optional<std::string_view> problem = EntryProblem()) {
    Warn(*problem, core::mb::kOk | core::mb::kIconExclamation);
    return;
  }
  const std::string password = FromQt(password_->text());
  if (!core::Scramble(password)) {
    Warn(account::kPasswordTooLong, core::mb::kOk | core::mb::kIconExclamation);
    return;
  }
  const core::SettingsStore& settings = services_.settings;
  settings.PutString(kSection, "URL", FromQt(url_->text()));
  settings.PutString(kSection, "User", AccountName());
  settings.PutString(kSection, "ID", AccountId());
  // Set only when a test's login method change cleared the account.
  if (clear_second_user_) settings.PutString(kSection, "User2", "");
  settings.PutString(kSection, "PassWord", password);
  settings.PutString(kSection, "LoginMethod", method_);
  // Index 0, the no-group entry, stores an empty group.
  const std::string group =
      groups_box_->currentIndex() >= 1 ? FromQt(groups_box_->currentText()) : std::string();
  settings.PutString(kSection, "Group", group);
  settings.PutString(kSection, "Client.Auth", certificate_);
  // Written only if the credentials were edited here; each is marked and scrambled, and both are
  // written empty when neither is set.
  if (http_changed_) {
    const bool any = !http_user_.empty() || !http_password_.empty();
    settings.PutString(core::kAuthenticateSection, core::kStoredUserKey,
                       any ? StoredCredential(core::kUserMarker, http_user_) : "");
    settings.PutString(core::kAuthenticateSection, core::kStoredPasswordKey,
                       any ? StoredCredential(core::kPasswordMarker, http_password_) : "");
  }
  QDialog::accept();
}

}  // namespace ui
