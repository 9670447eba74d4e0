// The account dialog against the groupware simulator on the offscreen platform: the connection
// test for each login method, the clock difference, what OK stores and Cancel does not, the
// exclusive authentication boxes, bad addresses and answers; and the views of the credentials
// and authentication settings dialogs, and the progress popup.
#include "ui/account_dialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QtTest>
#include <deque>
#include <filesystem>
#include <memory>

#include "artefact.h"
#include "core/log.h"
#include "core/scramble.h"
#include "core/settings_store.h"
#include "mock/local_time.h"
#include "mock/recording_shell.h"
#include "mock/scripted_host.h"
#include "mock/temp_folder.h"
#include "platform/clock.h"
#include "transport/meldo_keys.h"
#include "transport/test_peers.h"
#include "ui/account_logic.h"
#include "ui/auth_settings_dialog.h"
#include "ui/credentials_dialog_view.h"
#include "ui/progress_popup.h"
#include "ui/qt_text.h"

using testing_support::GroupwareSim;
using testing_support::TempFolder;
using ui::ToQt;

namespace {

// A fixed local moment that every bench clock and every simulator shares. StartSim passes it to
// the simulator as its fixed time, so a connection test sees no clock difference unless a test
// moves the simulator's time away from it.
platform::TimePoint Now() { return testing_support::LocalTime(2026, 12, 12, 10); }
// The same moment in epoch seconds, the form the simulator's fixed time takes.
// clockDifferenceIsShownUpperCased adds a signed offset to it.
std::int64_t NowSeconds() { return platform::ToEpochSeconds(Now()); }

// A host whose message boxes are answered from a queue (OK when it is empty) and recorded.
class DialogHost : public testing_support::ScriptedHost {
 public:
  // Ignores the caption and the flags and records only the text. Each box takes one queued answer,
  // so a test queues answers in the order its boxes will appear. For example, credentialsView
  // queues kNo and then kYes for two clicks of its clear button.
  int ShowMessageBox(std::string_view text, std::string_view, unsigned) override {
    boxes << ToQt(text);
    if (answers.empty()) return core::id::kOk;
    const int answer = answers.front();
    answers.pop_front();
    return answer;
  }
  // Every box text in the order shown. Tests compare the whole list or one index, and they clear
  // it between steps so that only the next action's boxes count.
  QStringList boxes;
  std::deque<int> answers;
};

// Runs `act` on the next modal dialog of that object name once it is open.
void OnModal(const QString& name, std::function<void(QWidget*)> act) {
  // A modal dialog's own event loop blocks the call that opened it, so the action has to run from
  // inside that loop. A zero-interval timer fires on each pass until the wanted dialog is active,
  // which means OnModal must be armed before the click that opens the dialog.
  auto* timer = new QTimer;
  timer->setInterval(0);
  QObject::connect(timer, &QTimer::timeout, [timer, name, act] {
    QWidget* modal = QApplication::activeModalWidget();
    // Other modals, or none yet, leave the timer running for the next pass.
    if (modal == nullptr || modal->objectName() != name) return;
    // The timer stops before `act` runs. Otherwise the clicks in `act` could start further passes
    // on the same dialog before it closes.
    timer->stop();
    timer->deleteLater();
    act(modal);
  });
  timer->start();
}

template <typename T>
T* Control(QWidget& dialog, const char* id) {
  // findChild searches all descendants by object name. qFatal ends the run at once and names the
  // control, instead of leaving a null pointer to be used later.
  T* control = dialog.findChild<T*>(id);
  if (control == nullptr) qFatal("no control %s", id);
  return control;
}

// Collects the item texts in order, so a test can compare a whole list, placeholder included, in
// one QCOMPARE.
QStringList Items(QComboBox* box) {
  QStringList items;
  for (int i = 0; i < box->count(); ++i) items << box->itemText(i);
  return items;
}

// A settings folder, the program's log and host, and dialogs on them.
struct Bench {
  // Members are initialised in declaration order, and the order matters: settings needs temp's
  // path, and log needs clock, the settings' log folder and shell.
  TempFolder temp;
  core::SettingsStore settings{temp.path()};
  platform::FixedClock clock{Now(), 1000};
  testing_support::RecordingShell shell;
  core::Log log{clock, settings.LogFolder(), shell};
  DialogHost host;
  // The texts the popup showed at each wait, with the wait.
  QList<QPair<QString, int>> waits;

  void Set(const char* key, const std::string& value) { settings.PutString("Office7", key, value); }
  std::string Get(const char* key) const { return settings.GetString("Office7", key, "<none>"); }
  // The raw ini text. Tests snapshot it before an action and compare afterwards to prove nothing
  // was written, and they search it for the plain password.
  std::string File() const { return testing_support::ReadFile(settings.IniPath()); }
  // True if either list file exists in the settings folder. The tests assert that the dialog
  // leaves neither behind, before OK or after it.
  bool CacheFileExists() const {
    return std::filesystem::exists(settings.SettingsFolder() + "User.List") ||
           std::filesystem::exists(settings.SettingsFolder() + "Facilities.List");
  }

