// The settings sheet on the offscreen platform: every control against its key, the fallbacks,
// the enabling, Cancel, the end buttons over a made-up process list, the sound file dialog,
// help, and what the main window does once the sheet is closed.
#include "ui/settings_sheet.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTimer>
#include <QtTest>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

#include "artefact.h"
#include "core/run_settings.h"
#include "core/settings_store.h"
#include "mock/local_time.h"
#include "mock/scripted_host.h"
#include "mock/temp_folder.h"
#include "platform/clock.h"
#include "platform/processes.h"
#include "platform/shell.h"
#include "ui/program.h"
#include "ui/scripted_page.h"
#include "ui/sound_file_dialog.h"

// Declared by hand because posix_spawnp needs the environment block, which this test passes on
// unchanged to the sleeping child.
extern char** environ;

using testing_support::HostCall;
using testing_support::ScriptedHost;
using testing_support::TempFolder;

namespace {

// Turns UTF-8 literals into QString, so the Japanese captions and items compare as Unicode text
// and not as raw bytes.
QString Q(const char* text) { return QString::fromUtf8(text); }

// Reads the whole ini file as raw bytes, so that Cancel can be checked byte for byte and not just
// key by key.
std::string IniBytes(const core::SettingsStore& settings) {
  std::ifstream in(settings.IniPath(), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A child process that sleeps until it is ended, so that the end buttons have something real
// to end under a made-up program name.
pid_t SpawnSleeper() {
  // Stays -1 when spawning fails; callers treat anything not above zero as failure.
  pid_t pid = -1;
  // posix_spawnp takes a non-const argv, so the arguments sit in writable arrays and not in string
  // literals.
  char program[] = "sleep";
  char seconds[] = "300";
  char* argv[] = {program, seconds, nullptr};
  // Found through PATH; 300 seconds keeps the child alive well past the test, so only an end
  // button can stop it.
  if (posix_spawnp(&pid, "sleep", nullptr, nullptr, argv, environ) != 0) return -1;
  return pid;
}

}  // namespace

// Each slot gets a fresh temp folder, settings store and host through init(), so no test sees
// another's keys or message boxes.
class SettingsSheetTest : public QObject {
  Q_OBJECT

  TempFolder* temp_ = nullptr;
  std::unique_ptr<core::SettingsStore> settings_;
  // Records message boxes and status texts; answers for coming boxes are queued with
  // AnswerNextMessageBox.
  ScriptedHost host_;

  // Deletes the previous folder first, then builds the store over the new path; the host is reset
  // so CallsOf and Transcript only hold this test's calls.
  void Fresh() {
    delete temp_;
    temp_ = new TempFolder;
    settings_ = std::make_unique<core::SettingsStore>(temp_->path());
    host_ = ScriptedHost();
  }
  // All sheet keys live in the "Option" section.
  void Set(const char* key, const QString& value) {
    QVERIFY(settings_->PutString("Option", key, value.toStdString()));
  }
  // "-" is the default for absent keys, so an absent key can be told apart from one stored as the
  // empty string (as in the Office.Mode row).
  QString Get(const char* key, const char* absent = "-") {
    return QString::fromStdString(settings_->GetString("Option", key, absent));
  }
  // Warns with the object name, so a later null dereference or failed check shows which control
  // was missing.
  template <typename T>
  T* Find(ui::SettingsSheet& sheet, const QString& name) {
    T* widget = sheet.findChild<T*>(name);
    if (widget == nullptr) qWarning() << "no control" << name;
    return widget;
  }

 private slots:
  void init() { Fresh(); }
  // Only the last folder is left here; earlier ones are deleted by Fresh.
  void cleanupTestCase() { delete temp_; }

  void captionPagesTextsAndTooltips();
  // Supplies the rows that everyControlReadsAndWritesItsKey runs one by one through QFETCH.
  void everyControlReadsAndWritesItsKey_data();
  void everyControlReadsAndWritesItsKey();
  void dependentControlsFollowTheirBoxesAtStartAndOnEveryClick();
  void cancelWritesNothing();
  void okWithoutChangesLeavesWhatARunReads();
  void endButtonsAskEndAndReport();
  void soundFileDialogFiltersStartsInTheRightFolderAndPlays();
  void alarmSoundButtonPutsTheChosenPathInTheEdit();
  void helpShowsTheStatusAndSaysWhenThereIsNone();
  void restoreButtonCallsItsHook();
  void mainWindowAfterTheSheet();
  void screenshot();
};

void SettingsSheetTest::captionPagesTextsAndTooltips() {
  ui::SettingsSheet sheet(host_, *settings_);
  // This name is also how mainWindowAfterTheSheet tells that the sheet is the modal window.
  QCOMPARE(sheet.objectName(), QStringLiteral("CPropSheet"));
  QCOMPARE(sheet.windowTitle(), Q("設定"));
  const char* titles[] = {"基本", "共通", "Office", "Outlook", "ブラウザ", "バージョン"};
  QCOMPARE(sheet.pages()->count(), 6);
  for (int i = 0; i < 6; ++i) {
    QCOMPARE(sheet.pages()->tabText(i), Q(titles[i]));
    QCOMPARE(sheet.pages()->widget(i)->objectName(), QStringLiteral("CPropPage%1").arg(i + 1));
  }
  // Every text of the pages, exactly.
  QStringList texts;
  // Texts of buttons, labels and group titles are pooled, so each listed text must appear
  // somewhere, but extra texts do not fail the test.
  for (QAbstractButton* button : sheet.findChildren<QAbstractButton*>()) texts << button->text();
  for (QLabel* label : sheet.findChildren<QLabel*>()) texts << label->text();
  for (QGroupBox* group : sheet.findChildren<QGroupBox*>()) texts << group->title();
  // Leading spaces and the (&X) accelerator marks are part of each text and must match exactly.
  for (const char* text : {"シンクする(&S)",
                           "シンクする(&T)",
                           "シンクする(&A)",
                           "シンクの対象期間(&K)",
                           " シンクする(&U)",
                           "更新間隔(&B)：",
                           " シンク後アプリケーションを終了する(&V)",
                           " シンクする(&E)",
                           "スケジュールが全部削除される場合(&A)：",
                           "スケジュールに参加者がいる場合(&X)：",
                           "削除データの復旧(β版)...",
                           " タスクトレイアイコンを左クリックでとシンクをする(&Q)",
                           " 過去データをシンクする(&F)",
                           " 参加者・出席者をシンクしない(&M)",
                           " 施設・場所をシンクしない(&C)",
                           " メモ・内容をシンクしない(&S)",
                           " 繰り返しスケジュールの例外を処理しない(&N)",
                           " エラーを無視してシンクを続行する(&J)",
                           "接続方法(&P)",
                           " シンクに一括転送モードを利用する(&R)",
                           " ユーザー・施設リストのキャッシュ(&C)：",
                           "同期方法(&L)",
                           " スケジュールにアラームを付加する(&G)：",
                           " アラーム音(&O)：",
                           "...",
                           " 定期的なアイテムの「年」をシンクしない(&W)",
                           " 分類で次の設定は無視する(&H)：",
                           " 件名に分類(予定)を含める(&Y)：",
                           "Outlookの強制終了を試みる...",
                           "ActiveSyncの強制終了を試みる...",
                           "インターネット・エクスプローラでシングルサインオンする(&POST)",
                           "標準のブラウザでシングルサインオンする(&GET)",
                           "標準のブラウザでログイン画面を表示する(&N)",
                           "ヘルプ"}) {
    QVERIFY2(texts.contains(Q(text)), text);
  }
  // The one-way caption is repeated on exactly three controls, so it is counted and not just
  // looked for.
  QCOMPARE(texts.count(Q("Office から Outllok へ一方通行シンク")), 3);
  // The choices as the pages offer them.
  auto items = [&](const char* name) {
    QStringList list;
    QComboBox* combo = Find<QComboBox>(sheet, name);
    for (int i = 0; combo != nullptr && i < combo->count(); ++i) list << combo->itemText(i);
    return list;
  };
  // Items start with '*' or a space; the starred one is what an unknown stored value falls back to
  // (see the "Auto.sync.time 7" row).
  QCOMPARE(items("Date.start"),
           QStringList({Q(" 今日"), Q("*3ヶ月前"), Q(" 6ヶ月前"), Q(" 9ヶ月前"), Q(" 12ヶ月前")}));
  QCOMPARE(items("Date.stop"),
           QStringList({Q(" 今日"), Q("*3ヶ月先"), Q(" 6ヶ月先"), Q(" 9ヶ月先"), Q(" 12ヶ月先")}));
  QCOMPARE(items("Auto.sync.time"),
           QStringList({Q(" 5分"), Q(" 10分"), Q("*15分"), Q(" 30分"), Q(" 60分")}));
  QCOMPARE(items("List.Cache.Rule"), QStringList({Q(" アプリ起動毎"), Q(" その日の初回起動のみ"),
                                                  Q(" 週最初の起動（月・・・）")}));
  QCOMPARE(items("OutlookConnection"),
           QStringList({Q("*通常"), Q(" 読み書き同時モード"), Q(" 読み書き独立モード")}));
  const QStringList alarms = items("Alarm.Time");
  // Only the first six and the last eight (positions 16 to 23) of the 24 alarm choices are
  // compared.
  QCOMPARE(alarms.size(), 24);
  QCOMPARE(alarms.mid(0, 6),
           QStringList({Q(" 0分"), Q(" 5分"), Q(" 10分"), Q("*15分"), Q(" 30分"), Q(" 1時間")}));
  QCOMPARE(alarms.mid(16), QStringList({Q(" 12時間"), Q(" 18時間"), Q(" 1日"), Q(" 2日"), Q(" 3日"),
                                        Q(" 4日"), Q(" 1週"), Q(" 2週")}));
  // The version page names the program and its version.
  auto* version = Find<QLabel>(sheet, "Version");
  QVERIFY(version != nullptr);
  QVERIFY(version->text().contains(Q("Orvane Sync for サイボウズ Office")));
  QVERIFY(version->text().contains(QString::fromUtf8(core::ProgramVersion().data())));
  // Each control explains itself.
  for (QWidget* widget : sheet.findChildren<QWidget*>()) {
    if (qobject_cast<QAbstractButton*>(widget) == nullptr &&
        qobject_cast<QComboBox*>(widget) == nullptr &&
        qobject_cast<QLineEdit*>(widget) == nullptr) {
      continue;
    }
    // OK, Cancel and Help of the dialog's button box are exempt.
    if (widget->parent() != nullptr && widget->parent()->inherits("QDialogButtonBox")) continue;
    // The tab bar's own scroll buttons.
    if (widget->parent() != nullptr && widget->parent()->inherits("QTabBar")) continue;
    // The failure message names the control without a tooltip.
    QVERIFY2(!widget->toolTip().isEmpty(), qPrintable(widget->objectName()));
  }
}

void SettingsSheetTest::everyControlReadsAndWritesItsKey_data() {
  QTest::addColumn<QString>("key");
  // "-" leaves the key unset before the sheet opens.
  QTest::addColumn<QString>("stored");   // "-": absent
  QTest::addColumn<QString>("control");  // its object name
  QTest::addColumn<QString>("shown");    // check: "1"/"0"; combo: item; edit: text; radio: text
  // An empty change means the sheet is accepted as it opened, which shows what a fallback value
  // writes back.
  QTest::addColumn<QString>("change");   // the same kinds; empty: left as it is
  QTest::addColumn<QString>("written");
  auto row = [](const char* name, const char* key, const char* stored, const char* control,
                const char* shown, const char* change, const char* written) {
    QTest::newRow(name) << Q(key) << Q(stored) << Q(control) << Q(shown) << Q(change) << Q(written);
  };
  // Checkbox rows: "No" shows unticked, and ticking writes "Yes".
  row("Schedule", "Schedule", "No", "Schedule", "0", "1", "Yes");
  row("ToDO", "ToDO", "Yes", "ToDO", "1", "0", "No");
  // An absent Address key shows ticked, and unticking writes "No".
  row("Address absent", "Address", "-", "Address", "1", "0", "No");
  row("Schedule.out", "Schedule.out", "Yes", "Schedule.out", "1", "0", "No");
  row("ToDO.out", "ToDO.out", "-", "ToDO.out", "0", "1", "Yes");
  row("Address.out", "Address.out", "No", "Address.out", "0", "1", "Yes");
  row("Date.start", "Date.start", "6", "Date.start", " 6ヶ月前", " 12ヶ月前", "12");
  row("Date.stop", "Date.stop", "9", "Date.stop", " 9ヶ月先", " 今日", "0");
  // Stored 5 is not among 0, 3, 6, 9 and 12 months; it shows " 今日" and OK writes "0", not the
  // starred 3 months.
  row("Date.start unknown", "Date.start", "5", "Date.start", " 今日", "", "0");
  row("Auto.sync", "Auto.sync", "Yes", "Auto.sync", "1", "0", "No");
  row("Auto.sync.time", "Auto.sync.time", "30", "Auto.sync.time", " 30分", " 60分", "60");
  // Stored 7 is not among 5, 10, 15, 30 and 60, so the starred 15 is shown and OK writes "15"
  // back.
  row("Auto.sync.time 7", "Auto.sync.time", "7", "Auto.sync.time", "*15分", "", "15");
  row("Auto.sync.exit", "Auto.sync.exit", "-", "Auto.sync.exit", "0", "1", "Yes");
  // "YES" reads as ticked, so the stored value is compared regardless of case (likewise "no" in
  // the Memo row).
  row("Delete.sync", "Delete.sync", "YES", "Delete.sync", "1", "0", "No");
  // Delete.Warning is a combo: "2" shows the cancel item, and choosing the warning item writes
  // "1".
  row("Delete.Warning", "Delete.Warning", "2", "Delete.Warning", " 全部削除は中止する。",
      " 全部削除は警告を出す。", "1");
  row("Delete.Mode", "Delete.Mode", "0", "Delete.Mode", " 自分だけ削除する。",
      "*全参加者の予定を削除する。", "1");
  // An unknown Delete.Mode shows the starred item and OK writes "1".
  row("Delete.Mode other", "Delete.Mode", "5", "Delete.Mode", "*全参加者の予定を削除する。", "",
      "1");
  row("Icon.click", "Icon.click", "No", "Icon.click", "0", "1", "Yes");
  // These boxes are inverted: "No" shows ticked and unticking writes "Yes"; Person, Factory, Memo,
  // Exceptions and Yearly.sync behave the same way.
  row("Limit", "Limit", "No", "Limit", "1", "0", "Yes");
  row("Person", "Person", "Yes", "Person", "0", "1", "No");
  row("Factory", "Factory", "-", "Factory", "0", "1", "No");
  row("Memo", "Memo", "no", "Memo", "1", "0", "Yes");
  row("Exceptions", "Exceptions", "Yes", "Exceptions", "0", "1", "No");
  row("Error.overlook", "Error.overlook", "-", "Error.overlook", "0", "1", "Yes");
  // The two connection items store "Direct" and "Preconfig"; an absent key shows the starred
  // Preconfig item.
  row("Http.Connect", "Http.Connect", "Direct", "Http.Connect", " ダイレクト接続",
      "*Windowsの「インターネットオプション」に従う", "Preconfig");
  row("Http.Connect absent", "Http.Connect", "-", "Http.Connect",
      "*Windowsの「インターネットオプション」に従う", " ダイレクト接続", "Direct");
  // Unticking writes the empty string, not "No"; an absent key shows unticked.
  row("Office.Mode", "Office.Mode", "ALL", "Office.Mode", "1", "0", "");
  row("Office.Mode absent", "Office.Mode", "-", "Office.Mode", "0", "1", "ALL");
  // A box over a number: "2" shows ticked, unticking writes "0", and ticking from absent writes
  // "1".
  row("List.Cache", "List.Cache", "2", "List.Cache", "1", "0", "0");
  // The rule combo writes the same List.Cache key as the box: stored 1 shows the first item, and
  // choosing the third writes 3, so the value is position plus one.
  row("List.Cache rule", "List.Cache", "1", "List.Cache.Rule", " アプリ起動毎",
      " 週最初の起動（月・・・）", "3");
  row("List.Cache off", "List.Cache", "-", "List.Cache", "0", "1", "1");
  // The leading space in " Level1" is still read as Level1, shown as the second item; the third
  // item writes "Level2".
  row("OutlookConnection", "OutlookConnection", " Level1", "OutlookConnection",
      " 読み書き同時モード", " 読み書き独立モード", "Level2");
  row("OutlookConnection normal", "OutlookConnection", "Level2", "OutlookConnection",
      " 読み書き独立モード", "*通常", "");
  // Unknown: the connection is released after each run, as with "Level1".
  row("OutlookConnection unknown", "OutlookConnection", "Level9", "OutlookConnection",
      " 読み書き同時モード", "", "Level1");
  row("Alarm.Enable", "Alarm.Enable", "Yes", "Alarm.Enable", "1", "0", "No");
  // Stored in minutes: 60 shows one hour, and two weeks writes 14 × 24 × 60 = 20160; one day in
  // the next row is 1440.
  row("Alarm.Time", "Alarm.Time", "60", "Alarm.Time", " 1時間", " 2週", "20160");
  row("Alarm.Time absent", "Alarm.Time", "-", "Alarm.Time", "*15分", " 1日", "1440");
  row("Alarm.File.Enable", "Alarm.File.Enable", "-", "Alarm.File.Enable", "0", "1", "Yes");
  // A free-text path with non-ASCII characters must come back unchanged.
  row("Alarm.File", "Alarm.File", "/tmp/a.wav", "Alarm.File", "/tmp/a.wav",
      "/home/山田/チャイム.wav", "/home/山田/チャイム.wav");
  row("Yearly.sync", "Yearly.sync", "-", "Yearly.sync", "0", "1", "No");
  row("Location.sync", "Location.sync", "Yes", "Location.sync", "1", "0", "No");
  row("Location.sync.Txt", "Location.sync.Txt", "-", "Location.sync.Txt", "祝日", "祝日 社内行事",
      "祝日 社内行事");
  row("cat+sub.Enable", "cat+sub.Enable", "-", "cat+sub.Enable", "0", "1", "Yes");
  row("cat+sub.allevent", "cat+sub.allevent", "Yes", "cat+sub.allevent", " すべての予定に対応",
      "*表題の無い予定のみ対応", "No");
  // Radio rows: absent shows the POST option, and choosing GET writes "Default" together with
  // Browser.get=Yes (checked below).
  row("Browser IE", "Browser", "-", "Browser",
      "インターネット・エクスプローラでシングルサインオンする(&POST)",
      "標準のブラウザでシングルサインオンする(&GET)", "Default");
  // "Default" without Browser.get shows the login-screen option, and choosing POST writes "IE".
  row("Browser default", "Browser", "Default", "Browser",
      "標準のブラウザでログイン画面を表示する(&N)",
      "インターネット・エクスプローラでシングルサインオンする(&POST)", "IE");
}

void SettingsSheetTest::everyControlReadsAndWritesItsKey() {
  QFETCH(QString, key);
  QFETCH(QString, stored);
  QFETCH(QString, control);
  QFETCH(QString, shown);
  QFETCH(QString, change);
  QFETCH(QString, written);
  const std::string key_text = key.toStdString();
  // "-" rows open the sheet on a store without the key.
  if (stored != "-") Set(key_text.c_str(), stored);
  ui::SettingsSheet sheet(host_, *settings_);
  // The control kind is found by object name: checkbox, then combo, then line edit; anything else
  // is a radio group whose buttons are named control plus "." and a suffix, such as "Browser.2".
  if (auto* box = sheet.findChild<QCheckBox*>(control)) {
    QCOMPARE(box->isChecked() ? "1" : "0", shown);
    if (!change.isEmpty()) box->setChecked(change == "1");
  } else if (auto* combo = sheet.findChild<QComboBox*>(control)) {
    QCOMPARE(combo->currentText(), shown);
    if (!change.isEmpty()) {
      const int index = combo->findText(change);
      QVERIFY(index >= 0);
      combo->setCurrentIndex(index);
      // setCurrentIndex does not emit activated, which Qt sends only on user choice, so it is
      // emitted by hand for code that reacts to a chosen item.
      emit combo->activated(index);
    }
  } else if (auto* edit = sheet.findChild<QLineEdit*>(control)) {
    QCOMPARE(edit->text(), shown);
    if (!change.isEmpty()) edit->setText(change);
  } else {
    QString checked;
    QRadioButton* target = nullptr;
    for (QRadioButton* radio : sheet.findChildren<QRadioButton*>()) {
      if (!radio->objectName().startsWith(control + ".")) continue;
      if (radio->isChecked()) checked = radio->text();
      if (radio->text() == change) target = radio;
    }
    QCOMPARE(checked, shown);
    // Radio rows always name a change, and that text must match one of the group's buttons.
    QVERIFY(target != nullptr);
    target->setChecked(true);
  }
  // Writing happens on accept; the key is then read straight from the store.
  sheet.accept();
  QCOMPARE(Get(key_text.c_str()), written);
  if (key == "Browser" && written == "Default") QCOMPARE(Get("Browser.get"), QStringLiteral("Yes"));
  // Read back as written.
  if (!change.isEmpty()) {
    // A second sheet over the written store must show the new choice; radio rows are only checked
    // through the written value.
    ui::SettingsSheet again(host_, *settings_);
    if (auto* box = again.findChild<QCheckBox*>(control)) {
      QCOMPARE(box->isChecked() ? "1" : "0", change);
    } else if (auto* combo = again.findChild<QComboBox*>(control)) {
      QCOMPARE(combo->currentText(), change);
    } else if (auto* edit = again.findChild<QLineEdit*>(control)) {
      QCOMPARE(edit->text(), change);
    }
  }
}

void SettingsSheetTest::dependentControlsFollowTheirBoxesAtStartAndOnEveryClick() {
  struct Case {
    const char* box;
    QStringList dependents;
  };
  // Each box with the controls that must be enabled exactly while it is ticked.
  const Case cases[] = {
      {"Schedule", {"Schedule.out"}},
      {"ToDO", {"ToDO.out"}},
      {"Address", {"Address.out"}},
      {"Auto.sync", {"Auto.sync.time", "Auto.sync.exit"}},
      {"Delete.sync", {"Delete.Warning", "Delete.Mode", "Restore"}},
      {"List.Cache", {"List.Cache.Rule"}},
      {"Alarm.Enable", {"Alarm.File.Enable", "Alarm.File", "Alarm.File.Browse"}},
      {"Location.sync", {"Location.sync.Txt"}},
      {"cat+sub.Enable", {"cat+sub.allevent"}},
  };
  // Start: the boxes as stored (sound on, the rest as their defaults).
  Set("Alarm.File.Enable", "Yes");
  // Schedule starts unticked while most boxes keep their defaults, so both start states are
  // covered.
  Set("Schedule", "No");
  ui::SettingsSheet sheet(host_, *settings_);
  for (const Case& c : cases) {
    auto* box = Find<QCheckBox>(sheet, c.box);
    QVERIFY(box != nullptr);
    // The state is checked at start and after one and two clicks; the third click leaves each box
    // opposite to how it started.
    for (int click = 0; click < 3; ++click) {
      for (const QString& name : c.dependents) {
        // Looked up by key name through the sheet, which also covers the Restore push button.
        QWidget* widget = sheet.control(name.toStdString());
        QVERIFY2(widget != nullptr, qPrintable(name));
        QVERIFY2(widget->isEnabled() == box->isChecked(),
                 qPrintable(QString("%1 after %2 clicks").arg(name).arg(click)));
      }
      box->click();
    }
  }
  // The sound file needs both the alarm and the sound.
  auto* alarm = Find<QCheckBox>(sheet, "Alarm.Enable");
  auto* sound = Find<QCheckBox>(sheet, "Alarm.File.Enable");
  // Set directly and not clicked, so the alarm is on whatever the loop left it at.
  alarm->setChecked(true);
  // Sound was stored as "Yes" and has had no clicks, so this one click turns it off.
  sound->click();
  QVERIFY(!sound->isChecked());
  QVERIFY(!sheet.control("Alarm.File")->isEnabled());
  QVERIFY(!sheet.control("Alarm.File.Browse")->isEnabled());
  // Alarm.Time follows only the alarm box, so it stays enabled after the sound is turned off.
  QVERIFY(sheet.control("Alarm.Time")->isEnabled());
}

void SettingsSheetTest::cancelWritesNothing() {
  // 7 is a value that OK would rewrite as 15, so this also shows that Cancel does not normalise
  // it.
  Set("Auto.sync.time", "7");
  Set("Schedule", "No");
  const std::string before = IniBytes(*settings_);
  ui::SettingsSheet sheet(host_, *settings_);
  Find<QCheckBox>(sheet, "Schedule")->click();
  // A checkbox, a combo, an edit and a radio are all changed before the reject.
  Find<QComboBox>(sheet, "Date.start")->setCurrentIndex(4);
  Find<QLineEdit>(sheet, "Location.sync.Txt")->setText(Q("休日"));
  Find<QRadioButton>(sheet, "Browser.2")->setChecked(true);
  sheet.reject();
  QCOMPARE(IniBytes(*settings_), before);
}

void SettingsSheetTest::okWithoutChangesLeavesWhatARunReads() {
  // A fresh profile, and one with values of every kind.
  for (bool filled : {false, true}) {
    Fresh();
    if (filled) {
      // Includes values the sheet reads leniently, such as " Level2" with a leading space.
      for (auto [key, value] : {std::pair{"Schedule", "No"},
                                {"Date.start", "12"},
                                {"Limit", "No"},
                                {"Delete.sync", "Yes"},
                                {"Delete.Mode", "0"},
                                {"Auto.sync.time", "60"},
                                {"OutlookConnection", " Level2"},
                                {"Office.Mode", "ALL"},
                                {"Alarm.Enable", "Yes"},
                                {"Alarm.Time", "30"},
                                {"Alarm.File", "/a b/c.wav"},
                                {"Location.sync.Txt", "祝日 振替"},
                                {"cat+sub.allevent", "Yes"},
                                {"Browser", "Default"},
                                {"Browser.get", "Yes"}}) {
        Set(key, Q(value));
      }
    }
    // Compared as the run reads the settings, so OK may rewrite keys as long as a run sees the
    // same values.
    const core::RunSettings before =
        core::ReadRunSettings(*settings_, core::ReadWindowOptions(*settings_));
    // Compared as a raw string as well, not only through the run settings.
    const std::string list_cache = settings_->GetString("Option", "List.Cache");
    ui::SettingsSheet sheet(host_, *settings_);
    sheet.accept();
    QVERIFY(core::ReadRunSettings(*settings_, core::ReadWindowOptions(*settings_)) == before);
    QCOMPARE(settings_->GetString("Option", "List.Cache"), list_cache);
    // Stored now, so the first start does not ask for the settings again.
    QCOMPARE(Get("Schedule"), filled ? QStringLiteral("No") : QStringLiteral("Yes"));
  }
}

void SettingsSheetTest::endButtonsAskEndAndReport() {
  // A process list of our own: two "Outlook" processes and one "WMDC.EXE", each a real
  // sleeping child of this test, so that ending them ends nothing else.
  TempFolder proc;
  std::vector<pid_t> children;
  auto add = [&](const char* program) {
    const pid_t pid = SpawnSleeper();
    QVERIFY(pid > 0);
    children.push_back(pid);
    const std::string folder = proc.path() + std::to_string(pid);
    QVERIFY(mkdir(folder.c_str(), 0700) == 0);
    // symlink makes the link even though the target does not exist, so only the link's name
    // carries the program.
    QVERIFY(symlink((std::string("/opt/office/") + program).c_str(), (folder + "/exe").c_str()) ==
            0);
  };
  // The two Outlook names differ only in case.
  add("OUTLOOK.EXE");
  add("outlook.exe");
  add("WMDC.EXE");
  // Binds the end hook to one process folder and passes the test's effective uid.
  auto ender = [&](const std::string& folder) {
    return [folder](std::string_view name, bool terminate) {
      return platform::EndProcesses(folder, name, terminate, geteuid());
    };
  };

  ui::SettingsSheet sheet(host_, *settings_);
  sheet.end_processes = ender(proc.path());
  // Queued in order: Yes for the confirmation question, then OK for the report box.
  host_.AnswerNextMessageBox(core::id::kYes);
  host_.AnswerNextMessageBox(core::id::kOk);
  // The report lists every name with the count ended in brackets: both Outlook children count as
  // 2, and WMDC.EXE is the one ended under the fourth ActiveSync name.
  Find<QPushButton>(sheet, "EndActiveSync")->click();
  std::vector<HostCall> boxes = host_.CallsOf(HostCall::kMessageBox);
  QCOMPARE(boxes.size(), size_t{2});
  QVERIFY(QString::fromStdString(boxes[0].text)
              .endsWith(Q("「はい」をクリックすると処理をを開始します。\n「いいえ」をクリックすると"
                          "この操作を終了します。")));
  QCOMPARE(QString::fromStdString(boxes[1].text),
           Q("OUTLOOK：操作が完了しました(2)\nActiveSync1：操作が完了しました(0)\n"
             "ActiveSync2：操作が完了しました(0)\nActiveSync3：操作が完了しました(0)\n"
             "ActiveSync4：操作が完了しました(1)\nActiveSync5：操作が完了しました(0)\n"));
  // The three children were ended.
  for (pid_t child : children) {
    int status = 0;
    // Reaps each child; WIFSIGNALED shows a signal ended it, since sleep would otherwise have
    // exited normally after 300 seconds.
    QCOMPARE(waitpid(child, &status, 0), child);
    QVERIFY(WIFSIGNALED(status));
  }

  // None running: completed all the same; a list that cannot be read: not completed.
  struct Case {
    std::string folder;
    const char* report;
  };
  for (const Case& c :
       {Case{proc.path(), "操作が完了しました。"},
        Case{proc.path() + "missing",
             "操作が完了できませんでした。タスクマネージャーのプロセスから OUTLOOK.EXE "
             "を削除してください。"}}) {
    // A fresh host, so boxes[1] is this round's report.
    host_ = ScriptedHost();
    for (pid_t child : children) {
      // With every child folder gone, the first case finds no matches, and the second points at a
      // folder that does not exist.
      std::filesystem::remove_all(proc.path() + std::to_string(child));
    }
    sheet.end_processes = ender(c.folder);
    host_.AnswerNextMessageBox(core::id::kYes);
    host_.AnswerNextMessageBox(core::id::kOk);
    Find<QPushButton>(sheet, "EndOutlook")->click();
    boxes = host_.CallsOf(HostCall::kMessageBox);
    QCOMPARE(boxes.size(), size_t{2});
    QCOMPARE(QString::fromStdString(boxes[1].text), Q(c.report));
    // Both outcomes come in an OK box with the exclamation icon.
    QCOMPARE(boxes[1].style, core::mb::kOk | core::mb::kIconExclamation);
  }
}

void SettingsSheetTest::soundFileDialogFiltersStartsInTheRightFolderAndPlays() {
  TempFolder media;
  const QString wav = QString::fromStdString(media.path()) + Q("チャイム.wav");
  // The dialog accepts existing files only, so the file must exist; its content does not matter.
  testing_support::WriteFile(wav.toStdString(), "RIFF");

  ui::SoundFileDialog dialog(wav);
  QCOMPARE(dialog.objectName(), QStringLiteral("CMyFileDialog"));
  QCOMPARE(dialog.nameFilters(), QStringList({Q("サウンドファイル(*.wav)")}));
  QCOMPARE(dialog.fileMode(), QFileDialog::ExistingFile);
  QCOMPARE(dialog.defaultSuffix(), QStringLiteral("wav"));
  // Compared as canonical paths, so symlinks and trailing separators in the temp path do not
  // matter.
  QCOMPARE(QDir(dialog.directory()).canonicalPath(),
           QDir(QString::fromStdString(media.path())).canonicalPath());
  {
    // No path yet: the user's documents folder.
    TempFolder home;
    // The dialog reads its start folder when it is built, so the environment is set just before
    // and restored right after.
    const QByteArray old_home = qgetenv("HOME"), old_config = qgetenv("XDG_CONFIG_HOME");
    qputenv("HOME", QByteArray::fromStdString(home.path()));
    // With no user-dirs file under this config folder, Qt's documents location falls back to
    // HOME/Documents.
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(home.path() + "config"));
    QVERIFY(QDir().mkpath(QString::fromStdString(home.path() + "Documents")));
    ui::SoundFileDialog empty_path(QString{});
    qputenv("HOME", old_home);
    qputenv("XDG_CONFIG_HOME", old_config);
    QCOMPARE(QDir(empty_path.directory()).canonicalPath(),
             QDir(QString::fromStdString(home.path() + "Documents")).canonicalPath());
  }

  // The play button plays the selected file through the first player that starts.
  QStringList started;
  bool paplay_present = true;
  // Records each start and fails only for paplay while it is marked absent, so a fallback to
  // another player can be seen.
  dialog.start_program = [&](const QString& program, const QStringList& arguments) {
    started << program + " " + arguments.join(" ");
    return program != "paplay" || paplay_present;
  };
  dialog.selectFile(wav);
  dialog.play_button()->click();
  // paplay started, so no other player was tried.
  QCOMPARE(started, QStringList({"paplay " + wav}));
  started.clear();
  paplay_present = false;
  dialog.play_button()->click();
  // paplay failed, so aplay was started next with the same file.
  QCOMPARE(started, QStringList({"paplay " + wav, "aplay " + wav}));

  // A file that is not there plays nothing.
  started.clear();
  // A missing file or an empty path returns false before any player is started.
  QVERIFY(!ui::PlaySoundFile(wav + "x", dialog.start_program));
  QVERIFY(!ui::PlaySoundFile(QString(), dialog.start_program));
  QVERIFY(started.isEmpty());
  // Neither player there: nothing happens, and no box.
  QVERIFY(!ui::PlaySoundFile(wav, [](const QString&, const QStringList&) { return false; }));
  // Starting a program that does not exist reports failure instead of throwing.
  QVERIFY(ui::StartDetached("/nonexistent/player", {}) == false);
}

void SettingsSheetTest::alarmSoundButtonPutsTheChosenPathInTheEdit() {
  TempFolder media;
  const QString wav = QString::fromStdString(media.path()) + "bell.wav";
  testing_support::WriteFile(wav.toStdString(), "RIFF");
  Set("Alarm.Enable", "Yes");
  Set("Alarm.File.Enable", "Yes");
  ui::SettingsSheet sheet(host_, *settings_);
  // Through the real dialog: chosen in it and confirmed.
  QTimer::singleShot(0, [&] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    QVERIFY(dialog != nullptr);
    dialog->selectFile(wav);
    // accept is invoked through the meta-object system, as a queued user confirmation would be.
    QMetaObject::invokeMethod(dialog, "accept");
  });
  Find<QPushButton>(sheet, "Alarm.File.Browse")->click();
  QCOMPARE(Find<QLineEdit>(sheet, "Alarm.File")->text(), wav);
  // Cancelled: the edit keeps its path.
  sheet.choose_sound_file = [](const QString&) { return QString(); };
  Find<QPushButton>(sheet, "Alarm.File.Browse")->click();
  QCOMPARE(Find<QLineEdit>(sheet, "Alarm.File")->text(), wav);
  sheet.accept();
  QCOMPARE(Get("Alarm.File"), wav);
}

