// The desktop program's start-up decisions: the command line in both spellings, the display
// check, the one-instance lock and the stored window position.
#include "ui/start_up.h"

#include <QtTest>
#include <cstdlib>

#include "core/sync_engine.h"
#include "mock/temp_folder.h"
#include "ui/command_line.h"
#include "ui/tray_menu.h"

class StartUpTest : public QObject {
  Q_OBJECT

 private slots:
  void commandLine_data();
  void commandLine();
  void displayIsRequired();
  void secondInstanceIsRefused();
  void storedPosition();
  void trayTip();
};

// Columns: support_log, whether an import was named, its path, the import target bits, and the
// count of arguments left unrecognised.
void StartUpTest::commandLine_data() {
  QTest::addColumn<QStringList>("args");
  QTest::addColumn<bool>("log");
  QTest::addColumn<bool>("named");
  QTest::addColumn<QString>("path");
  QTest::addColumn<int>("bits");
  QTest::addColumn<int>("unknown");
  const int outlook = core::import_mode::kToOutlook;
  const int office = core::import_mode::kToGroupware;
  QTest::newRow("nothing") << QStringList() << false << false << "" << 0 << 0;
  QTest::newRow("log") << QStringList{"/LOG=1"} << true << false << "" << 0 << 0;
  QTest::newRow("log in lower case") << QStringList{"/log=1"} << true << false << "" << 0 << 0;
  QTest::newRow("log with dashes") << QStringList{"--log"} << true << false << "" << 0 << 0;
  // "/LOG=0" does not turn logging off: it is not recognised and lands in the unknown list.
  QTest::newRow("log 0 is no switch") << QStringList{"/LOG=0"} << false << false << "" << 0 << 1;
  // The quotes are removed, but the blank and the case of the path are kept.
  QTest::newRow("quoted path kept as given, Outlook")
      << QStringList{"/IMPORT=\"/home/u/Saved Data.Xml\"", "/IMPORT=OUTLOOK"} << false << true
      << "/home/u/Saved Data.Xml" << outlook << 0;
  // Switch names and target words match in any case; repeated /import targets OR their bits
  // together.
  QTest::newRow("switch names in any case, both targets")
      << QStringList{"/import=\"/tmp/A.XML\"", "/import=office", "/Import=Outlook", "/Log=1"}
      << true << true << "/tmp/A.XML" << (outlook | office) << 0;
  QTest::newRow("quotes taken by the shell")
      << QStringList{"/IMPORT=/tmp/Mixed.Case.xml", "/IMPORT=OFFICE"} << false << true
      << "/tmp/Mixed.Case.xml" << office << 0;
  // An empty quoted path still counts as naming an import.
  QTest::newRow("empty quoted path")
      << QStringList{"/IMPORT=\"\"", "/IMPORT=OFFICE"} << false << true << "" << office << 0;
  // A path given without a target marks the import as named but leaves the bits at 0.
  QTest::newRow("path without a target")
      << QStringList{"/IMPORT=\"/tmp/x.xml\""} << false << true << "/tmp/x.xml" << 0 << 0;
  QTest::newRow("dashes, both") << QStringList{"--import", "/tmp/Y.xml", "--import-to", "both"}
                                << false << true << "/tmp/Y.xml" << (outlook | office) << 0;
  // An unknown side is counted as unknown while its path is still taken.
  QTest::newRow("dashes, unknown side")
      << QStringList{"--import", "/tmp/y.xml", "--import-to", "sideways"} << false << true
      << "/tmp/y.xml" << 0 << 1;
  QTest::newRow("unknown argument")
      << QStringList{"--frobnicate"} << false << false << "" << 0 << 1;
}