  // Each call builds a fresh dialog on the same host, clock, settings and log, so later dialogs
  // read what earlier OKs stored.
  std::unique_ptr<ui::AccountDialog> Dialog() {
    auto dialog = std::make_unique<ui::AccountDialog>(
        ui::AccountServices{host, clock, settings, log, "/nonexistent/libmeldnet2.so"});
    ui::AccountDialog* raw = dialog.get();
    // Replaces real waiting. Each wait records the text of the dialog's popup (found by its object
    // name, with an empty text if none is open) together with the milliseconds asked for. It then
    // processes events, so timers and OnModal pollers still run during a connection test.
    dialog->set_wait([this, raw](int ms) {
      auto* popup = raw->findChild<ui::ProgressPopup*>("CMeldoInfo");
      waits.append({popup != nullptr ? popup->text() : QString(), ms});
      QCoreApplication::processEvents();
    });
    return dialog;
  }
};

// The names of the simulator's users, in its order, and of those in `group`.
QStringList SimUsers(const GroupwareSim& sim, const QString& group = {}) {
  // Asks the simulator's admin interface for its whole state. The group's id is looked up by name;
  // if several groups share the name, the last one wins.
  nlohmann::json state = sim.Admin("GET", "/_sim/state");
  std::string group_id;
  for (const auto& g : state["groups"]) {
    if (ToQt(g["name"].get<std::string>()) == group) group_id = g["id"].get<std::string>();
  }
  QStringList names;
  for (const auto& user : state["users"]) {
    // An empty `group` skips this filter, so every user is listed. Otherwise only users whose
    // group id matches are kept; an unknown group name leaves group_id empty, and the list keeps
    // only users whose group field is empty too.
    if (!group.isEmpty() && user["group"].get<std::string>() != group_id) continue;
    names << ToQt(user["name"].get<std::string>());
  }
  return names;
}

std::unique_ptr<GroupwareSim> StartSim(const std::string& login_method = "2") {
  return std::make_unique<GroupwareSim>(
      std::vector<std::string>{"--seed-number", "3", "--today", "2026-12-12", "--schedules", "0",
                               "--todos", "0", "--addresses", "0"},
      std::vector<std::string>{"--fixed-time", std::to_string(NowSeconds()), "--login-method",
                               login_method});
}

// The text that opens the popup's second step after a successful access. Tests append the clock
// part and the next step's text to it.
const QString kAccessed = "サイボウズ OFFICE 7.1.1.3 にアクセスしました。";

}  // namespace

class AccountDialogTest : public QObject {
  Q_OBJECT

 private slots:
  void connectionTestFillsTheListsOfEachLoginMethodAndOkStores_data();
  void connectionTestFillsTheListsOfEachLoginMethodAndOkStores();
  void clockDifferenceIsShownUpperCased();
  void cancelWritesNothing();
  void failedTestsKeepTheTypedValuesUnlessTheAccountWasRefused_data();
  void failedTestsKeepTheTypedValuesUnlessTheAccountWasRefused();
  void quietModeStillShowsTheTestsMessages();
  void changedLoginMethodClearsTheAccountOfTheOldOne();
  void okChecksTheEntries();
  void authenticationBoxesExcludeEachOther();
  void credentialsStoredDuringTheTestSurviveOk();
  void loginMethodsAdoptedByATest();
  void credentialsView();
  void progressPopupFades();
  void screenshot();
};

void AccountDialogTest::connectionTestFillsTheListsOfEachLoginMethodAndOkStores_data() {
  // One row for each login method the simulator can report.
  QTest::addColumn<QString>("method");
  QTest::newRow("0") << "0";
  QTest::newRow("1") << "1";
  QTest::newRow("2") << "2";
}