void SettingsSheetTest::helpShowsTheStatusAndSaysWhenThereIsNone() {
  ui::SettingsSheet sheet(host_, *settings_);
  auto* help = sheet.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Help);
  QCOMPARE(help->text(), Q("ヘルプ"));
  int opened = 0;
  // The hook returns whether help opened; true means no box is shown.
  sheet.open_help = [&] {
    ++opened;
    return true;
  };
  help->click();
  QCOMPARE(opened, 1);
  // Failure shows a box, so its answer is queued first.
  sheet.open_help = [] { return false; };
  host_.AnswerNextMessageBox(core::id::kOk);
  help->click();
  // The status text is shown on both clicks, and the box only after the failed one.
  QCOMPARE(host_.Transcript(),
           (std::vector<std::string>{"status: ヘルプを表示...", "status: ヘルプを表示...",
                                     "box: ヘルプファイルが見つかりませんでした。"}));
}

void SettingsSheetTest::restoreButtonCallsItsHook() {
  // Restore is enabled only while Delete.sync is ticked, and a disabled button ignores click().
  Set("Delete.sync", "Yes");
  ui::SettingsSheet sheet(host_, *settings_);
  Find<QPushButton>(sheet, "Restore")->click();  // not wired: nothing happens
  int opened = 0;
  sheet.open_restore = [&] { ++opened; };
  Find<QPushButton>(sheet, "Restore")->click();
  QCOMPARE(opened, 1);
}

