// The desktop program's window driven on the offscreen platform with a scripted page and a
// clock that moves only when told: syncs against the groupware simulator, the automatic sync
// and the exit countdown, the cancel click, the collected notices and the menu's toggles.
#include "ui/main_window.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>
#include <chrono>
#include <cstdlib>
#include <memory>

#include "core/app_strings.h"
#include "core/settings_store.h"
#include "mock/local_time.h"
#include "mock/temp_folder.h"
#include "outlook/localstore/local_store.h"
#include "platform/clock.h"
#include "platform/run_lock.h"
#include "platform/shell.h"
#include "transport/test_peers.h"
#include "ui/command_line.h"
#include "ui/program.h"
#include "ui/scripted_page.h"

using namespace std::chrono_literals;
using testing_support::ScriptedPage;
using testing_support::TempFolder;

namespace {

// Saturday 2026-12-12 10:00 in the test time zone.
platform::TimePoint Now() { return testing_support::LocalTime(2026, 12, 12, 10); }

// Answers every modal message box that opens while it lives, and keeps their texts.
class BoxAnswerer {
 public:
  explicit BoxAnswerer(QMessageBox::StandardButton answer) : answer_(answer) {
    timer_.setInterval(0);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (box == nullptr) return;
      texts << box->text();
      QAbstractButton* button = box->button(answer_);
      if (button == nullptr) button = box->buttons().first();
      button->click();
    });
    timer_.start();
  }
  QStringList texts;

 private:
  QMessageBox::StandardButton answer_;
  QTimer timer_;
};

// A program in a temporary profile, with the scripted page and a standing clock.
class TestProgram {
 public:
  TestProgram() { setenv("XDG_CONFIG_HOME", temp_.path().c_str(), 1); }
  ~TestProgram() {
    program_.reset();
    unsetenv("XDG_CONFIG_HOME");
  }

  void Set(const std::string& section, const std::string& key, const std::string& value) {
    core::SettingsStore(temp_.path()).PutString(section, key, value);
  }
  std::string Get(const std::string& section, const std::string& key) {
    return core::SettingsStore(temp_.path()).GetString(section, key);
  }
  // An account on the simulator (schedules only, past entries included).
  void Account(const std::string& url) {
    Set("Office7", "URL", url);
    Set("Office7", "ID", "1");
    Set("Office7", "PassWord", "secret");
    Set("Office7", "User", "yamada");
    Set("Option", "Schedule", "Yes");
    Set("Option", "ToDO", "No");
    Set("Option", "Address", "No");
    Set("Option", "Limit", "No");
  }
  void Make(const std::string& store_path = "") {
    program_ = std::make_unique<ui::Program>(clock_, temp_.path(),
                                             store_path.empty() ? StorePath() : store_path, shell_,
                                             [this](QWidget* parent) {
                                               auto page = std::make_unique<ScriptedPage>(parent);
                                               page_ = page.get();
                                               return page;
                                             });
    // First-start dialogs are recorded, not shown.
    window().open_account_dialog = [this] { dialogs << "account"; };
    window().open_settings_dialog = [this] { dialogs << "settings"; };
  }
  void Start(const ui::CommandLine& line = {}) {
    if (!program_) Make();
    program_->Start(line);
  }
  // One second of clock time and one tick of the timer.
  void Second(int seconds = 1) {
    clock_.Advance(std::chrono::milliseconds(seconds * 1000LL));
    window().OnTick();
  }

  std::string StorePath() const { return temp_.path() + "store.db"; }
  const std::string& folder() const { return temp_.path(); }
  ui::Program& program() { return *program_; }
  ui::MainWindow& window() { return program_->window(); }
  core::SyncEngine& engine() { return program_->engine(); }
  ScriptedPage& page() { return *page_; }
  platform::FixedClock& clock() { return clock_; }

  QStringList dialogs;

 private:
  TempFolder temp_;
  platform::FixedClock clock_{Now(), 5000};
  platform::NullShell shell_;
  ScriptedPage* page_ = nullptr;
  std::unique_ptr<ui::Program> program_;
};

int CalendarCount(const std::string& store_path, const platform::Clock& clock) {
  auto store = outlook::localstore::OpenLocalStore(store_path, clock);
  return store->GetNamespace("MAPI")->GetDefaultFolder(outlook::kFolderCalendar)->Items()->Count();
}