void AccountDialogTest::connectionTestFillsTheListsOfEachLoginMethodAndOkStores() {
  // Each row starts its own simulator with that method, so the dialog has to adopt whatever the
  // server reports.
  QFETCH(QString, method);
  auto sim = StartSim(method.toStdString());
  Bench bench;
  bench.Set("URL", sim->Url());
  bench.Set("User", "yamada");
  bench.Set("PassWord", "secret");
  auto dialog = bench.Dialog();
  dialog->show();
  // A stored URL starts the test a second after opening, without a click.
  QVERIFY(dialog->auto_test_timer().isActive());
  // 1000 ms is the one second after opening.
  QCOMPARE(dialog->auto_test_timer().interval(), 1000);
  QVERIFY(dialog->auto_test_timer().isSingleShot());
  // Its timeout runs the test (brought forward, so nothing waits for the second).
  dialog->auto_test_timer().setInterval(0);
  // Restarting the single-shot timer at zero lets its timeout fire on the next event-loop pass,
  // inside the QTRY below.
  dialog->auto_test_timer().start();
  // QTRY_VERIFY keeps processing events until the test has finished and recorded at least its
  // three waits, or until QTRY's default timeout.
  QTRY_VERIFY(bench.waits.size() >= 3 && !dialog->test_running());
  // A successful test shows no message box; any boxes that do appear are joined into the failure
  // text.
  QVERIFY2(bench.host.boxes.isEmpty(), qPrintable(bench.host.boxes.join("|")));
  // The dialog adopted the server's method because nothing was stored before.
  QCOMPARE(QString::fromStdString(dialog->login_method()), method);

  // The three popup steps in order: accessing for 250 ms, access confirmed while user information
  // is checked for 500 ms, then user information received for 2000 ms.
  QCOMPARE(bench.waits.value(0), qMakePair(QString("アクセス中・・・"), 250));
  QCOMPARE(bench.waits.value(1),
           qMakePair(kAccessed + "<BR>ユーザー情報を確認しています・・・", 500));
  QCOMPARE(bench.waits.value(2), qMakePair(QString("ユーザー情報を取得しました。"), 2000));

  auto* users = Control<QComboBox>(*dialog, "1014");
  auto* typed = Control<QComboBox>(*dialog, "1005");
  auto* groups = Control<QComboBox>(*dialog, "1004");
  // Methods "0" and "1" replace the typed login box with a user list. The group box and its label
  // are enabled only for "1".
  const bool list = method != "2";
  QCOMPARE(users->isVisibleTo(dialog.get()), list);
  QCOMPARE(typed->isVisibleTo(dialog.get()), !list);
  QCOMPARE(groups->isEnabled(), method == "1");
  QCOMPARE(Control<QLabel>(*dialog, "1010")->isEnabled(), method == "1");
  if (list) {
    // The first item is a placeholder, followed by the simulator's users in its own order.
    QCOMPARE(Items(users), QStringList{"（あなたのお名前）"} + SimUsers(*sim));
    QCOMPARE(users->currentIndex(), 0);  // the account was given by name so far
  }
  if (method == "1") {
    QCOMPARE(Items(groups), (QStringList{"（選択なし）", "営業部", "開発部"}));
    // setCurrentIndex does not emit activated, because Qt emits that signal only on user
    // interaction. The test emits it itself so the dialog's handler runs. Index 2 is the third
    // group item, and the list narrows to that group's users. Index 1 then selects the group that
    // OK stores.
    groups->setCurrentIndex(2);
    emit groups->activated(2);
    QCOMPARE(Items(users), QStringList{"（あなたのお名前）"} + SimUsers(*sim, "開発部"));
    groups->setCurrentIndex(1);
    emit groups->activated(1);
  }
  if (list) {
    // A result above 0 means the user was found and is not the placeholder at index 0.
    const int yamada = users->findText("山田 太郎");
    QVERIFY(yamada > 0);
    users->setCurrentIndex(yamada);
    emit users->activated(yamada);
  }
  // The test has fetched users, but no list file is written until OK, nor after it.
  QVERIFY(!bench.CacheFileExists());

  // Button "1" is OK; its click must end in Accepted.
  Control<QPushButton>(*dialog, "1")->click();
  QCOMPARE(dialog->result(), int(QDialog::Accepted));
  QCOMPARE(bench.Get("URL"), sim->Url());
  QCOMPARE(bench.Get("User"), list ? std::string("山田 太郎") : std::string("yamada"));
  // A list method stores the chosen user's id ("1" for this user) and that user's display name.
  // The typed method keeps the login name as typed and stores "****" for the id.
  QCOMPARE(bench.Get("ID"), list ? std::string("1") : std::string("****"));
  QCOMPARE(bench.Get("PassWord"), std::string("secret"));
  // The scrambled password reads back as "secret", but the plain text never appears in the file.
  QVERIFY(bench.File().find("secret") == std::string::npos);  // stored scrambled
  QCOMPARE(bench.Get("LoginMethod"), method.toStdString());
  // The group is stored only for method "1", and it is the one selected last (index 1).
  QCOMPARE(bench.Get("Group"), method == "1" ? std::string("営業部") : std::string());
  QVERIFY(!bench.CacheFileExists());

  // Opened again, the stored user is selected by its id.
  if (list) {
    // This dialog is never shown. The stored id alone selects the user when the dialog is built.
    auto again = bench.Dialog();
    QCOMPARE(Control<QComboBox>(*again, "1014")->currentText(), QString("山田 太郎"));
  }
}

void AccountDialogTest::clockDifferenceIsShownUpperCased() {
  auto sim = StartSim();
  Bench bench;
  bench.Set("URL", sim->Url());
  bench.Set("User", "yamada");
  bench.Set("PassWord", "secret");
  // server_minus_pc is the simulator's time minus the PC's. +30 gives the text for a slow PC
  // clock, −30 the text for a fast one, and 0 adds no clock part at all.
  const struct {
    int server_minus_pc;
    QString clock;
  } cases[] = {
      {30, "<BR>PC時計遅れ 30 秒 "},
      {-30, "<BR>PC時計進み 30 秒 "},
      {0, ""},
  };
  for (const auto& c : cases) {
    // Moves the running simulator's fixed time through its admin config. The bench clock stays at
    // Now(), so the difference is exactly the offset.
    sim->Admin("POST", "/_sim/config", {{"fixed_time", NowSeconds() + c.server_minus_pc}});
    auto dialog = bench.Dialog();
    // Cleared after the dialog is built, so index 1 is always this run's second wait.
    bench.waits.clear();
    // RunConnectionTest returns only when the test is over, which lets the waits be read straight
    // away.
    dialog->RunConnectionTest();
    QCOMPARE(bench.waits.value(1).first,
             kAccessed + c.clock + "<BR>ユーザー情報を確認しています・・・");
  }
}

