/*
 * Tests the log console window: its shape as a resizable window with one read-only box, and its
 * text. Text() returns the appended pieces byte for byte, while the box shows line ends as its own
 * breaks and scrolls to the end. Closing hides the window and calls on_closed once, but the
 * console keeps collecting. The last test wires on_closed to core::Log, so the log's visible flag
 * follows the close button and ToggleConsole shows the window again.
 */
#include "ui/log_console.h"

#include <QPlainTextEdit>
#include <QScrollBar>
#include <QtTest>

#include "core/log.h"
#include "platform/clock.h"
#include "platform/shell.h"

class LogConsoleTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void IsAResizableWindowWithOneReadOnlyTextBox() {
    ui::LogConsole console;
    QCOMPARE(console.windowTitle(),
             QString::fromUtf8("Orvane Sync for サイボウズ Office ログコンソール"));
    QVERIFY(console.isWindow());
    // Unequal minimum and maximum sizes mean the user can resize the window.
    QVERIFY(console.minimumSize() != console.maximumSize());
    QVERIFY(console.text_box()->isReadOnly());
    QCOMPARE(console.findChildren<QPlainTextEdit*>().size(), 1);
  }

  void KeepsTheTextExactlyAndScrollsToTheEnd() {
    ui::LogConsole console;
    console.SetVisible(true);
    // Mixes CRLF, a bare LF and a line split across two Append calls, so "raw " and "text\n" must
    // join into one line.
    const std::string pieces[] = {"26/12/12-12:04:05 同期開始\r\n", "raw ", "text\n",
                                  "last line without end"};
    std::string all;
    for (const std::string& piece : pieces) {
      console.Append(piece);
      all += piece;
    }
    // Text() keeps the CRLF exactly, unlike the box below.
    QCOMPARE(console.Text(), all);
    // In the box the line ends become its own line breaks.
    QCOMPARE(console.text_box()->toPlainText(),
             QString::fromUtf8("26/12/12-12:04:05 同期開始\nraw text\nlast line without end"));

    // Five hundred lines overflow the box, so the scroll bar gets a range, and a value at its
    // maximum shows the box followed the end.
    for (int i = 0; i < 500; ++i) console.Append("line " + std::to_string(i) + "\r\n");
    QScrollBar* bar = console.text_box()->verticalScrollBar();
    QVERIFY(bar->maximum() > 0);
    QCOMPARE(bar->value(), bar->maximum());
    QVERIFY(console.text_box()->toPlainText().endsWith(QStringLiteral("line 499\n")));

    console.Clear();
    QCOMPARE(console.Text(), std::string());
    QVERIFY(console.text_box()->toPlainText().isEmpty());
  }

  void ClosingHidesItAndTellsTheOwner() {
    ui::LogConsole console;
    int closed = 0;
    console.on_closed = [&] { ++closed; };
    console.SetVisible(true);
    QVERIFY(console.isVisible());
    QVERIFY(console.close());
    QVERIFY(!console.isVisible());
    QCOMPARE(closed, 1);
    // A close on an already hidden window must not call on_closed a second time.
    console.close();  // already hidden: nothing to report
    QCOMPARE(closed, 1);
    // A hidden console still records what is appended.
    console.Append("still collecting\r\n");
    QCOMPARE(console.Text(), std::string("still collecting\r\n"));
  }

  void LogFlagFollowsTheCloseButton() {
    platform::FixedClock clock(platform::FromUtcTime({2026, 12, 12, 3, 4, 5}));
    platform::NullShell shell;
    core::Log log(clock, QDir::tempPath().toStdString() + "/unused-log/", shell);
    ui::LogConsole console;
    // The check after close() depends on this wiring to clear the log's flag.
    console.on_closed = [&] { log.SetConsoleVisible(false); };
    log.StatusLine("before");
    // The line logged before attaching must still appear once the console is shown.
    log.AttachConsole(&console);
    QVERIFY(!console.isVisible());
    log.ToggleConsole();
    QVERIFY(console.isVisible());
    QVERIFY(console.Text().find("before") != std::string::npos);

    console.close();
    QVERIFY(!log.console_visible());
    // The menu command after a close shows the console again.
    log.ToggleConsole();
    QVERIFY(log.console_visible());
    QVERIFY(console.isVisible());
  }
};

QTEST_MAIN(LogConsoleTest)
#include "log_console_test.moc"
