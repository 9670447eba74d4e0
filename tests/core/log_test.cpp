/*
 * Tests Log, which stamps status lines with the clock's local time, collects console text in a
 * bounded buffer until an attached ConsoleSink is shown, and writes trace lines to a CP932 file at
 * support level "3333". Ending the support log enciphers the trace and the console text into a
 * separate file, opens the folder through the shell and clears the level. The fixture fixes the
 * clock, so every status line starts with the same Stamp() prefix, and points the log folder at a
 * temporary directory that does not exist yet.
 */
#include "core/log.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "core/support_file.h"
#include "mock/recording_shell.h"
#include "mock/scripted_host.h"
#include "mock/temp_folder.h"
#include "platform/cp932.h"
#include "platform/folders.h"

namespace core {
namespace {

using testing_support::HostCall;
using testing_support::ListFolder;
using testing_support::ReadFile;
using testing_support::ScriptedHost;
using testing_support::TempFolder;
using testing_support::WriteFile;

using testing_support::RecordingShell;

// Stands in for the console window: it keeps every appended piece, counts the appends and records
// the last visibility Log set.
class FakeConsole : public ConsoleSink {
 public:
  void Append(std::string_view text) override {
    text_ += text;
    ++appends;
  }
  std::string Text() const override { return text_; }
  void SetVisible(bool v) override { visible = v; }
  bool visible = false;
  int appends = 0;

 private:
  std::string text_;
};

class LogTest : public ::testing::Test {
 protected:
  // 2026-12-12 03:04:05 UTC, 12:04:05 in Tokyo.
  platform::FixedClock clock_{platform::FromUtcTime({2026, 12, 12, 3, 4, 5})};
  TempFolder temp_;
  std::string folder_ = temp_.path() + "settings/Log/";
  RecordingShell shell_;
  ScriptedHost host_;
  // Declared after clock_, folder_ and shell_ because members are built in declaration order, and
  // the Log needs those three already built.
  Log log_{clock_, folder_, shell_};