void AccountDialogTest::cancelWritesNothing() {
  auto sim = StartSim("0");
  Bench bench;
  // The stored URL points at port 1 on loopback. Only the typed field (1001) reaches the
  // simulator, so the test must use the edited value rather than the stored one.
  bench.Set("URL", "http://127.0.0.1:1/other/");
  bench.Set("User", "yamada");
  bench.Set("PassWord", "secret");
  // Stored HTTP credentials start the 1050 box checked, so the click further down switches them
  // off.
  bench.settings.PutString("Authenticate", "1", core::Scramble("Rr1=web").value());
  // The snapshot follows every Set. After Cancel the file must be byte-identical: neither the
  // test, nor the user pick, nor the new password, nor the unchecked credentials may write
  // anything.
  const std::string before = bench.File();
  auto dialog = bench.Dialog();
  Control<QLineEdit>(*dialog, "1001")->setText(ToQt(sim->Url()));
  dialog->RunConnectionTest();
  QCOMPARE(dialog->login_method(), std::string("0"));
  Control<QComboBox>(*dialog, "1014")->setCurrentIndex(1);
  Control<QLineEdit>(*dialog, "1003")->setText("changed");
  Control<QCheckBox>(*dialog, "1050")->click();  // switches the HTTP credentials off
  // Button "2" is Cancel.
  Control<QPushButton>(*dialog, "2")->click();
  QCOMPARE(dialog->result(), int(QDialog::Rejected));
  QCOMPARE(bench.File(), before);
  QVERIFY(!bench.CacheFileExists());
}

void AccountDialogTest::failedTestsKeepTheTypedValuesUnlessTheAccountWasRefused_data() {
  // Four failures. Only the wrong password reaches a server that refuses the account; the other
  // three never get an answer from a groupware server.
  QTest::addColumn<QString>("server");
  QTest::addColumn<QString>("password");
  QTest::addColumn<bool>("refused");
  QTest::newRow("url that cannot be split") << "not a url"
                                            << "secret" << false;
  QTest::newRow("no server") << "closed port"
                             << "secret" << false;
  QTest::newRow("a web page answers") << "web page"
                                      << "secret" << false;
  QTest::newRow("wrong password") << "simulator"
                                  << "wrong" << true;
}

void AccountDialogTest::failedTestsKeepTheTypedValuesUnlessTheAccountWasRefused() {
  QFETCH(QString, server);
  QFETCH(QString, password);
  QFETCH(bool, refused);
  std::unique_ptr<GroupwareSim> sim;
  std::unique_ptr<testing_support::HttpPeer> peer;
  // The default is kept for the first row, whose address cannot be split into parts.
  std::string url = "not a url";
  if (server == "closed port") {
    // Nothing listens on an unused port, so the connection fails.
    url = "http://127.0.0.1:" + std::to_string(testing_support::UnusedPort()) + "/";
  } else if (server == "web page") {
    // A plain HTML page is queued four times so that repeated requests all receive it. It must not
    // be taken for a server.
    peer = std::make_unique<testing_support::HttpPeer>();
    nlohmann::json page = {
        {"status", 200},
        {"headers", nlohmann::json::array({nlohmann::json::array({"Content-Type", "text/html"})})},
        {"body", "<html><body><p>Welcome</p></body></html>"}};
    peer->Script(nlohmann::json::array({page, page, page, page}));
    url = peer->Url("/index.html");
  } else if (server == "simulator") {
    sim = StartSim("0");
    url = sim->Url();
  }
  Bench bench;
  bench.Set("URL", url);
  bench.Set("User", "yamada");
  bench.Set("PassWord", password.toStdString());
  // Taken after the stored values and before the dialog exists. A failed test writes nothing.
  const std::string before = bench.File();
  auto dialog = bench.Dialog();
  dialog->RunConnectionTest();
  QVERIFY(!dialog->test_running());
  // Every row ends with the box saying the server could not be reached.
  QVERIFY2(bench.host.boxes.contains("サイボウズ Office にアクセスできませんでした。"),
           qPrintable(bench.host.boxes.join("|")));
  // Nothing of a page at a wrong address reads as a server.
  for (const auto& wait : bench.waits) QVERIFY(!wait.first.contains("にアクセスしました"));
  // After a failure the method reads "****", whatever the server was.
  QCOMPARE(dialog->login_method(), std::string("****"));
  auto* typed = Control<QComboBox>(*dialog, "1005");
  auto* typed_password = Control<QLineEdit>(*dialog, "1003");
  // A refused account empties the typed login and password. The other failures keep what the user
  // entered, so it can be corrected and tried again.
  QCOMPARE(typed->currentText(), refused ? QString() : QString("yamada"));
  QCOMPARE(typed_password->text(), refused ? QString() : password);
  // The login box and OK stay usable after a failure.
  QVERIFY(typed->isEnabled());
  QVERIFY(Control<QPushButton>(*dialog, "1")->isEnabled());
  QCOMPARE(bench.File(), before);
}