std::unique_ptr<testing_support::GroupwareSim> StartSim() {
  return std::make_unique<testing_support::GroupwareSim>(
      std::vector<std::string>{"--seed-number", "7", "--today", "2026-12-12", "--schedules", "8",
                               "--todos", "0", "--addresses", "0"},
      std::vector<std::string>{"--fixed-time", std::to_string(platform::ToEpochSeconds(Now()))});
}

}  // namespace

class MainWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void syncButtonRunsASyncWithThePageCallsInOrder();
  void aRunOfAnotherProgramKeepsTheButtonFromSyncing();
  void automaticSyncRunsAndTheExitCountdownEndsTheProgram();
  void exitCountdownHoldsWhileADialogIsOpen();
  void automaticSyncIsRetriedAMinuteLaterWhenBusy();
  void nothingFallsDueBeforeThePageIsReady();
  void cancelIsAskedOnlyInTheCentreDuringARun_data();
  void cancelIsAskedOnlyInTheCentreDuringARun();
  void noticesCollectWhileErrorOverlookIsYes();
  void aWaitingNoticeKeepsTheProgramFromEnding();
  void menuTogglesWriteTheSettingsFile_data();
  void menuTogglesWriteTheSettingsFile();
  void menuOffersEveryCommand();
  void firstStartAsksForTheAccountThenTheSettings();
  void positionIsRestoredAndStored();
  void importOfTheCommandLine();
};

void MainWindowTest::syncButtonRunsASyncWithThePageCallsInOrder() {
  auto sim = StartSim();
  TestProgram test;
  test.Account(sim->Url());
  test.Start();
  BoxAnswerer boxes(QMessageBox::Ok);
  test.page().events.clear();
  test.page().Click("button-image");

  QCOMPARE(test.engine().last_outcome(), core::RunOutcome::kCompleted);
  QVERIFY2(boxes.texts.isEmpty(), qPrintable(boxes.texts.join("\n")));
  const QStringList calls = test.page().Calls();
  QCOMPARE(calls, QStringList({"start_message()", "end_message()"}));
  // The busy look: the indicators go before the run starts, "button-info" is refreshed after.
  const QStringList& events = test.page().events;
  const qsizetype started = events.indexOf("call start_message()");
  for (const char* id : {"button-auto", "button-info", "button-delete", "button-support"}) {
    const qsizetype hidden = events.indexOf(QString("hide ") + id);
    QVERIFY2(hidden >= 0 && hidden < started, id);
  }
  QVERIFY(events.lastIndexOf("hide button-info") > events.indexOf("call end_message()"));
  QVERIFY(CalendarCount(test.StorePath(), test.clock()) > 0);
  QVERIFY(!test.engine().running());
}

void MainWindowTest::aRunOfAnotherProgramKeepsTheButtonFromSyncing() {
  auto sim = StartSim();
  TestProgram test;
  test.Account(sim->Url());
  test.Start();
  BoxAnswerer boxes(QMessageBox::Ok);
  {
    // meldo-sync's run holds the profile.
    bool busy = false;
    auto other = platform::RunLock::TryAcquire(
        platform::RunLockPath(test.program().settings().SettingsFolder()), &busy);
    QVERIFY(other != nullptr);
    test.page().Click("button-image");
    QCOMPARE(test.engine().last_outcome(), core::RunOutcome::kNone);
    QCOMPARE(boxes.texts, QStringList({QString::fromUtf8(ui::kOtherSyncRunning.data())}));
    QCOMPARE(CalendarCount(test.StorePath(), test.clock()), 0);
  }
  // Once it ended, the button syncs, and its run leaves the profile free again.
  test.page().Click("button-image");
  QCOMPARE(test.engine().last_outcome(), core::RunOutcome::kCompleted);
  bool busy = true;
  QVERIFY(platform::RunLock::TryAcquire(
              platform::RunLockPath(test.program().settings().SettingsFolder()), &busy) != nullptr);
}