  // Two-digit year, date and local time, then a space; every status line begins with it.
  std::string Stamp() const { return "26/12/12-12:04:05 "; }
  std::string TraceFile() const { return folder_ + "meldo.txt"; }
};

TEST_F(LogTest, StatusLineCleansTheTextAndAddsTimestamp) {
  struct Case {
    std::string_view text;
    std::string_view line;  // empty: no line
  } cases[] = {
      {"同期開始", "同期開始"},
      {"  padded\t ", "padded"},
      {"a\r\nb\r\n", "ab"},
      {"lone\nbreak", "lone\nbreak"},
      {"\r\n", ""},
      {" \r\n\t", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    Log log(clock_, folder_, shell_);
    log.StatusLine(c.text);
    // The cases show the cleaning rule: outer blanks are trimmed and CR LF pairs removed while a
    // lone LF stays; text that cleans to nothing writes no line at all, not even a stamp.
    std::string expected = c.line.empty() ? "" : Stamp() + std::string(c.line) + "\r\n";
    EXPECT_EQ(log.ConsoleContents(), expected) << c.text;
  }
}

TEST_F(LogTest, ConsoleCollectsLinesWhileAbsentOrHidden) {
  log_.StatusLine("one");
  log_.ConsoleText("raw text\r\n");
  FakeConsole console;
  log_.AttachConsole(&console);
  EXPECT_FALSE(console.visible);
  EXPECT_EQ(console.Text(), "");
  log_.StatusLine("two");
  EXPECT_EQ(log_.ConsoleContents(), Stamp() + "one\r\nraw text\r\n" + Stamp() + "two\r\n");

  // Showing the console adds its own notice line after everything collected so far, so the sink
  // receives the text in call order.
  log_.ToggleConsole();  // shown: everything collected moves in, in order
  EXPECT_TRUE(console.visible);
  EXPECT_TRUE(log_.console_visible());
  log_.StatusLine("three");
  EXPECT_EQ(console.Text(), Stamp() + "one\r\nraw text\r\n" + Stamp() + "two\r\n" + Stamp() +
                                "サポートコンソール表示...\r\n" + Stamp() + "three\r\n");

  log_.ToggleConsole();  // hidden: lines still collected
  EXPECT_FALSE(console.visible);
  log_.StatusLine("four");
  EXPECT_EQ(log_.ConsoleContents(),
            console.Text() + Stamp() + "サポートコンソール非表示...\r\n" + Stamp() + "four\r\n");
  // While hidden the sink receives nothing new, but ConsoleContents still holds every line.
  EXPECT_EQ(console.Text().find("four"), std::string::npos);
}

TEST_F(LogTest, ConsoleClosedByItsWindowKeepsTheFlagInStep) {
  FakeConsole console;
  log_.AttachConsole(&console);
  log_.SetConsoleVisible(true);
  // A request for the state already in force writes no second notice line.
  log_.SetConsoleVisible(true);  // already shown: no second status line
  EXPECT_TRUE(console.visible);
  EXPECT_TRUE(log_.console_visible());
  EXPECT_EQ(console.Text(), Stamp() + "サポートコンソール表示...\r\n");

  log_.SetConsoleVisible(false);  // the window's close button
  EXPECT_FALSE(console.visible);
  EXPECT_FALSE(log_.console_visible());
  log_.SetConsoleVisible(false);
  // The next menu command shows it again instead of hiding a hidden window.
  log_.ToggleConsole();
  EXPECT_TRUE(console.visible);
  EXPECT_EQ(log_.ConsoleContents(), Stamp() + "サポートコンソール表示...\r\n" + Stamp() +
                                        "サポートコンソール非表示...\r\n" + Stamp() +
                                        "サポートコンソール表示...\r\n");
}

TEST_F(LogTest, UnreadConsoleStaysBounded) {
  std::string line(100, 'x');
  // Each line is about 125 bytes with its stamp, so about 7.5 MB goes in with no visible console;
  // the buffer drops whole lines from the front to stay between 2 and 4 MiB, so it still starts
  // with a stamp and ends with the last line.
  for (int i = 0; i < 60000; ++i) log_.StatusLine(line + std::to_string(i));
  std::string text = log_.ConsoleContents();
  EXPECT_LE(text.size(), 4u << 20);
  EXPECT_GE(text.size(), 2u << 20);
  EXPECT_EQ(text.substr(0, Stamp().size()), Stamp());  // cut at a line start
  EXPECT_EQ(text.substr(text.size() - 7), "59999\r\n");
  // One piece larger than the bound (the held lines of a big answer) keeps its end only.
  std::string piece;
  // 400000 entries of up to 14 bytes make one piece of over 5 MB, above the 4 MiB bound, so only
  // its tail stays, still cut where an entry line starts.
  for (int i = 0; i < 400000; ++i) piece += "entry " + std::to_string(i) + "\r\n";
  log_.ConsoleText(piece);
  text = log_.ConsoleContents();
  EXPECT_LE(text.size(), 4u << 20);
  EXPECT_GE(text.size(), 2u << 20);
  EXPECT_TRUE(text.starts_with("entry ")) << text.substr(0, 20);
  EXPECT_TRUE(text.ends_with("entry 399999\r\n"));
}

TEST_F(LogTest, NoTraceLevelWritesNoFile) {
  // Only "3333" switches tracing on here; empty, short and other digit strings write nothing, and
  // the folder is not even created.
  for (std::string level : {"", "3", "333", "1"}) {
    log_.set_support_level(level);
    log_.StatusLine("同期開始");
    log_.Trace("request");
    log_.Trace("answer\n");
    EXPECT_EQ(ListFolder(folder_), std::vector<std::string>()) << level;
  }
}

TEST_F(LogTest, SupportTraceStartsANewCp932FileEachRun) {
  ASSERT_TRUE(platform::CreateFolderTree(folder_));
  // A trace file from an earlier run is replaced, not appended to, once tracing starts.
  WriteFile(TraceFile(), "last run's trace\n");
  log_.set_support_level("3333");
  log_.Trace("一行目");
  log_.Trace("second\n");
  // An empty trace still writes a line break, and a line already ending in one gets no second, as
  // "second\n" shows.
  log_.Trace("");
  EXPECT_EQ(ReadFile(TraceFile()), platform::Utf8ToCp932("一行目\nsecond\n\n"));
  struct stat st;
  ASSERT_EQ(stat(TraceFile().c_str(), &st), 0);
  // The group and other permission bits must all be clear, so only the owner can read the trace.
  EXPECT_EQ(st.st_mode & 0077, 0u);  // not readable by others
}

TEST_F(LogTest, PlainTraceLevelsKeepTheFileAtTheEnd) {
  // Levels "11" and "12" trace in plain text, and EndSupportLog leaves that file as it is: no
  // enciphered copy and no folder opened, though the level is still cleared.
  for (std::string level : {"11", "12"}) {
    TempFolder temp;
    RecordingShell shell;
    Log log(clock_, temp.path(), shell);
    log.set_support_level(level);
    log.Trace("plain");
    log.EndSupportLog(host_);
    EXPECT_EQ(ReadFile(temp.path() + "meldo.txt"), "plain\n");
    EXPECT_EQ(ListFolder(temp.path()), std::vector<std::string>{"meldo.txt"});
    EXPECT_TRUE(shell.opened.empty());
    EXPECT_EQ(log.support_level(), "");
  }
}

TEST_F(LogTest, SupportLogOnTraceOffLeavesOnlyTheEncipheredFile) {
  FakeConsole console;
  log_.AttachConsole(&console);
  host_.AnswerNextMessageBox(id::kYes);
  // Yes sets the level to "3333", starts a new trace with a heading line, shows the support button
  // (number 1) and logs a start notice as a status line.
  log_.ToggleSupportLog(host_);

  std::vector<HostCall> boxes = host_.CallsOf(HostCall::kMessageBox);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, "Orvane Sync for サイボウズ Office");
  EXPECT_EQ(boxes[0].style, mb::kYesNo | mb::kIconQuestion);
  EXPECT_TRUE(boxes[0].text.ends_with("ログファイル[ meldo.log ]を作成しますか？"));
  EXPECT_TRUE(log_.support_log_on());
  EXPECT_EQ(log_.support_level(), "3333");

  log_.StatusLine("同期終了");
  log_.Trace("<methodResponse>表</methodResponse>");
  log_.ToggleSupportLog(host_);  // off

  // Turning the log off enciphers trace and console into meldo.log, deletes the plain trace, opens
  // the folder through the shell and hides the button (number 0).
  EXPECT_EQ(ListFolder(folder_), std::vector<std::string>{"meldo.log"});
  EXPECT_EQ(shell_.opened, std::vector<std::string>{folder_});
  EXPECT_EQ(log_.support_level(), "");
  std::vector<HostCall> shown = host_.CallsOf(HostCall::kShowPageElement);
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].text, "button-support");
  EXPECT_EQ(shown[0].number, 1);
  EXPECT_EQ(shown[1].text, "button-support");
  EXPECT_EQ(shown[1].number, 0);