void AccountDialogTest::quietModeStillShowsTheTestsMessages() {
  // A refused password: the client's own messages are the same whether or not
  // "Error.overlook" tells runs to collect them.
  auto sim = StartSim("0");
  // shown[0] holds the boxes from the normal run and shown[1] those from the quiet run. Each run
  // has its own Bench and settings folder but talks to the same simulator.
  QStringList shown[2];
  for (int quiet = 0; quiet < 2; ++quiet) {
    Bench bench;
    bench.settings.PutString("Option", "Error.overlook", quiet ? "Yes" : "No");
    bench.Set("URL", sim->Url());
    bench.Set("User", "yamada");
    bench.Set("PassWord", "wrong");
    auto dialog = bench.Dialog();
    dialog->RunConnectionTest();
    shown[quiet] = bench.host.boxes;
  }
  // More than one box: the client's message and the dialog's own.
  QVERIFY(shown[0].size() > 1);  // the client's message and the dialog's own
  // Carriage returns are stripped from the quiet run's texts before comparing, so only line
  // endings may differ.
  QCOMPARE(shown[1].join("|").remove('\r'), shown[0].join("|"));
}

void AccountDialogTest::changedLoginMethodClearsTheAccountOfTheOldOne() {
  // The server reports "2" while the settings store method "0" with a chosen user. The test
  // therefore changes the method and clears the old account.
  auto sim = StartSim("2");
  Bench bench;
  bench.Set("URL", sim->Url());
  bench.Set("User", "山田 太郎");
  bench.Set("ID", "1");
  bench.Set("User2", "second");
  bench.Set("PassWord", "secret");
  bench.Set("LoginMethod", "0");
  auto dialog = bench.Dialog();
  auto* users = Control<QComboBox>(*dialog, "1014");
  // Before any test the stored method "0" shows the user list with the stored name.
  QCOMPARE(users->currentText(), QString("山田 太郎"));  // the stored account, before a test
  dialog->RunConnectionTest();
  QCOMPARE(dialog->login_method(), std::string("2"));
  // The stored password is cleared along with the account, and the typed login box replaces the
  // list.
  QCOMPARE(Control<QLineEdit>(*dialog, "1003")->text(), QString());
  QVERIFY(Control<QComboBox>(*dialog, "1005")->isVisibleTo(dialog.get()));
  Control<QComboBox>(*dialog, "1005")->setEditText("yamada");
  Control<QLineEdit>(*dialog, "1003")->setText("secret");
  Control<QPushButton>(*dialog, "1")->click();
  // OK stores the typed method's form: id "****", the typed name, an emptied User2 and the new
  // method.
  QCOMPARE(bench.Get("ID"), std::string("****"));
  QCOMPARE(bench.Get("User"), std::string("yamada"));
  QCOMPARE(bench.Get("User2"), std::string());
  QCOMPARE(bench.Get("LoginMethod"), std::string("2"));

  // The same method again clears nothing.
  auto again = bench.Dialog();
  // The stored method now matches the server, so the test keeps the typed name and password.
  again->RunConnectionTest();
  QCOMPARE(Control<QLineEdit>(*again, "1003")->text(), QString("secret"));
  QCOMPARE(Control<QComboBox>(*again, "1005")->currentText(), QString("yamada"));
}

void AccountDialogTest::okChecksTheEntries() {
  Bench bench;
  // A first set-up, before any test: the login name is typed and OK stores it.
  {
    auto dialog = bench.Dialog();
    // With no stored method the typed login box is shown.
    QVERIFY(Control<QComboBox>(*dialog, "1005")->isVisibleTo(dialog.get()));
    Control<QLineEdit>(*dialog, "1001")->setText("http://127.0.0.1:1/gw/");
    Control<QComboBox>(*dialog, "1005")->setEditText("山田");
    // The symbols & = % in the password come back unchanged through storage.
    Control<QLineEdit>(*dialog, "1003")->setText("パス&=%");
    Control<QPushButton>(*dialog, "1")->click();
    QCOMPARE(dialog->result(), int(QDialog::Accepted));
    QVERIFY(bench.host.boxes.isEmpty());
    QCOMPARE(bench.Get("User"), std::string("山田"));
    QCOMPARE(bench.Get("ID"), std::string("****"));
    QCOMPARE(bench.Get("PassWord"), std::string("パス&=%"));
    // Before any test the method is stored as "****".
    QCOMPARE(bench.Get("LoginMethod"), std::string("****"));
  }
  // Opening with "****" keeps what was typed.
  {
    auto dialog = bench.Dialog();
    QCOMPARE(Control<QComboBox>(*dialog, "1005")->currentText(), QString("山田"));
    QCOMPARE(Control<QLineEdit>(*dialog, "1003")->text(), QString("パス&=%"));
  }
  const std::string before = bench.File();
  // Each case leaves the stored values in a state that OK must refuse with exactly one message.
  // The first row stores method "0" with id "****", so no user is chosen. The second row types
  // port 2 against the stored port 1 while keeping a stored certificate. The third row types a
  // 51-character password.
  const struct {
    const char* label;
    std::string method;
    std::string certificate;
    std::string url;
    std::string password;
    QString message;
  } cases[] = {
      {"no user chosen", "0", "", "http://127.0.0.1:1/gw/", "pw", "ログイン名を選択してください"},
      {"url changed, certificate not chosen again", "2", "CN=Taro", "http://127.0.0.1:2/gw/", "pw",
       "URL が変更されましたがクラインと証明が変更されていません。\n\n確認のため再度クライアント証"
       "明を選択してください。"},
      {"password longer than the stored form", "2", "", "http://127.0.0.1:1/gw/",
       std::string(51, 'x'), ToQt(ui::account::kPasswordTooLong)},
  };
  for (const auto& c : cases) {
    bench.Set("LoginMethod", c.method);
    bench.Set("Client.Auth", c.certificate);
    bench.Set("ID", "****");
    // Snapshot after this case's Sets. The refused OK must leave the file as it is.
    const std::string stored = bench.File();
    auto dialog = bench.Dialog();
    Control<QLineEdit>(*dialog, "1001")->setText(ToQt(c.url));
    Control<QLineEdit>(*dialog, "1003")->setText(ToQt(c.password));
    // Cleared so the comparison sees only the boxes from OK.
    bench.host.boxes.clear();
    Control<QPushButton>(*dialog, "1")->click();
    // The label names the failing case.
    QVERIFY2(dialog->result() != QDialog::Accepted, c.label);
    QCOMPARE(bench.host.boxes, QStringList{c.message});
    QCOMPARE(bench.File(), stored);
  }
  (void)before;
}