void MainWindowTest::automaticSyncRunsAndTheExitCountdownEndsTheProgram() {
  auto sim = StartSim();
  TestProgram test;
  test.Account(sim->Url());
  test.Set("Option", "Auto.sync", "Yes");
  test.Set("Option", "Auto.sync.exit", "Yes");
  test.Set("Option", "Auto.sync.time", "30");
  test.Start();
  QSignalSpy quit(&test.window(), &ui::MainWindow::quitRequested);
  BoxAnswerer boxes(QMessageBox::Ok);

  // About a second after the window appeared, the first automatic run.
  test.page().events.clear();
  test.Second();
  QCoreApplication::processEvents();
  QCOMPARE(test.engine().last_outcome(), core::RunOutcome::kCompleted);
  QCOMPARE(test.page().Calls(), QStringList({"start_message()"}));

  // Then 3, 2, 1, 0 at one-second steps, and the end.
  for (int shown = 3; shown >= 0; --shown) {
    QCOMPARE(quit.count(), 0);
    test.Second();
    QCOMPARE(test.page().Calls().last(), QString("CountDown_message(%1)").arg(shown));
  }
  QCOMPARE(quit.count(), 1);
  QCOMPARE(test.page().Calls().size(), 5);
  QVERIFY(boxes.texts.isEmpty());
}

void MainWindowTest::exitCountdownHoldsWhileADialogIsOpen() {
  TestProgram test;
  test.Account("http://127.0.0.1:9/");
  test.Start();
  QSignalSpy quit(&test.window(), &ui::MainWindow::quitRequested);

  // The last second falls while a dialog is open: the exit waits for it.
  test.engine().set_exit_countdown(4);
  test.Second(3);  // the first step, however late it comes
  test.Second();
  test.Second();
  test.window().InDialog([&] {
    test.Second();
    test.Second();
  });
  QCOMPARE(test.page().Calls().last(), QString("CountDown_message(0)"));
  QCOMPARE(quit.count(), 0);
  test.Second();
  QCOMPARE(quit.count(), 1);

  // A timer held up during the countdown shortens it: the end comes on time, once.
  TestProgram late;
  late.Account("http://127.0.0.1:9/");
  late.Start();
  QSignalSpy late_quit(&late.window(), &ui::MainWindow::quitRequested);
  late.engine().set_exit_countdown(4);
  late.Second();
  QCOMPARE(late.page().Calls().last(), QString("CountDown_message(3)"));
  late.Second(2);
  QCOMPARE(late.page().Calls().last(), QString("CountDown_message(1)"));
  QCOMPARE(late_quit.count(), 0);
  late.Second(5);
  QCOMPARE(late.page().Calls().last(), QString("CountDown_message(0)"));
  QCOMPARE(late_quit.count(), 1);
  late.Second();
  QCOMPARE(late_quit.count(), 1);

  // A countdown cancelled by a click, then a new one (the next run ended before the timer's
  // next step): the new one counts from its own start.
  TestProgram again;
  again.Account("http://127.0.0.1:9/");
  again.Start();
  again.engine().set_exit_countdown(4);
  again.Second();
  again.page().Click("button-image");
  QCOMPARE(again.page().Calls().last(), QString("exit_message()"));
  again.clock().Advance(std::chrono::seconds(5));
  again.engine().set_exit_countdown(4);
  again.Second();
  QCOMPARE(again.page().Calls().last(), QString("CountDown_message(3)"));

  // A click on the sync button while the exit is held cancels it and starts no run.
  TestProgram held;
  held.Account("http://127.0.0.1:9/");
  held.Start();
  QSignalSpy held_quit(&held.window(), &ui::MainWindow::quitRequested);
  held.engine().set_exit_countdown(1);
  held.window().InDialog([&] { held.Second(); });
  QVERIFY(held.window().exit_held());
  held.page().Click("button-image");
  QCOMPARE(held.page().Calls().last(), QString("exit_message()"));
  QVERIFY(!held.page().Calls().contains("start_message()"));
  held.Second();
  held.Second();
  QCOMPARE(held_quit.count(), 0);
  QCOMPARE(held.engine().last_outcome(), core::RunOutcome::kNone);
}

