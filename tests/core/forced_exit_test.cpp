/*
 * Tests the two confirm-then-end flows, RunEndOutlook and RunEndActiveSync, against a ScriptedHost
 * that hands out queued message box answers in order and a fake ProcessEnder that records each
 * requested program and returns a scripted result. Each test queues the answers first, runs the
 * flow, then checks the return value, the order of ended programs, and the text, style and caption
 * of every box the host recorded.
 */
#include "core/forced_exit.h"

#include <gtest/gtest.h>

#include <map>

#include "mock/scripted_host.h"

namespace core {
namespace {

using testing_support::HostCall;
using testing_support::ScriptedHost;

const std::string kTitle = "Orvane Sync for サイボウズ Office";
const std::string kOutlookQuestion =
    "タスクトレイの Outlook や非表示で常駐している Outlook "
    "を終了します。\n\n「はい」をクリックして "
    "Outlook終了させます。\n\n「いいえ」をクリックするとこの操作を終了します。";
const std::string kActiveSyncEnd =
    "「はい」をクリックすると処理をを開始します。\n「いいえ」をクリックするとこの操作を終了します"
    "。";

class ForcedExitTest : public ::testing::Test {
 protected:
  ScriptedHost host_;
  // std::less<> makes the map transparent, so find can take the ender's string_view name without
  // building a std::string.
  std::map<std::string, int, std::less<>> results_;  // by program file; 0 when not given
  std::vector<std::string> ended_;                   // "name/terminate", in order

  // Builds the ProcessEnder the flows call: it logs each name with "/end" or "/count" by the
  // terminate flag and returns the result stored in results_ for that program file, or 0 when none
  // is set, so an unlisted program looks as if it ended normally.
  ProcessEnder Ender() {
    return [this](std::string_view name, bool terminate) {
      ended_.push_back(std::string(name) + (terminate ? "/end" : "/count"));
      auto it = results_.find(name);
      return it == results_.end() ? 0 : it->second;
    };
  }
};

TEST_F(ForcedExitTest, OutlookButtonAsksEndsAndReports) {
  struct Case {
    int result;
    std::string report;
  };
  for (const Case& c : {Case{0, "操作が完了しました。"}, Case{2, "操作が完了しました。"},
                        Case{-1,
                             "操作が完了できませんでした。タスクマネージャーのプロセスから "
                             "OUTLOOK.EXE を削除してください。"}}) {
    // The fixture lives across the loop, so host, recorded names and results are reset per case;
    // otherwise earlier boxes and ended names would leak into this case's transcript and ended_
    // checks.
    host_ = ScriptedHost();
    ended_.clear();
    results_ = {{"OUTLOOK.EXE", c.result}};
    host_.AnswerNextMessageBox(id::kYes);
    host_.AnswerNextMessageBox(id::kOk);
    // The ender's result is passed straight through: 0 and 2 both report completion, and only -1
    // gives the failure report.
    EXPECT_EQ(RunEndOutlook(host_, Ender()), c.result);
    EXPECT_EQ(ended_, std::vector<std::string>{"OUTLOOK.EXE/end"});
    EXPECT_EQ(host_.Transcript(),
              (std::vector<std::string>{"box: " + kOutlookQuestion, "box: " + c.report}));
    std::vector<HostCall> boxes = host_.CallsOf(HostCall::kMessageBox);
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].style, mb::kYesNo | mb::kIconExclamation);
    EXPECT_EQ(boxes[1].style, mb::kOk | mb::kIconExclamation);
    for (const HostCall& box : boxes) EXPECT_EQ(box.caption, kTitle);
  }
}

TEST_F(ForcedExitTest, ActiveSyncButtonEndsEachProgramInOrderAndReportsEveryLine) {
  results_ = {{"OUTLOOK.EXE", 2}, {"RAPIMGR.EXE", -1}, {"WMDC.EXE", 1}};
  host_.AnswerNextMessageBox(id::kYes);
  host_.AnswerNextMessageBox(id::kOk);
  // Each line shows the ender's number in parentheses; ActiveSync1, 2 and 5 show 0 because
  // WCESMGR.EXE, WCESCOOMM.EXE and WMDHOST.EXE have no entry in results_, and only the -1 for
  // RAPIMGR.EXE switches a line to the failure wording.
  const std::string report =
      "OUTLOOK：操作が完了しました(2)\n"
      "ActiveSync1：操作が完了しました(0)\n"
      "ActiveSync2：操作が完了しました(0)\n"
      "ActiveSync3：操作が完了できませんでした(-1)\n"
      "ActiveSync4：操作が完了しました(1)\n"
      "ActiveSync5：操作が完了しました(0)\n";
  EXPECT_EQ(RunEndActiveSync(host_, Ender()), report);
  EXPECT_EQ(ended_,
            (std::vector<std::string>{"OUTLOOK.EXE/end", "WCESMGR.EXE/end", "WCESCOOMM.EXE/end",
                                      "RAPIMGR.EXE/end", "WMDC.EXE/end", "WMDHOST.EXE/end"}));
  std::vector<HostCall> boxes = host_.CallsOf(HostCall::kMessageBox);
  ASSERT_EQ(boxes.size(), 2u);
  // The confirmation names the four steps and ends with the two answers.
  for (const char* step : {"１．", "２．", "３．", "４．", "削除済みアイテム"}) {
    EXPECT_NE(boxes[0].text.find(step), std::string::npos) << step;
  }
  EXPECT_TRUE(boxes[0].text.ends_with(kActiveSyncEnd)) << boxes[0].text;
  EXPECT_EQ(boxes[0].style, mb::kYesNo | mb::kIconExclamation);
  EXPECT_EQ(boxes[1].text, report);
  EXPECT_EQ(boxes[1].style, mb::kOk | mb::kIconExclamation);
  for (const HostCall& box : boxes) EXPECT_EQ(box.caption, kTitle);
}

TEST_F(ForcedExitTest, AnythingButYesEndsNothing) {
  for (int answer : {id::kNo, id::kCancel}) {
    host_ = ScriptedHost();
    // Each flow takes exactly one queued answer; a No or Cancel returns 0 or an empty report
    // before the ender is called, so only the two question boxes appear and ended_ stays empty.
    host_.AnswerNextMessageBox(answer);
    EXPECT_EQ(RunEndOutlook(host_, Ender()), 0);
    host_.AnswerNextMessageBox(answer);
    EXPECT_EQ(RunEndActiveSync(host_, Ender()), "");
    EXPECT_TRUE(ended_.empty());
    EXPECT_EQ(host_.CallsOf(HostCall::kMessageBox).size(), 2u);
  }
}

}  // namespace
}  // namespace core