void AccountDialogTest::authenticationBoxesExcludeEachOther() {
  Bench bench;
  // A stored certificate subject starts the certificate box checked with its edit button enabled,
  // and the HTTP box unchecked.
  bench.Set("Client.Auth", "CN=Taro");
  auto dialog = bench.Dialog();
  QString chosen = "CN=Hanako";
  // Replaces the certificate selection. An empty `chosen` acts as a cancelled selection. It is
  // captured by reference, so later assignments change what the next check returns.
  dialog->set_choose_certificate([&chosen]() -> std::optional<std::string> {
    if (chosen.isEmpty()) return std::nullopt;
    return ui::FromQt(chosen);
  });
  auto* http = Control<QCheckBox>(*dialog, "1050");
  auto* http_edit = Control<QPushButton>(*dialog, "1015");
  auto* certificate = Control<QCheckBox>(*dialog, "1051");
  auto* certificate_edit = Control<QPushButton>(*dialog, "1016");
  QVERIFY(certificate->isChecked() && certificate_edit->isEnabled());
  QVERIFY(!http->isChecked() && !http_edit->isEnabled());

  // No keeps the certificate.
  bench.host.answers = {core::id::kNo};
  // Checking HTTP while a certificate is set asks whether to use HTTP authentication only. No
  // leaves everything as it was.
  http->click();
  QCOMPARE(bench.host.boxes.value(0), ToQt(ui::account::kOnlyHttpAuthQuestion));
  QVERIFY(!http->isChecked());
  QVERIFY(certificate->isChecked());
  QCOMPARE(dialog->certificate_subject(), std::string("CN=Taro"));

  // Yes drops it and opens the authentication settings.
  bench.host.answers = {core::id::kYes};
  // Armed before the click, because the settings dialog runs modally inside the click's handler.
  // It fills a name and password and presses OK.
  OnModal("CMeldoUPinput", [](QWidget* auth) {
    QCOMPARE(auth->windowTitle(), QString("認証の設定"));
    Control<QLineEdit>(*auth, "1001")->setText("web");
    Control<QLineEdit>(*auth, "1002")->setText("pw");
    Control<QPushButton>(*auth, "1")->click();
  });
  // Yes clears the certificate subject, checks HTTP and opens the settings.
  http->click();
  QVERIFY(http->isChecked() && http_edit->isEnabled());
  QVERIFY(!certificate->isChecked() && !certificate_edit->isEnabled());
  QCOMPARE(dialog->certificate_subject(), std::string());

  // The certificate in turn drops the credentials, then runs the selection.
  bench.host.boxes.clear();
  bench.host.answers = {core::id::kYes};
  // The opposite question, answered Yes, clears the credentials and then runs the selection, which
  // returns CN=Hanako.
  certificate->click();
  QCOMPARE(bench.host.boxes, QStringList{ToQt(ui::account::kOnlyCertificateQuestion)});
  QVERIFY(!http->isChecked() && !http_edit->isEnabled());
  QVERIFY(certificate->isChecked() && certificate_edit->isEnabled());
  QCOMPARE(dialog->certificate_subject(), std::string("CN=Hanako"));

  // Unchecking empties the subject; checking with no certificate chosen leaves it unchecked.
  certificate->click();
  // Unchecking disables the edit button and clears the subject.
  QVERIFY(!certificate->isChecked() && !certificate_edit->isEnabled());
  // An empty `chosen` makes the selection return nullopt, so the box stays unchecked.
  chosen.clear();
  certificate->click();
  QVERIFY(!certificate->isChecked() && !certificate_edit->isEnabled());
  chosen = "CN=Hanako";
  // Checks again with a subject chosen, so OK stores CN=Hanako.
  certificate->click();

  // OK stores the certificate and leaves both credential keys empty.
  Control<QPushButton>(*dialog, "1")->click();
  QCOMPARE(bench.Get("Client.Auth"), std::string("CN=Hanako"));
  QCOMPARE(bench.settings.GetString("Authenticate", "1"), std::string());
  QCOMPARE(bench.settings.GetString("Authenticate", "2"), std::string());

  // Through the box alone: OK stores the marked, scrambled credentials.
  auto second = bench.Dialog();
  // This dialog reads CN=Hanako from storage, so checking HTTP asks the question again. Yes opens
  // these settings.
  OnModal("CMeldoUPinput", [](QWidget* auth) {
    Control<QLineEdit>(*auth, "1001")->setText("ウェブ");
    Control<QLineEdit>(*auth, "1002")->setText("p&ss");
    Control<QPushButton>(*auth, "1")->click();
  });
  bench.host.answers = {core::id::kYes};
  Control<QCheckBox>(*second, "1050")->click();
  Control<QPushButton>(*second, "1")->click();
  // Each stored value decodes to the entry behind a fixed prefix, and the & comes back unchanged.
  // Storing the credentials also empties the certificate subject.
  QCOMPARE(core::DecodeStoredText(bench.settings.GetString("Authenticate", "1")),
           std::string("Rr1=ウェブ"));
  QCOMPARE(core::DecodeStoredText(bench.settings.GetString("Authenticate", "2")),
           std::string("Vs2=p&ss"));
  QCOMPARE(bench.Get("Client.Auth"), std::string());
}