void MainWindowTest::nothingFallsDueBeforeThePageIsReady() {
  TestProgram test;
  test.Account("http://127.0.0.1:9/");
  test.Set("Office7", "URL", "");  // the first start would ask for the account
  test.Set("Option", "Auto.sync", "Yes");
  test.Make();
  test.page().is_ready = false;
  test.Start();
  BoxAnswerer boxes(QMessageBox::Ok);
  for (int i = 0; i < 5; ++i) test.Second();
  QCoreApplication::processEvents();
  QCOMPARE(test.engine().last_outcome(), core::RunOutcome::kNone);
  QVERIFY(test.dialogs.isEmpty());

  // Ready: the first-start check and the automatic sync follow.
  test.page().BecomeReady();
  test.Second();
  test.Second();
  QCoreApplication::processEvents();
  QCOMPARE(test.dialogs, QStringList({"account"}));
  QVERIFY(test.engine().last_outcome() != core::RunOutcome::kNone);
}

void MainWindowTest::automaticSyncIsRetriedAMinuteLaterWhenBusy() {
  TestProgram test;
  test.Account("http://127.0.0.1:9/");
  test.Set("Option", "Auto.sync", "Yes");
  test.Set("Option", "Auto.sync.time", "30");
  test.Start();
  ui::MainWindow& window = test.window();
  // Only the requests are watched; none is carried out.
  QObject::disconnect(&window, &ui::MainWindow::syncRequested, nullptr, nullptr);
  QSignalSpy requests(&window, &ui::MainWindow::syncRequested);

  // Ticks without clock time do nothing, however many.
  for (int i = 0; i < 500; ++i) window.OnTick();
  QCOMPARE(requests.count(), 0);

  // Due after a second, but the menu is open: again a minute later, not before.
  window.set_menu_open(true);
  test.Second();
  QCOMPARE(requests.count(), 0);
  window.set_menu_open(false);
  test.Second(59);
  QCOMPARE(requests.count(), 0);
  test.Second();
  QCOMPARE(requests.count(), 1);

  // The next after "Auto.sync.time" minutes from the start of the last run, whoever started it.
  test.Second(20 * 60);
  window.RunStarted();  // a manual run
  test.Second(29 * 60);
  QCOMPARE(requests.count(), 1);
  test.Second(60);
  QCOMPARE(requests.count(), 2);

  // A computer that slept for hours runs one overdue sync, not one per missed interval.
  test.Second(5 * 3600);
  test.Second();
  test.Second();
  QCOMPARE(requests.count(), 3);
}

void MainWindowTest::cancelIsAskedOnlyInTheCentreDuringARun_data() {
  QTest::addColumn<int>("run_state");
  QTest::addColumn<QPoint>("at");
  QTest::addColumn<bool>("overlook");
  QTest::addColumn<QString>("question");
  // The window is 214 x 142 (the page reports no frame): the square spans x 68..145, y 32..109.
  const QString sure = QString::fromUtf8("\n\nよろしいですか？");
  QTest::newRow("reading schedules, centre")
      << 1 << QPoint(107, 71) << false
      << QString::fromUtf8("スケジュールのシンクをキャンセルします。") + sure;
  QTest::newRow("reading addresses, top left corner of the square")
      << 3 << QPoint(68, 32) << false
      << QString::fromUtf8("アドレスののシンクをキャンセルします。") + sure;
  QTest::newRow("writing ToDOs, bottom right corner of the square, quiet mode")
      << 11 << QPoint(145, 109) << true
      << QString::fromUtf8(
             "ＴｏＤＯのシンク（書き込み）をキャンセルします。\n\n同期結果を記録しないため、"
             "書き込まれた新規ＴｏＤＯは\n\n次回の同期で重複する可能性があります。") +
             sure;
  QTest::newRow("just left of the square") << 1 << QPoint(67, 71) << false << QString();
  QTest::newRow("just below the square") << 10 << QPoint(107, 110) << false << QString();
  QTest::newRow("window corner") << 2 << QPoint(3, 3) << false << QString();
  QTest::newRow("no run") << 0 << QPoint(107, 71) << false << QString();
}

