#include "todo_address/list_records.h"

#include <gtest/gtest.h>

#include "platform/cp932.h"

namespace todo_address {
namespace {

TEST(ListRecordsTest, FullWidthConversionJoinsVoicingMarks) {
  struct Case {
    const char* in;
    const char* out;
  };
  // A half-width voicing or semi-voicing mark folds into the kana before it when a combined
  // full-width letter exists. Otherwise, as after ｱ or after the long-vowel mark, it becomes the
  // full-width standalone mark. Latin letters, digits, space and tilde widen too, and text that is
  // already full width passes unchanged.
  const Case cases[] = {
      {"ﾔﾏﾀﾞ", "ヤマダ"},
      {"ﾊﾟﾋﾟﾌﾟ", "パピプ"},
      {"ｳﾞｧ", "ヴァ"},
      {"ﾖｰｺ", "ヨーコ"},
      {"ｱﾞ", "ア゛"},
      {"ｶﾟ", "カ゜"},
      {"abc 1~", "ａｂｃ　１～"},
      {"やまだ", "やまだ"},
      {"山田", "山田"},
      {"ｰﾞ", "ー゛"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(ToFullWidth(c.in), c.out) << c.in;
}

TEST(ListRecordsTest, AReadingHoldsOnlyKana) {
  struct Case {
    const char* text;
    bool kana;
  };
  // The empty reading counts as kana, and so do small kana, ヶ and ヴ. The long-vowel mark, a half-
  // or full-width space, latin letters, kanji, ゔ, ヷ and the middle dot do not.
  const Case cases[] = {
      {"", true},      {"やまだ", true}, {"ヤマダ", true},  {"ﾔﾏﾀﾞ", true},     {"ぁん", true},
      {"ァヶ", true},  {"ヴ", true},     {"ヨーコ", false}, {"や まだ", false}, {"やまだa", false},
      {"山田", false}, {"ゔ", false},    {"ヷ", false},     {"・", false},      {"　やまだ", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsKanaReading(c.text), c.kana) << c.text;
}

// The kana ranges as the groupware's documents count them: half-width katakana 0xA1..0xDF,
// hiragana 0x829F..0x82F1, katakana 0x8340..0x8396 without 0x837F.
TEST(ListRecordsTest, TheKanaRangesAreThoseOfTheDocumentsCodePage) {
  auto in_ranges = [](int code) {
    if (code >= 0xA1 && code <= 0xDF) return true;
    if (code >= 0x829F && code <= 0x82F1) return true;
    return code >= 0x8340 && code <= 0x8396 && code != 0x837F;
  };
  int checked = 0;
  // The walk tries single bytes from 0x80 and every two-byte code with a valid lead byte. A code
  // is kept only if it converts to text that is neither empty nor '?' and converts back to the
  // same bytes, so unmapped and many-to-one codes are skipped.
  for (int code = 0x80; code <= 0xFFFF; ++code) {
    std::string bytes;
    if (code <= 0xFF) {
      bytes = std::string(1, static_cast<char>(code));
    } else {
      if (!platform::IsCp932LeadByte(static_cast<unsigned char>(code >> 8))) continue;
      bytes = {static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)};
    }
    std::string text = platform::Cp932ToUtf8(bytes);
    if (text.empty() || text == "?" || platform::Utf8ToCp932(text) != bytes) continue;
    ++checked;
    EXPECT_EQ(IsKanaReading(text), in_ranges(code)) << std::hex << code << " " << text;
  }
  EXPECT_GT(checked, 7000);  // the whole code page was walked
}

TEST(ListRecordsTest, NormalizingAnAddressTrimsBeforeItTestsTheReadings) {
  CAddress r;
  r.lastName = " 山田 ";
  r.firstName = "\t陽子";
  r.lastYomi = " ﾔﾏﾀﾞ ";
  r.firstYomi = "ヨーコ";
  r.post = "部長 ";
  r.tel = " 03-1234-5678";
  r.mail = " yoko@example.com\r\n";
  r.memo = " a\rb\n\rc\r\nd\n ";
  // Trimming comes first, so " ﾔﾏﾀﾞ " becomes ﾔﾏﾀﾞ, passes the kana test and is widened to ヤマダ. In
  // the memo, a lone CR, a lone LF and the pair LF CR each become one CR LF, and the outer blanks
  // and the trailing LF go.
  NormalizeAddress(r);
  EXPECT_EQ(r.lastName, "山田");
  EXPECT_EQ(r.firstName, "陽子");
  EXPECT_EQ(r.lastYomi, "ヤマダ");
  EXPECT_FALSE(r.lastYomiUnfit);
  // The long-vowel mark is outside the kana: the reading is kept out, and marked so.
  EXPECT_EQ(r.firstYomi, "");
  EXPECT_TRUE(r.firstYomiUnfit);
  EXPECT_EQ(r.post, "部長");
  EXPECT_EQ(r.tel, "03-1234-5678");
  EXPECT_EQ(r.mail, "yoko@example.com");
  EXPECT_EQ(r.memo, "a\r\nb\r\nc\r\nd");
}

TEST(ListRecordsTest, DueDatesOutsideTheHeldYearsReadAsNone) {
  const core::CalendarDate today{2026, 12, 13};
  struct Case {
    const char* due;
    bool limit_on;
    const char* read;
    bool filtered;
    bool unheld;
  };
  // With the limit on, a date before today is kept but filtered out. Dates outside the held years,
  // such as 2100 or 2000, and unreadable text are cleared and marked unheld; the invalid
  // 2010-13-40 is also filtered when the limit is on. An empty date stays empty and is not marked
  // unheld.
  const Case cases[] = {
      {"2026-12-13", true, "2026-12-13", false, false},
      {"2026-12-12", true, "2026-12-12", true, false},
      {"2026-12-12", false, "2026-12-12", false, false},
      {"2100-01-01", true, "", false, true},
      {"2000-12-31", false, "", false, true},
      {"2010-13-40", true, "", true, true},
      {"junk", false, "", false, true},
      {"", true, "", false, false},
  };
  for (const Case& c : cases) {
    CToDo r;
    r.limitDate = c.due;
    SettleDueDate(r, c.limit_on, today);
    EXPECT_EQ(r.limitDate, c.read) << c.due;
    EXPECT_EQ(r.filteredOut, c.filtered) << c.due;
    EXPECT_EQ(r.dueDateUnheld, c.unheld) << c.due;
  }
}

TEST(ListRecordsTest, PrioritiesStandForTheImportanceOutlookCanHold) {
  // The importance is read from the leading number: 7 gives 2, "1st" gives 1, and -1 and text
  // without a leading digit give 0.
  EXPECT_EQ(ImportanceOf("0"), 0);
  EXPECT_EQ(ImportanceOf("2"), 2);
  EXPECT_EQ(ImportanceOf("7"), 2);
  EXPECT_EQ(ImportanceOf("-1"), 0);
  EXPECT_EQ(ImportanceOf("high"), 0);
  EXPECT_EQ(ImportanceOf("1st"), 1);
}

TEST(ListRecordsTest, LogLinesListTheFieldsInTheirOrder) {
  // The log line begins at the timestamp and ends with the record's own id followed by its
  // partner's id, so 7 and E1 come last. The empty end date still keeps its place as an empty
  // field.
  CToDo t{"7", "100", "報告", "仕事", "2026-12-20", "1",   "memo", "0",
          "",  1,     "E1",   0,      false,        false, ""};
  EXPECT_EQ(LogLine(t), "100,報告,仕事,2026-12-20,1,memo,0,,7,E1");
  CAddress a;
  a.id = "30";
  a.timestamp = "5";
  a.lastName = "鈴木";
  a.firstName = "一郎";
  a.lastYomi = "すずき";
  a.firstYomi = "いちろう";
  a.post = "課長";
  a.tel = "03";
  a.mail = "m@x";
  a.memo = "m";
  a.group = "g";
  a.partnerId = "E2";
  EXPECT_EQ(LogLine(a), "5,鈴木,一郎,すずき,いちろう,課長,03,m@x,m,g,30,E2");
}

}  // namespace
}  // namespace todo_address