void AccountDialogTest::credentialsStoredDuringTheTestSurviveOk() {
  // This simulator demands Basic authentication for the realm "Office" with the pair web:pw. It is
  // started without a login method or date.
  auto sim = std::make_unique<GroupwareSim>(
      std::vector<std::string>{"--seed-number", "3", "--schedules", "0", "--todos", "0",
                               "--addresses", "0"},
      std::vector<std::string>{"--fixed-time", std::to_string(NowSeconds()), "--basic-auth",
                               "web:pw", "--realm", "Office"});
  Bench bench;
  bench.Set("URL", sim->Url());
  bench.Set("User", "yamada");
  bench.Set("PassWord", "secret");
  int asked = 0;
  // Answers the credentials dialog the transport opens on the 401: it counts the call, supplies
  // web:pw, ticks Remember and presses OK.
  bench.host.AnswerNextCredentialsDialog([&asked](core::CredentialsDialog& keys) {
    ++asked;
    keys.SetUserName("web");
    keys.SetPassword("pw");
    keys.SetRemember(true);
    return core::id::kOk;
  });
  auto dialog = bench.Dialog();
  dialog->RunConnectionTest();
  // Asked exactly once. The remembered keys are reused for the rest of the test, and the access
  // succeeds.
  QCOMPARE(asked, 1);
  QVERIFY2(!bench.host.boxes.contains("サイボウズ Office にアクセスできませんでした。"),
           qPrintable(bench.host.boxes.join("|")));
  // Remembered credentials show up as a checked HTTP box. OK then keeps them in storage instead of
  // dropping them.
  QVERIFY(Control<QCheckBox>(*dialog, "1050")->isChecked());
  Control<QPushButton>(*dialog, "1")->click();
  QCOMPARE(core::DecodeStoredText(bench.settings.GetString("Authenticate", "1")),
           std::string("Rr1=web"));
  QCOMPARE(core::DecodeStoredText(bench.settings.GetString("Authenticate", "2")),
           std::string("Vs2=pw"));
}

void AccountDialogTest::loginMethodsAdoptedByATest() {
  using ui::account::AdoptMethod;
  // Each row reads: stored method, server's answer, adopted method, whether the account is
  // cleared. "****" takes the server's method without clearing. A different known method is
  // adopted and clears the account. An empty or unknown answer such as "7" keeps the stored "1".
  // With "****" stored, an unknown answer "x" leaves "****".
  const struct {
    const char* stored;
    const char* server;
    const char* method;
    bool clear;
  } cases[] = {
      {"****", "0", "0", false}, {"****", "2", "2", false},    {"0", "0", "0", false},
      {"0", "1", "1", true},     {"2", "0", "0", true},        {"1", "", "1", false},
      {"1", "7", "1", false},    {"****", "x", "****", false},
  };
  for (const auto& c : cases) {
    const ui::account::MethodChange change = AdoptMethod(c.stored, c.server);
    QCOMPARE(change.method, std::string(c.method));
    QCOMPARE(change.clear_account, c.clear);
  }
  // A user list narrowed by group skips other groups and repeated ids, except with method "0".
  const std::vector<groupware::COfficeUser> users = {
      {"山田", "1", "営業部", ""}, {"鈴木", "2", "開発部", ""}, {"山田", "1", "営業部", ""}};
  // Traced on the three users: method "1" narrowed to the first group gives 1, because the second
  // entry of the repeated id is dropped. Method "0" with the same group gives 2. Method "1"
  // without a group gives 2, dropping only the repeat.
  QCOMPARE(ui::account::UserChoices(users, "1", std::string_view("営業部")).size(), size_t{1});
  QCOMPARE(ui::account::UserChoices(users, "0", std::string_view("営業部")).size(), size_t{2});
  QCOMPARE(ui::account::UserChoices(users, "1", std::nullopt).size(), size_t{2});
}