void MainWindowTest::cancelIsAskedOnlyInTheCentreDuringARun() {
  QFETCH(int, run_state);
  QFETCH(QPoint, at);
  QFETCH(bool, overlook);
  QFETCH(QString, question);
  TestProgram test;
  test.Account("http://127.0.0.1:9/");
  if (overlook) test.Set("Option", "Error.overlook", "Yes");
  test.Start();
  QCOMPARE(test.window().size(), QSize(214, 142));
  test.engine().SetRunState(run_state);
  BoxAnswerer boxes(QMessageBox::Yes);

  QTest::mousePress(&test.window(), Qt::LeftButton, {}, at);
  QTest::mouseRelease(&test.window(), Qt::LeftButton, {}, at);
  const int cancelled = test.program().host().ProcessMessages(0, true);
  if (question.isEmpty()) {
    QVERIFY2(boxes.texts.isEmpty(), qPrintable(boxes.texts.join("\n")));
    QCOMPARE(cancelled, 0);
  } else {
    QCOMPARE(boxes.texts, QStringList({question}));
    QCOMPARE(cancelled, 1);
    // Through the engine, the confirmed cancel requests the abort.
    QTest::mousePress(&test.window(), Qt::LeftButton, {}, at);
    QCOMPARE(test.engine().ProcessMessages(0, true), 1);
    QVERIFY(test.engine().AbortRequested());
  }
  test.engine().SetRunState(0);
}

void MainWindowTest::noticesCollectWhileErrorOverlookIsYes() {
  const QString cannot_connect = QString::fromUtf8(
      "Microsoft Outlook に接続できませんでした。Outlook のインストールを確認してください。");
  for (bool overlook : {true, false}) {
    TestProgram test;
    test.Account("http://127.0.0.1:9/");
    test.Set("Option", "Error.overlook", overlook ? "Yes" : "No");
    // A PIM store that cannot be opened: its folder is a file.
    testing_support::WriteFile(test.folder() + "not-a-folder", "x");
    test.Make(test.folder() + "not-a-folder/store.db");
    test.Start();
    BoxAnswerer boxes(QMessageBox::Ok);
    test.page().Click("button-image");
    if (!overlook) {
      QCOMPARE(boxes.texts, QStringList({cannot_connect}));
      QVERIFY(!test.page().Shown("button-info"));
      continue;
    }
    // Collected, and its sign is up at once.
    QVERIFY2(boxes.texts.isEmpty(), qPrintable(boxes.texts.join("\n")));
    QVERIFY(test.page().Shown("button-info"));
    test.page().Click("button-image");  // the same notice again is not added twice
    test.page().Click("button-info");
    QCOMPARE(boxes.texts, QStringList({cannot_connect}));
    QVERIFY(!test.page().Shown("button-info"));
    test.page().Click("button-info");  // nothing waits any more
    QCOMPARE(boxes.texts.size(), 1);
  }
}

void MainWindowTest::aWaitingNoticeKeepsTheProgramFromEnding() {
  // A run whose server cannot be reached, in quiet mode, with the exit after automatic runs.
  TestProgram test;
  test.Account("http://127.0.0.1:" + std::to_string(testing_support::UnusedPort()) + "/");
  test.Set("Option", "Error.overlook", "Yes");
  test.Set("Option", "Auto.sync", "Yes");
  test.Set("Option", "Auto.sync.exit", "Yes");
  test.Start();
  QSignalSpy quit(&test.window(), &ui::MainWindow::quitRequested);
  BoxAnswerer boxes(QMessageBox::Ok);
  test.page().Click("button-image");
  QVERIFY(test.program().client().collected_messages().size() > 0);
  QCOMPARE(test.page().Calls().last(), QString("end_message()"));
  QVERIFY(test.page().Shown("button-info"));
  for (int i = 0; i < 6; ++i) test.Second();
  QCOMPARE(quit.count(), 0);
  QVERIFY(!test.page().Calls().join(" ").contains("CountDown_message"));
}