void StartUpTest::commandLine() {
  QFETCH(QStringList, args);
  QFETCH(bool, log);
  QFETCH(bool, named);
  QFETCH(QString, path);
  QFETCH(int, bits);
  QFETCH(int, unknown);
  std::vector<std::string> argv;
  // Only the arguments are passed, with no program name, and each is converted to UTF-8.
  for (const QString& arg : args) argv.push_back(arg.toStdString());
  ui::CommandLine line = ui::ParseCommandLine(argv);
  QCOMPARE(line.support_log, log);
  QCOMPARE(line.import_named, named);
  QCOMPARE(QString::fromStdString(line.import_path), path);
  QCOMPARE(line.import_bits, bits);
  QCOMPARE(static_cast<int>(line.unknown.size()), unknown);
}

void StartUpTest::displayIsRequired() {
  // A problem is reported when all three values are null or all are empty; the rows below show
  // that any single non-empty value is enough.
  QVERIFY(ui::NoDisplayProblem(nullptr, nullptr, nullptr).has_value());
  QVERIFY(ui::NoDisplayProblem("", "", "").has_value());
  QVERIFY(!ui::NoDisplayProblem(nullptr, ":0", nullptr).has_value());
  QVERIFY(!ui::NoDisplayProblem(nullptr, nullptr, "wayland-0").has_value());
  QVERIFY(!ui::NoDisplayProblem("offscreen", nullptr, nullptr).has_value());
}

void StartUpTest::secondInstanceIsRefused() {
  testing_support::TempFolder temp;
  // When the first folder is non-empty, the lock file goes into it.
  QCOMPARE(ui::InstanceLockPath("/run/user/1000", temp.path()),
           std::string("/run/user/1000/ORVANE_PFFICE7SYNC.lock"));
  // A null or empty first folder falls back to the second, joined without an added separator, so
  // that folder path must end with its own slash.
  const std::string path = ui::InstanceLockPath(nullptr, temp.path());
  QCOMPARE(path, temp.path() + "ORVANE_PFFICE7SYNC.lock");
  QCOMPARE(ui::InstanceLockPath("", temp.path()), path);

  bool running = true;
  // running starts out true to show that TakeInstanceLock writes it on success.
  auto first = ui::TakeInstanceLock(path, &running);
  QVERIFY(first != nullptr);
  QVERIFY(!running);
  auto second = ui::TakeInstanceLock(path, &running);
  QVERIFY(second == nullptr);
  QVERIFY(running);
  // Once the first has ended, the next start runs.
  first.reset();
  auto third = ui::TakeInstanceLock(path, &running);
  QVERIFY(third != nullptr);
  QVERIFY(!running);
  // A folder that cannot hold the lock does not keep the program from running.
  auto unguarded = ui::TakeInstanceLock(temp.path() + "missing/folder/x.lock", &running);
  QVERIFY(unguarded == nullptr);
  QVERIFY(!running);
}

void StartUpTest::storedPosition() {
  using Position = std::optional<std::pair<int, int>>;
  QCOMPARE(ui::StoredPosition("100", "200"), Position(std::pair{100, 200}));
  QCOMPARE(ui::StoredPosition("-20", "0"), Position(std::pair{-20, 0}));
  // -1 in either coordinate, an empty text, trailing characters or a number beyond int all give no
  // position; since "-20" is accepted, -1 is the only negative shown to be refused.
  for (auto [x, y] : {std::pair{"-1", "200"}, std::pair{"100", "-1"}, std::pair{"-1", "-1"},
                      std::pair{"", "5"}, std::pair{"12px", "5"}, std::pair{"99999999999", "5"}}) {
    // x serves as the failure message.
    QVERIFY2(!ui::StoredPosition(x, y).has_value(), x);
  }
}

// true appends a second line after "\r\n".
void StartUpTest::trayTip() {
  QCOMPARE(ui::TrayTip(false), QString::fromUtf8("Orvane Sync for サイボウズ Office"));
  QCOMPARE(ui::TrayTip(true),
           QString::fromUtf8("Orvane Sync for サイボウズ Office\r\n左クリックでシンクします"));
}

QTEST_MAIN(StartUpTest)
#include "start_up_test.moc"