void SettingsSheetTest::mainWindowAfterTheSheet() {
  platform::FixedClock clock{testing_support::LocalTime(2026, 12, 12, 10), 5000};
  platform::NullShell shell;
  // Points XDG config at the temp folder for the program's lifetime; it is unset after the program
  // is destroyed.
  setenv("XDG_CONFIG_HOME", temp_->path().c_str(), 1);
  Set("Auto.sync", "Yes");
  Set("Auto.sync.time", "15");
  settings_->PutString("Office7", "URL", "http://127.0.0.1:9/");
  settings_->PutString("Office7", "User", "yamada");
  // Set by the page factory, so the test can read the page's recorded events while the program
  // owns the page.
  testing_support::ScriptedPage* page = nullptr;
  {
    ui::Program program(clock, temp_->path(), temp_->path() + "store.db", shell,
                        [&](QWidget* parent) {
                          auto made = std::make_unique<testing_support::ScriptedPage>(parent);
                          page = made.get();
                          return made;
                        });
    program.Start({});
    ui::MainWindow& window = program.window();

    // The menu opens the sheet itself.
    QString seen;
    // Runs inside the sheet's modal loop, notes which window is modal, and rejects it so
    // RunCommand returns.
    QTimer::singleShot(0, [&] {
      QWidget* modal = QApplication::activeModalWidget();
      if (modal != nullptr) seen = modal->objectName();
      if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->reject();
    });
    window.RunCommand(ui::command::kSettings);
    QCOMPARE(seen, QStringLiteral("CPropSheet"));

    // Its restore button opens the program's restore dialog.
    Set("Delete.sync", "Yes");
    QString restore_seen;
    // The inner timer is queued before Restore is clicked, so it fires inside the restore dialog's
    // own loop and closes it; the sheet is rejected afterwards.
    QTimer::singleShot(0, [&] {
      auto* sheet = qobject_cast<ui::SettingsSheet*>(QApplication::activeModalWidget());
      QVERIFY(sheet != nullptr);
      QTimer::singleShot(0, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal != nullptr) restore_seen = modal->objectName();
        if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->reject();
      });
      Find<QPushButton>(*sheet, "Restore")->click();
      sheet->reject();
    });
    window.RunCommand(ui::command::kSettings);
    QCOMPARE(restore_seen, QStringLiteral("CMeldoReload"));
    Set("Delete.sync", "No");

    // An unchanged interval keeps its due time; a new one counts from the sheet's close.
    const std::int64_t due = window.auto_sync_due().due_ms();
    // A sheet that changes nothing, so only the due-time handling is exercised.
    window.open_settings_dialog = [] {};
    window.RunCommand(ui::command::kSettings);
    QCOMPARE(window.auto_sync_due().due_ms(), due);
    // The expected due time below is the earlier due plus these 5,000 ms plus 30 minutes in
    // milliseconds (1,800,000).
    clock.Advance(std::chrono::seconds(5));
    window.open_settings_dialog = [&] {
      Set("Auto.sync.time", "30");
      Set("Delete.sync", "Yes");
    };
    QSignalSpy requests(&window, &ui::MainWindow::syncRequested);
    window.RunCommand(ui::command::kSettings);
    QCOMPARE(window.options().auto_sync_time, 30);
    QCOMPARE(window.auto_sync_due().due_ms(), due + 5'000 + 30 * 60'000);
    // Turning Delete.sync on reaches the page as a shown delete button; Shown reads the newest
    // show or hide event.
    QVERIFY(page->Shown("button-delete"));
    QCOMPARE(requests.count(), 0);  // no restore chosen

    // A restore chosen in the settings: a sync is requested at once.
    window.open_settings_dialog = [&] {
      // A restore chosen while the sheet is open makes the window request one sync once the sheet
      // closes.
      program.engine().set_restore_selection(core::restore::kScheduleToGroupware);
    };
    window.RunCommand(ui::command::kSettings);
    QCOMPARE(requests.count(), 1);
    // Not run here: the request is dropped with the window.
    program.engine().set_restore_selection(0);
  }
  // Unset only after the program's scope has ended.
  unsetenv("XDG_CONFIG_HOME");
}

void SettingsSheetTest::screenshot() {
  // Turns on the boxes and fills the fields, so the dependent controls are enabled and show text
  // in the shots.
  Set("Auto.sync", "Yes");
  Set("Delete.sync", "Yes");
  Set("Alarm.Enable", "Yes");
  Set("Alarm.File.Enable", "Yes");
  Set("Alarm.File", Q("/home/山田/サウンド/チャイム.wav"));
  Set("Location.sync", "Yes");
  Set("Location.sync.Txt", Q("祝日 社内行事"));
  ui::SettingsSheet sheet(host_, *settings_);
  const char* names[] = {"basic", "common", "office", "outlook", "browser", "version"};
  sheet.show();
  for (int page = 0; page < 6; ++page) {
    sheet.pages()->setCurrentIndex(page);
    // Lets the newly selected page lay itself out and paint before the screenshot is taken.
    QCoreApplication::processEvents();
    QVERIFY(
        testing_support::KeepScreenshot(sheet, QStringLiteral("settings-sheet-") + names[page]));
  }
}

// Creates the QApplication and runs the slots in declaration order; the moc include is needed
// because the Q_OBJECT class is defined in this .cpp file.
QTEST_MAIN(SettingsSheetTest)
#include "settings_sheet_test.moc"