void MainWindowTest::menuTogglesWriteTheSettingsFile_data() {
  QTest::addColumn<int>("command");
  QTest::addColumn<QString>("key");
  QTest::addColumn<QString>("status");   // the status line after switching off
  QTest::addColumn<QString>("element");  // the indicator that follows it, if any
  QTest::newRow("schedules") << ui::command::kSchedule << "Schedule"
                             << QString::fromUtf8("スケジュールのンシンク...No") << QString();
  QTest::newRow("ToDOs") << ui::command::kToDo << "ToDO" << QString::fromUtf8("ToDOのンシンク...No")
                         << QString();
  QTest::newRow("addresses") << ui::command::kAddress << "Address"
                             << QString::fromUtf8("アドレス帳のンシンク...No") << QString();
  QTest::newRow("deletion sync") << ui::command::kDeleteSync << "Delete.sync"
                                 << QString::fromUtf8("削除ンシンク...No") << "button-delete";
  QTest::newRow("automatic sync") << ui::command::kAutoSync << "Auto.sync"
                                  << QString::fromUtf8("自動ンシンク...No") << "button-auto";
  QTest::newRow("icon click") << ui::command::kIconClick << "Icon.click" << QString() << QString();
  QTest::newRow("alarm") << ui::command::kAlarm << "Alarm.Enable"
                         << QString::fromUtf8("Outlook アラーム...No") << QString();
}

void MainWindowTest::menuTogglesWriteTheSettingsFile() {
  QFETCH(int, command);
  QFETCH(QString, key);
  QFETCH(QString, status);
  QFETCH(QString, element);
  TestProgram test;
  test.Account("http://127.0.0.1:9/");
  test.Set("Option", key.toStdString(), "Yes");
  test.Start();
  QAction* action = test.program().tray().action(command);
  QVERIFY(action != nullptr);
  QVERIFY(test.window().Ticked(command));

  action->trigger();
  QCoreApplication::processEvents();
  QCOMPARE(test.Get("Option", key.toStdString()), std::string("No"));
  QVERIFY(!test.window().Ticked(command));
  const QString console = QString::fromStdString(test.program().log().ConsoleContents());
  if (!status.isEmpty()) QVERIFY2(console.contains(status), qPrintable(console));
  if (!element.isEmpty()) QVERIFY(!test.page().Shown(element));
  if (command == ui::command::kIconClick) {
    QCOMPARE(test.program().tray().icon().toolTip(),
             QString::fromStdString(std::string(core::kApplicationTitle)));
  }

  action->trigger();
  QCoreApplication::processEvents();
  QCOMPARE(test.Get("Option", key.toStdString()), std::string("Yes"));
  if (!element.isEmpty()) QVERIFY(test.page().Shown(element));
  if (command == ui::command::kIconClick) {
    QCOMPARE(test.program().tray().icon().toolTip(),
             QString::fromStdString(std::string(core::kApplicationTitle)) +
                 QString::fromUtf8("\r\n左クリックでシンクします"));
  }

  // Chosen while a dialog is up: refused.
  test.window().InDialog([&] { test.window().RunCommand(command); });
  QCOMPARE(test.Get("Option", key.toStdString()), std::string("Yes"));
}

void MainWindowTest::menuOffersEveryCommand() {
  TestProgram test;
  test.Account("http://127.0.0.1:9/");
  test.Start();
  QStringList top, support;
  for (QAction* action : test.program().tray().menu().actions()) {
    if (action->isSeparator()) continue;
    top << action->text();
    if (action->menu() != nullptr) {
      for (QAction* inner : action->menu()->actions()) support << inner->text();
    }
  }
  for (const char* text :
       {"アカウント設定(&U)...", "設定(&C)...", "スケジュールのシンク(&S)", "ToDOのシンク(&T)",
        "アドレス帳のシンク(&A)", "削除データのシンク(&D)", "自動シンク(&M)", "アイコンシンク(&I)",
        "Outlook アラーム(&R)", "ヘルプ(&H)...", "バージョン情報(&V)...", "サポート", "終了(&X)"}) {
    QVERIFY2(top.contains(QString::fromUtf8(text)), text);
  }
  QCOMPARE(support, QStringList({QString::fromUtf8("ログファイルの作成(&O)"),
                                 QString::fromUtf8("コンソールの表示(&N)")}));

  // The exit command ends the program, unless a run is in progress.
  QSignalSpy quit(&test.window(), &ui::MainWindow::quitRequested);
  test.program().tray().action(ui::command::kExit)->trigger();
  QCoreApplication::processEvents();
  QCOMPARE(quit.count(), 1);
}