  std::string file = ReadFile(folder_ + "meldo.log");
  // The enciphered file must not hold the CP932 bytes of a traced tag, so a plain copy would fail
  // here.
  EXPECT_EQ(file.find(platform::Utf8ToCp932("methodResponse")), std::string::npos);
  std::optional<std::string> plain = DecipherSupportFile(file);
  ASSERT_TRUE(plain);
  // Deciphered, the file holds the trace, then a boxed heading, then the console text with the
  // start and end notices around the status line.
  EXPECT_EQ(platform::Cp932ToUtf8(*plain),
            "【サポートメニューの開始】\n"
            "<methodResponse>表</methodResponse>\n"
            "\n┏━━━━━━━━━┓\n┃【コンソールログ】┃\n┗━━━━━━━━━┛\n\n" +
                Stamp() + "サポートログ開始...\r\n" + Stamp() + "同期終了\r\n" + Stamp() +
                "サポートログ終了...\r\n");

  // Switched on again in the same run, the support log starts a new trace.
  host_.AnswerNextMessageBox(id::kYes);
  log_.ToggleSupportLog(host_);
  // A second Yes rewrites meldo.txt with only the heading, dropping the trace of the earlier
  // session.
  EXPECT_EQ(platform::Cp932ToUtf8(ReadFile(TraceFile())), "【サポートメニューの開始】\n");
}

TEST_F(LogTest, TraceStaysWhenTheSupportFileCannotBeWritten) {
  // A folder named meldo.log makes writing the support file fail; the trace must then keep its
  // content, while the level is still cleared.
  ASSERT_TRUE(platform::CreateFolderTree(folder_ + "meldo.log"));  // a folder in its place
  log_.set_support_level("3333");
  log_.Trace("keep me");
  log_.EndSupportLog(host_);
  EXPECT_EQ(ReadFile(TraceFile()).substr(0, 8), "keep me\n");
  EXPECT_EQ(log_.support_level(), "");
}

TEST_F(LogTest, SupportLogRefusedChangesNothing) {
  // No leaves every piece of state as it was: no level, no button change, no notice line and no
  // folder.
  host_.AnswerNextMessageBox(id::kNo);
  log_.ToggleSupportLog(host_);
  EXPECT_FALSE(log_.support_log_on());
  EXPECT_TRUE(host_.CallsOf(HostCall::kShowPageElement).empty());
  EXPECT_EQ(log_.ConsoleContents(), "");
  EXPECT_EQ(ListFolder(folder_), std::vector<std::string>());
}

TEST_F(LogTest, TraceFileThatCannotBeCreatedIsSkippedQuietly) {
  // A plain file where the log folder's parent should be makes folder creation fail; Trace then
  // drops its line quietly, status lines still reach the console, and EndSupportLog opens nothing.
  WriteFile(temp_.path() + "blocker", "");
  Log log(clock_, temp_.path() + "blocker/Log/", shell_);
  log.set_support_level("3333");
  log.Trace("lost");
  log.StatusLine("still here");
  log.EndSupportLog(host_);
  EXPECT_TRUE(shell_.opened.empty());
  EXPECT_NE(log.ConsoleContents().find("still here"), std::string::npos);
  EXPECT_EQ(ListFolder(temp_.path()), std::vector<std::string>{"blocker"});
}

}  // namespace
}  // namespace core
