/*
 * Checks how ui::HelpPagePath chooses the help page under a prefix with blanks and Japanese in it:
 * nothing when no page exists, the bin/help copy when only that exists, and the share/meldo/help
 * page once it is installed. It also checks that ui::OpenHelpPage passes a file URL with the
 * anchor as its fragment to the shell and reports the shell's failure. A second test reads the
 * shipped help page and requires valid UTF-8, the faq anchor and the FAQ heading.
 */
#include "ui/help_page.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "mock/recording_shell.h"

namespace {

using testing_support::RecordingShell;

// Creates the parent folders first, since neither help folder exists under the temporary root.
void Put(const QString& path) {
  QDir().mkpath(QFileInfo(path).path());
  QFile file(path);
  QVERIFY(file.open(QIODevice::WriteOnly));
  file.write("<html></html>");
}

}  // namespace

class HelpPageTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void FindsTheInstalledPageBeforeTheBuildTreeCopy() {
    QTemporaryDir root;
    // Blanks and Japanese in the path, as a user's home may have.
    const QString prefix = root.filePath(QString::fromUtf8("プログラム dir"));
    const std::string bin = QFile::encodeName(prefix + "/bin").toStdString();
    const QString installed = prefix + "/share/meldo/help/index.html";
    const QString build_tree = prefix + "/bin/help/index.html";
    RecordingShell shell;

    // With no page in either place the path is empty, and opening fails without handing anything
    // to the shell.
    QCOMPARE(ui::HelpPagePath(bin), std::string());
    QVERIFY(!ui::OpenHelpPage(shell, bin));
    QVERIFY(shell.opened.empty());

    Put(build_tree);
    QCOMPARE(ui::HelpPagePath(bin), QFile::encodeName(build_tree).toStdString());
    Put(installed);
    // A trailing slash on the bin folder still leads to the same prefix, and the installed page
    // now wins over the build tree copy.
    QCOMPARE(ui::HelpPagePath(bin + "/"), QFile::encodeName(installed).toStdString());

    QVERIFY(ui::OpenHelpPage(shell, bin, ui::kHelpFaqAnchor));
    QCOMPARE(shell.opened.size(), size_t(1));
    const QUrl url(QString::fromStdString(shell.opened[0]));
    QVERIFY(url.isLocalFile());
    QCOMPARE(url.toLocalFile(), installed);
    QCOMPARE(url.fragment(), QStringLiteral("faq"));
    QVERIFY(QString::fromStdString(shell.opened[0]).startsWith("file:///"));
    // The blank in the folder name must reach the shell percent-encoded, never as a raw space.
    QVERIFY(shell.opened[0].find(' ') == std::string::npos);

    shell.result = false;  // no handler could be started
    QVERIFY(!ui::OpenHelpPage(shell, bin));
  }

  void ShippedPageHasTheFaqSection() {
    QFile page(QStringLiteral(MELDO_SIM_DIR "/../../resources/help/index.html"));
    QVERIFY(page.open(QIODevice::ReadOnly));
    QByteArray bytes = page.readAll();
    QStringDecoder decode(QStringDecoder::Utf8);
    QString text = decode(bytes);
    // A strict UTF-8 decode: any invalid byte sets the error, which would contradict the charset
    // the page declares.
    QVERIFY(!decode.hasError());
    QVERIFY(text.contains(QStringLiteral("id=\"faq\"")));
    QVERIFY(text.contains(QString::fromUtf8("Outlook のデータにアクセスできない場合")));
    QVERIFY(text.contains(QStringLiteral("charset=\"UTF-8\"")));
  }
};

QTEST_MAIN(HelpPageTest)
#include "help_page_test.moc"