void MainWindowTest::firstStartAsksForTheAccountThenTheSettings() {
  struct Case {
    const char* url;
    bool schedule_stored;
    QStringList dialogs;
  };
  for (const Case& c : {Case{"", false, {"account", "settings"}}, Case{"", true, {"account"}},
                        Case{"http://127.0.0.1:9/", false, {}}}) {
    TestProgram test;
    test.Set("Office7", "URL", c.url);
    test.Set("Office7", "User", "yamada");
    if (c.schedule_stored) test.Set("Option", "Schedule", "No");
    test.Start();
    // The check comes once the fade stands still; it is posted.
    for (int i = 0; i < 60; ++i) test.window().OnTick();
    QCoreApplication::processEvents();
    QCOMPARE(test.dialogs, c.dialogs);
  }
}

void MainWindowTest::positionIsRestoredAndStored() {
  TestProgram test;
  test.Account("http://127.0.0.1:9/");
  test.Set("Window", "x", "40");
  test.Set("Window", "y", "30");
  test.Start();
  QCOMPARE(test.window().pos(), QPoint(40, 30));
  test.window().move(55, 66);
  test.program().Shutdown();
  QCOMPARE(test.Get("Window", "x"), std::string("55"));
  QCOMPARE(test.Get("Window", "y"), std::string("66"));

  // A position on no screen, "-1" for one coordinate or a broken value: centred.
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  for (auto [x, y] : {std::pair{"90000", "90000"}, std::pair{"-1", "30"}, std::pair{"4O", "30"}}) {
    TestProgram other;
    other.Account("http://127.0.0.1:9/");
    other.Set("Window", "x", x);
    other.Set("Window", "y", y);
    other.Start();
    QCOMPARE(other.window().geometry().center(), screen.center());
  }
}

void MainWindowTest::importOfTheCommandLine() {
  const std::string saved =
      "GET:schedule\n<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\r\n<methodCall>"
      "<methodName>schedule.getDatas</methodName></methodCall>\r\n\r\n"
      "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\r\n<methodResponse><params><param><value>"
      "<array><data></data></array></value></param></params></methodResponse>\r\n";
  const int both = core::import_mode::kToOutlook | core::import_mode::kToGroupware;
  struct Case {
    const char* name;
    bool file_exists;
    QMessageBox::StandardButton answer;
    int targets;
    int pending;  // the import mode afterwards
    int boxes;    // the question, and a report of a file that could not be read
  };
  for (const Case& c : {Case{"read and confirmed", true, QMessageBox::Yes, both, both, 1},
                        Case{"not confirmed", true, QMessageBox::No, both, 0, 1},
                        Case{"no file", false, QMessageBox::Yes, both, 0, 2},
                        Case{"no target", true, QMessageBox::Yes, 0, 0, 0}}) {
    TestProgram test;
    test.Account("http://127.0.0.1:9/");
    test.Set("Option", "Auto.sync", "Yes");
    // A mixed-case name: it is opened as given.
    const std::string path = test.folder() + "Saved Exchange.TXT";
    if (c.file_exists) testing_support::WriteFile(path, saved);
    ui::CommandLine line;
    line.import_named = true;
    line.import_path = path;
    line.import_bits = c.targets;
    test.Make();
    QStringList consoles;
    test.window().toggle_console = [&] { consoles << "console"; };
    BoxAnswerer boxes(c.answer);
    test.Start(line);
    QCOMPARE(boxes.texts.size(), c.boxes);
    if (c.boxes > 0) {
      QVERIFY2(boxes.texts[0].startsWith(QString::fromStdString(path) +
                                         QString::fromUtf8("\n\n次の動作を行います。\n\n")),
               c.name);
    }
    QCOMPARE(test.engine().import_mode(), c.pending);
    const bool pending = c.pending != 0;
    // Only a pending import holds the automatic sync off, and only in memory.
    QCOMPARE(test.window().options().auto_sync, !pending);
    QCOMPARE(test.Get("Option", "Auto.sync"), std::string("Yes"));
    const QString console = QString::fromStdString(test.program().log().ConsoleContents());
    QCOMPARE(console.contains(QString::fromUtf8("0 件のデータを読み込みました。")), pending);
    QCOMPARE(consoles.size(), c.answer == QMessageBox::Yes && c.targets != 0 ? 1 : 0);
  }
}

QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
