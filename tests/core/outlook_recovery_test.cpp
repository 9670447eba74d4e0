/*
 * Tests RunOutlookRecoverySteps, a guided recovery that writes a status line and then shows up to
 * four boxes: an OK-only instruction, a Yes/No question, a result box and a closing box. On Yes it
 * ends the process through the supplied ender, stores a new "OutlookConnection" mode in the
 * settings file and then calls the announce callback. The fixture's announce callback checks that
 * the file already holds the mode, so the test enforces writing before announcing; on any other
 * answer the result box, the ender, the write and the announcement are all skipped.
 */
#include "core/outlook_recovery.h"

#include <gtest/gtest.h>

#include "mock/scripted_host.h"
#include "mock/temp_folder.h"

namespace core {
namespace {

using testing_support::HostCall;
using testing_support::ScriptedHost;
using testing_support::TempFolder;

const std::string kTitle = "Orvane Sync for サイボウズ Office";

const std::string kStep1 =
    "【スケジュールデータが同期できない場合には】\n\nステップ１：\n\nOutlook "
    "のデータが更新されない場合は Outlook の作業を中断して終了してください。\n"
    "（Outlookが起動していなければ OK をクリックしてください。）\n\nOutlook が終了したら OK "
    "をクリックしてください。\n(タスクトレイに Outlook が残っていても OK "
    "をクリックしてください。)";
const std::string kQuestion =
    "ステップ２：\n\nタスクトレイの Outlook や非表示で常駐している Outlook "
    "を終了します。\n\n「はい」をクリックして Outlook終了させます。\n\n"
    "「いいえ」をクリックするとこの操作を終了します。";
const std::string kFailed =
    "ステップ３：\n\n操作が完了できませんでした。タスクマネージャーのプロセスから OUTLOOK.EXE "
    "を削除してください。";
const std::string kLast = "ステップ４：再度シンクボタンをクリックしてシンクしてください。";

std::string DoneText(const std::string& mode_name) {
  return "ステップ３：\n\n操作が完了しました。次回からは、Outlook プロセスを残さない方法(" +
         mode_name +
         ")で行います。\n\nこの設定は「シンクとブラウザの設定」で変更することができます。";
}

class OutlookRecoveryTest : public ::testing::Test {
 protected:
  TempFolder temp_;
  SettingsStore settings_{temp_.path() + "roaming"};
  ScriptedHost host_;
  std::vector<std::string> ended_;  // "name/terminate" of each call
  int end_result_ = 0;
  std::vector<std::string> announced_;

  // Wires the fixture's recorders into both callbacks; end_result_ is set per case, so the same
  // ender can return success, a count or -1.
  RecoveryResult Run() {
    return RunOutlookRecoverySteps(
        host_, settings_,
        [this](std::string_view name, bool terminate) {
          ended_.push_back(std::string(name) + (terminate ? "/end" : "/count"));
          return end_result_;
        },
        [this](const std::string& mode) {
          // The window's copy is updated once the key is in the file.
          EXPECT_EQ(settings_.GetString("Option", "OutlookConnection"), mode);
          announced_.push_back(mode);
        });
  }
};

TEST_F(OutlookRecoveryTest, YesEndsOutlookSwitchesTheModeAndTellsTheUser) {
  // The new mode follows the stored value, not the ender's result: empty becomes "Level1", and
  // each stored value in these cases, "Level3" included, becomes "Level2".
  struct Case {
    std::string stored;  // "OutlookConnection" before
    int end_result;      // what ending the processes returns
    std::string mode;    // written afterwards
    std::string message;
  } cases[] = {
      {"", 0, "Level1", DoneText("読み書き同時モード")},
      {"", 2, "Level1", DoneText("読み書き同時モード")},
      {"Level1", 1, "Level2", DoneText("読み書き独立モード")},
      {"Level3", 0, "Level2", DoneText("読み書き独立モード")},
      // The process list could not be taken: the user is told, the mode switches all the same.
      {"", -1, "Level1", kFailed},
      {"Level1", -1, "Level2", kFailed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored + " " + std::to_string(c.end_result));
    host_ = ScriptedHost();
    ended_.clear();
    announced_.clear();
    ASSERT_TRUE(settings_.PutString("Option", "OutlookConnection", c.stored));
    end_result_ = c.end_result;
    // Four answers for four boxes, in box order; the OK-only boxes also take one answer each from
    // the queue.
    host_.AnswerNextMessageBox(id::kOk);
    host_.AnswerNextMessageBox(id::kYes);
    host_.AnswerNextMessageBox(id::kOk);
    host_.AnswerNextMessageBox(id::kOk);

    RecoveryResult result = Run();

    EXPECT_EQ(result.new_mode, c.mode);
    EXPECT_EQ(result.ended, c.end_result);
    EXPECT_EQ(ended_, std::vector<std::string>{"OUTLOOK.EXE/end"});
    EXPECT_EQ(settings_.GetString("Option", "OutlookConnection"), c.mode);
    EXPECT_EQ(announced_, std::vector<std::string>{c.mode});
    EXPECT_EQ(host_.Transcript(),
              (std::vector<std::string>{"status: 【スケジュールデータが同期できない場合には】",
                                        "box: " + kStep1, "box: " + kQuestion, "box: " + c.message,
                                        "box: " + kLast}));
    std::vector<HostCall> boxes = host_.CallsOf(HostCall::kMessageBox);
    ASSERT_EQ(boxes.size(), 4u);
    // Only the closing box carries the information icon; the three before it carry the exclamation
    // icon.
    const unsigned styles[] = {mb::kOk | mb::kIconExclamation, mb::kYesNo | mb::kIconExclamation,
                               mb::kOk | mb::kIconExclamation, mb::kOk | mb::kIconInformation};
    for (size_t i = 0; i < boxes.size(); ++i) {
      EXPECT_EQ(boxes[i].caption, kTitle);
      EXPECT_EQ(boxes[i].style, styles[i]) << i;
    }
  }
}

TEST_F(OutlookRecoveryTest, AnythingButYesAtTheQuestionGoesStraightToTheLastStep) {
  for (int answer : {id::kNo, id::kCancel}) {
    host_ = ScriptedHost();
    ASSERT_TRUE(settings_.PutString("Option", "OutlookConnection", "Level1"));
    host_.AnswerNextMessageBox(id::kOk);
    // Three answers only, since no result box follows a No or Cancel; new_mode stays empty, and
    // the stored mode and the ender are left alone.
    host_.AnswerNextMessageBox(answer);
    host_.AnswerNextMessageBox(id::kOk);

    RecoveryResult result = Run();

    EXPECT_EQ(result.new_mode, "");
    EXPECT_TRUE(ended_.empty());
    EXPECT_TRUE(announced_.empty());
    EXPECT_EQ(settings_.GetString("Option", "OutlookConnection"), "Level1");
    EXPECT_EQ(host_.Transcript(),
              (std::vector<std::string>{"status: 【スケジュールデータが同期できない場合には】",
                                        "box: " + kStep1, "box: " + kQuestion, "box: " + kLast}));
  }
}

}  // namespace
}  // namespace core
