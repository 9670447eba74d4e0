// The Outlook calendar reader's texts: every text enters in the repertoire of the groupware's
// CP932 documents, whatever characters it holds and however often they repeat.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mock/scripted_host.h"
#include "mock/temp_folder.h"
#include "outlook/localstore/local_store.h"
#include "platform/cp932.h"
#include "platform/shell.h"
#include "schedule/calendar_reader.h"

namespace schedule {
namespace {

using outlook::AppointmentItem;
using outlook::DateTime;

class QuietRun : public CalendarReadRun {
 public:
  bool Aborted() override { return false; }
  void SetError(std::string text) override { errors.push_back(std::move(text)); }
  void Warn(std::string) override {}
  std::vector<std::string> errors;
};

class CalendarReaderTextTest : public ::testing::Test {
 protected:
  testing_support::TempFolder temp_;
  platform::FixedClock clock_{platform::FromEpochSeconds(1'800'000'000)};  // 2027-01-15
  std::shared_ptr<outlook::Application> store_ =
      outlook::localstore::OpenLocalStore(temp_.path() + "store.db", clock_);
  platform::NullShell shell_;
  core::Log log_{clock_, temp_.path() + "log/", shell_};
  testing_support::ScriptedHost host_;
  QuietRun run_;

  void Add(const std::string& subject, const std::string& body, const std::string& location,
           int day) {
    auto item =
        std::dynamic_pointer_cast<AppointmentItem>(store_->CreateItem(outlook::kAppointmentItem));
    item->SetSubject(subject);
    item->SetBody(body);
    item->SetLocation(location);
    item->SetRequiredAttendees(subject);
    item->SetCategories(location);
    item->SetStart(DateTime{2027, 2, day, 10, 0, 0});
    item->SetEnd(DateTime{2027, 2, day, 11, 0, 0});
    item->Save();
  }

  std::vector<COfficeSchedule> Read() {
    CalendarReadOptions options;
    options.read.today = {2027, 1, 15};
    options.read.limit_on = false;
    CalendarReader reader(*store_, host_, log_, run_, options);
    std::vector<COfficeSchedule> out;
    EXPECT_EQ(reader.ReadCalendar(out), kCalendarRead);
    return out;
  }
};

TEST_F(CalendarReaderTextTest, CharactersComeBackInTheirCp932Forms) {
  // Each item repeats characters of the one before, in other neighbours.
  Add("波〜ダッシュ", "〜", "〜〜", 1);
  Add("〜波", "絵文字😀と〜", "😀", 2);
  Add("半角ｶﾀｶﾅ ~\\ ¥", "丸数字①と〜と😀", "ｶ", 3);
  Add("plain ASCII", "tab\tbreak\r\nend", "", 4);
  const std::vector<COfficeSchedule> out = Read();
  ASSERT_EQ(out.size(), 4u);
  // U+301C comes back as U+FF5E; what CP932 cannot hold becomes "?"; the rest stays.
  EXPECT_EQ(out[0].detail, "波～ダッシュ");
  EXPECT_EQ(out[0].memo, "～");
  EXPECT_EQ(out[0].facilities, "～～");
  EXPECT_EQ(out[0].event, "～～");
  EXPECT_EQ(out[1].detail, "～波");
  EXPECT_EQ(out[1].users, "～波");
  EXPECT_EQ(out[1].memo, "絵文字?と～");
  EXPECT_EQ(out[1].facilities, "?");
  EXPECT_EQ(out[2].memo, "丸数字①と～と?");
  EXPECT_EQ(out[2].facilities, "ｶ");
  EXPECT_EQ(out[3].detail, "plain ASCII");
  EXPECT_EQ(out[3].memo, "tab\tbreak\r\nend");
  EXPECT_EQ(out[3].facilities, "");
}

TEST_F(CalendarReaderTextTest, EveryTextIsItsWholeRoundTripThroughCp932) {
  // Characters of every kind, mixed: ASCII and controls, Latin and Greek, kana of both
  // widths, kanji in and out of CP932, symbols that CP932 holds in Microsoft's forms, and
  // characters of four bytes.
  const std::vector<std::string> texts = {
      "abc\x01\x7f~\\{}",       "Ça va? ÄÖÜ ß é",       "αβγ Ω ΣΦ",
      "ひらがな カタカナ ｶﾀｶﾅ", "漢字 鷗外 髙橋 﨑 丼", "〜 ‖ − ¢ £ ¬ — ～ ∥ －",
      "① Ⅰ ㈱ № ℡ ∑ √",         "😀 𠮷野家 🍣",           "¥ ‾ · ×÷",
      "中文简体 한국어",        "ℌ ﬁ ﬀ ‐ ‑ ‒",          ""};
  for (size_t i = 0; i < texts.size(); ++i) {
    Add(texts[i], texts[(i + 1) % texts.size()] + "\r\n" + texts[i], texts[(i + 2) % texts.size()],
        static_cast<int>(i) + 1);
  }
  const std::vector<COfficeSchedule> out = Read();
  ASSERT_EQ(out.size(), texts.size());
  auto round_trip = [](const std::string& text) {
    return platform::Cp932ToUtf8(platform::Utf8ToCp932(text));
  };
  for (size_t i = 0; i < texts.size(); ++i) {
    EXPECT_EQ(out[i].detail, round_trip(texts[i])) << i;
    EXPECT_EQ(out[i].memo, round_trip(texts[(i + 1) % texts.size()] + "\r\n" + texts[i])) << i;
    EXPECT_EQ(out[i].event, round_trip(texts[(i + 2) % texts.size()])) << i;
  }
  EXPECT_TRUE(run_.errors.empty());
}

}  // namespace
}  // namespace schedule
