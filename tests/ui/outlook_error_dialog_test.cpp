/*
 * Tests the dialog shown when Outlook schedule data cannot be read. It checks the dialog's fixed
 * face: text, white background, icon and one OK button. Clicking the FAQ link must ask a Yes/No
 * question, and the help page reaches the recording shell only on Yes. The question can also go
 * through the replaceable ask callback, and an empty help address hides the link. Each test builds
 * its own RecordingShell and dialog, so no opened list carries over from an earlier test.
 */
#include "ui/outlook_error_dialog.h"

#include <QAbstractButton>
#include <QDialogButtonBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include "mock/recording_shell.h"

namespace {

using testing_support::RecordingShell;

// Help page address given to every dialog; the tests compare the shell's opened list with it to
// show that it reaches the shell unchanged.
const char kUrl[] = "file:///usr/share/meldo/help/index.html#faq";

}  // namespace

// QtTest runs only the private slots as test cases, so AnswerNextBox, declared above them, is a
// helper and never runs as a test.
class OutlookErrorDialogTest : public QObject {
  Q_OBJECT

  // What the next modal message box showed, and the button that closed it.
  struct SeenBox {
    QString title, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    // The whole set of standard buttons is kept, so a test can require exactly Yes and No and not
    // just their presence.
    QMessageBox::StandardButtons buttons;
    // Stays false if no box came up before the click returned, so an unasked question fails on its
    // own check and not on empty text.
    bool seen = false;
  };

  // Answers the next modal message box with `button` once it is up.
  void AnswerNextBox(QMessageBox::StandardButton button, SeenBox* seen) {
    // The test is blocked inside the click, so this zero-delay shot can only fire in an event loop
    // running during it, such as the one of the message box.
    QTimer::singleShot(0, this, [this, button, seen] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box) {
        // Fired before the box became active: it re-arms another zero-delay shot and looks again
        // on the next pass.
        AnswerNextBox(button, seen);  // not up yet
        return;
      }
      // Everything is read before the click, because the click closes the box.
      seen->seen = true;
      seen->title = box->windowTitle();
      seen->text = box->text();
      seen->icon = box->icon();
      seen->buttons = box->standardButtons();
      box->button(button)->click();
    });
  }

 private Q_SLOTS:
  // Checks the dialog's fixed face, then that OK accepts and hides it without opening anything.
  void ShowsTheTextOnWhiteWithWarningIconAndOk() {
    RecordingShell shell;
    ui::OutlookErrorDialog dialog(shell, kUrl);
    QCOMPARE(dialog.objectName(), QStringLiteral("COutlookError1"));
    QCOMPARE(dialog.windowTitle(), QString::fromUtf8("Orvane Sync for サイボウズ Office"));
    QCOMPARE(
        dialog.text_label()->text(),
        QString::fromUtf8(
            "\n\n\t\tOutlook のスケジュールデータにアクセスできませんでした。\n\n\t\tスケジュール"
            "データ、またはデータが格納されているPSTファイル\n\t\tの破損が考えられます。\n\n"
            "\t\t以下のFAQページにアクセスしてデータの修復、または新規に \n\t\tPST "
            "ファイルを作成してから再度同期を試みてください。"));
    QCOMPARE(dialog.palette().color(QPalette::Window), QColor(Qt::white));
    // The white window colour is only painted when the widget fills its own background, so both
    // settings are checked.
    QVERIFY(dialog.autoFillBackground());
    auto* icon = dialog.findChild<QLabel*>(QStringLiteral("icon"));
    QVERIFY(icon && !icon->pixmap().isNull());

    auto* buttons = dialog.findChild<QDialogButtonBox*>();
    QVERIFY(buttons);
    QCOMPARE(buttons->standardButtons(), QDialogButtonBox::StandardButtons(QDialogButtonBox::Ok));
    // A child only reports itself visible once its window is shown, so the link check needs show()
    // first.
    dialog.show();
    QVERIFY(dialog.faq_link()->isVisible());
    buttons->button(QDialogButtonBox::Ok)->click();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QVERIFY(!dialog.isVisible());
    QVERIFY(shell.opened.empty());
  }

  // Yes must open the help page exactly once, No must open nothing, and in both cases the dialog
  // must stay up.
  void LinkAsksAndOpensThePageOnlyOnYes() {
    struct Case {
      QMessageBox::StandardButton answer;
      std::vector<std::string> opened;
    } cases[] = {{QMessageBox::Yes, {kUrl}}, {QMessageBox::No, {}}};
    for (const Case& c : cases) {
      RecordingShell shell;
      ui::OutlookErrorDialog dialog(shell, kUrl);
      dialog.show();
      SeenBox seen;
      AnswerNextBox(c.answer, &seen);
      // mouseClick returns only after the box answered by AnswerNextBox has closed, so `seen` is
      // already filled below.
      QTest::mouseClick(dialog.faq_link(), Qt::LeftButton);
      QVERIFY(seen.seen);
      QCOMPARE(seen.text,
               QString::fromUtf8("ブラウザで FAQ のページを表示します。\n\nよろしいですか？"));
      QCOMPARE(seen.title, QString::fromUtf8("Orvane Sync for サイボウズ Office"));
      QCOMPARE(seen.icon, QMessageBox::Question);
      QCOMPARE(seen.buttons, QMessageBox::StandardButtons(QMessageBox::Yes | QMessageBox::No));
      QVERIFY(shell.opened == c.opened);
      QVERIFY(dialog.isVisible());  // the dialog stays until OK
    }
  }

  void QuestionCanGoThroughTheHost() {
    RecordingShell shell;
    ui::OutlookErrorDialog dialog(shell, kUrl);
    std::vector<std::string> asked;
    // The caption is ignored; text and style are joined in one string so that a single comparison
    // pins both.
    dialog.ask = [&](std::string_view text, std::string_view, unsigned style) {
      asked.push_back(std::string(text) + "|" + std::to_string(style));
      return 6;  // Yes
    };
    // Called without show(), so the question goes straight to `ask` and no real box is needed.
    dialog.OpenFaq();
    // The numeric style is compared as it stands, so any change to the style the dialog passes
    // fails here.
    QVERIFY(asked == std::vector<std::string>{
                         "ブラウザで FAQ のページを表示します。\n\nよろしいですか？|36"});
    QVERIFY(shell.opened == std::vector<std::string>{kUrl});
  }

  void WithoutAHelpPageThereIsNoLink() {
    RecordingShell shell;
    // An empty help address.
    ui::OutlookErrorDialog dialog(shell, "");
    dialog.show();
    QVERIFY(!dialog.faq_link()->isVisible());
    // No answerer is armed here, so this line relies on OpenFaq raising no box at all.
    dialog.OpenFaq();  // nothing asked, nothing opened
    QVERIFY(shell.opened.empty());
  }
};

QTEST_MAIN(OutlookErrorDialogTest)
#include "outlook_error_dialog_test.moc"
