/*
 * Checks two helpers of the schedule import. ImportAnswer takes a captured trace and returns the
 * method response only when it follows the schedule.getDatas method call, and otherwise returns no
 * value. ImportReadReport builds the message that names the record count and each import target
 * chosen by the mode flags.
 */
#include "schedule/import_file.h"

#include <gtest/gtest.h>

namespace schedule {
namespace {

// The call that ImportAnswer must find before the answer. Both texts keep the CRLF line ends of a
// captured trace.
constexpr std::string_view kRequest =
    "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\r\n<methodCall>\r\n"
    "<methodName>schedule.getDatas</methodName>\r\n</methodCall>\r\n";
constexpr std::string_view kAnswer =
    "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\r\n<methodResponse><params/>"
    "</methodResponse>";

TEST(ImportFileTest, TheAnswerFollowsTheCallOfTheScheduleQuery) {
  // The answer is expected back alone, without the request, the Result marker or the text after
  // its closing tag.
  std::string trace = "GET:schedule\n" + std::string(kRequest) + "\n\nResult\n" +
                      std::string(kAnswer) + "\r\ntrailing text";
  EXPECT_EQ(ImportAnswer(trace), kAnswer);
  // Each marker must come after the one before it.
  const std::string other_call = "<methodName>todo.getDatas</methodName>\n" + std::string(kAnswer);
  // Rejected inputs are an answer with no call before it, a call with no answer, and an answer
  // that follows a different method's call.
  for (std::string_view bad :
       {kAnswer, std::string_view("<methodName>schedule.getDatas</methodName>"),
        std::string_view(other_call)}) {
    EXPECT_FALSE(ImportAnswer(bad).has_value()) << bad;
  }
  // The first 60 characters of kAnswer are the 44-character declaration line with its CRLF plus
  // the 16-character opening tag. The cut answer therefore has no closing tag and gives no value.
  std::string cut = std::string(kRequest) + std::string(kAnswer).substr(0, 60);
  EXPECT_FALSE(ImportAnswer(cut).has_value());
}

TEST(ImportFileTest, TheReportNamesTheCountAndTheTargets) {
  std::string both =
      ImportReadReport(12, core::import_mode::kToGroupware | core::import_mode::kToOutlook);
  // With both flags set, the report gives the count, then the Office line, then the Outlook line,
  // then the line about the sync button, in that order.
  EXPECT_NE(both.find("12 件のデータを読み込みました。\r\n【 Office 】にインポートします。\r\n"
                      "【 Outlook 】にインポートします。\r\nシンクボタン"),
            std::string::npos)
      << both;
  std::string outlook = ImportReadReport(0, core::import_mode::kToOutlook);
  // Only the target whose flag is set is named.
  EXPECT_EQ(outlook.find("【 Office 】"), std::string::npos);
}

}  // namespace
}  // namespace schedule