void AccountDialogTest::credentialsView() {
  Bench bench;
  transport::CMeldoKeys keys(bench.host, bench.settings);
  // A 401 response whose Basic challenge names the realm "Office", a host name, and a scrambled
  // stored user name.
  keys.Open("HTTP/1.1 401 X\r\nWWW-Authenticate: Basic realm=\"Office\"\r\n\r\n", "gw.example",
            core::Scramble("Rr1=taro").value(), "");
  ui::CredentialsDialogView view(keys);
  view.show();
  // The title is the host name followed by the connection suffix.
  QCOMPARE(view.windowTitle(), QString("gw.example 接続"));
  QCOMPARE(Control<QLabel>(view, "1039")->text(),
           QString("OFFICE は、ユーザー名とパスワードが必要です。"));
  auto* user = Control<QLineEdit>(view, "1001");
  auto* password = Control<QLineEdit>(view, "1002");
  auto* remember = Control<QCheckBox>(view, "1050");
  auto* clear = Control<QPushButton>(view, "1000");
  // The stored name comes back without its "Rr1=" prefix.
  QCOMPARE(user->text(), QString("taro"));
  QCOMPARE(password->echoMode(), QLineEdit::Password);
  QVERIFY(!remember->isChecked());
  // Either focus check passes. The view may hold focus on the password without being the
  // application's active window.
  QCOMPARE(QApplication::focusWidget() == password || view.focusWidget() == password, true);
  QVERIFY(clear->isEnabled());

  // Typing and ticking Remember update the keys object at once, without any OK.
  QTest::keyClicks(password, "pw");
  QCOMPARE(keys.Password(), std::string("pw"));
  remember->click();
  QVERIFY(keys.Remember());

  // The first clear is answered No and keeps the name. The second is answered Yes and empties both
  // fields and Remember. Index 1 is that second question.
  bench.host.answers = {core::id::kNo, core::id::kYes};
  clear->click();
  QCOMPARE(user->text(), QString("taro"));
  clear->click();
  QCOMPARE(bench.host.boxes.value(1), ToQt(transport::kKeysClearQuestion));
  QCOMPARE(user->text(), QString());
  QCOMPARE(password->text(), QString());
  QVERIFY(!remember->isChecked());
  // Clear is disabled while everything is empty, and typing one character enables it again.
  QVERIFY(!clear->isEnabled());
  QTest::keyClicks(user, "a");
  QVERIFY(clear->isEnabled());
}

void AccountDialogTest::progressPopupFades() {
  QWidget over;
  over.resize(300, 200);
  over.show();
  int waited = 0;
  // Adds the requested milliseconds instead of sleeping, so the test can check how long the popup
  // waited.
  ui::ProgressPopup popup(&over, [&waited](int ms) { waited += ms; });
  // Open waits the given 250 ms, starts at opacity 10 and covers the parent's contents rect.
  popup.Open("アクセス中・・・", 250);
  QCOMPARE(waited, 250);
  QCOMPARE(popup.opacity(), 10);
  QCOMPARE(popup.geometry().size(), over.contentsRect().size());
  // Each tick raises the opacity by 5, so after 38 ticks it is 10 + 5 × 38 = 200.
  for (int tick = 1; tick <= 38; ++tick) {
    popup.Tick();
    QCOMPARE(popup.opacity(), 10 + 5 * tick);
  }
  // A 39th tick keeps 200 rather than going to 205.
  popup.Tick();
  QCOMPARE(popup.opacity(), 200);
  popup.ShowText("A<br>B", 500);
  QCOMPARE(popup.text(), QString("A<br>B"));
  waited = 0;
  // Close fades from 200 to 0 in steps of 5 with a 10 ms wait each: 40 steps and 400 ms. Then it
  // hides the popup.
  popup.Close();
  QCOMPARE(popup.opacity(), 0);
  QCOMPARE(waited, 40 * 10);  // 200 down by 5 per 10 ms
  QVERIFY(!popup.isVisible());
}

void AccountDialogTest::screenshot() {
  Bench bench;
  // A stored URL would start the automatic test one second after showing; the timer is stopped
  // below before the picture is taken.
  bench.Set("URL", "https://groupware.example.jp/cgi-bin/office.cgi");
  bench.Set("User", "山田 太郎");
  bench.Set("PassWord", "secret");
  bench.Set("Client.Auth", "CN=山田 太郎,O=オルベイン");
  auto dialog = bench.Dialog();
  dialog->show();
  dialog->auto_test_timer().stop();
  QVERIFY(testing_support::KeepScreenshot(*dialog, "account_dialog"));

  ui::ProgressPopup popup(dialog.get(), [](int) {});
  // Renders the access text built from a version record, with no wait.
  popup.Open(ToQt(ui::account::AccessText({"1.0", "サイボウズ Office", "7.1.1", "3", "", "2", 30})),
             0);
  QVERIFY(testing_support::KeepScreenshot(popup, "account_progress_popup"));

  // The authentication settings dialog opened with a name and a password.
  ui::AuthSettingsDialog auth(bench.host, "山田", "secret");
  auth.show();
  QVERIFY(testing_support::KeepScreenshot(auth, "auth_settings_dialog"));

  transport::CMeldoKeys keys(bench.host, bench.settings);
  // The same credentials view as in credentialsView, here with a Japanese stored name.
  keys.Open("HTTP/1.1 401 X\r\nWWW-Authenticate: Basic realm=\"Office\"\r\n\r\n",
            "groupware.example.jp", core::Scramble("Rr1=山田").value(), "");
  ui::CredentialsDialogView view(keys);
  view.show();
  QVERIFY(testing_support::KeepScreenshot(view, "credentials_dialog"));
}

// QTEST_MAIN builds the application and runs the slots in declaration order, each test function
// after its _data rows.
QTEST_MAIN(AccountDialogTest)
#include "account_dialog_test.moc"
