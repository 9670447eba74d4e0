/*
 * Saves deleted-record lists for both sync sides to a file, loads them back, and checks that any
 * text not in the record format parses as no records. Odd fills its strings with tabs, CR/LF,
 * backslashes or Japanese text and sets the flags away from their defaults, so a round trip
 * exercises the file's escaping. ExpectSame then compares the fields one by one.
 */
#include "schedule/record_file.h"

#include <gtest/gtest.h>

#include "mock/temp_folder.h"
#include "platform/files.h"

namespace schedule {
namespace {

// The url of a single backslash and the memo with a backslash before its last line check that
// escape characters themselves come back unchanged.
COfficeSchedule Odd(std::string id) {
  COfficeSchedule r;
  r.id = std::move(id);
  r.type = "regular";
  r.detail = "タイトル\twith tab";
  r.memo = "一行目\r\n二行目\\終わり\n";
  r.exceptionDates = "2010-08-11\t2010-08-18\t";
  r.exceptionsMember = "<member><name>exceptions</name>\r\n";
  r.users = "山田 太郎;佐藤 花子";
  r.partnerId = "E.1";
  r.gonePartnerId = "E:2010-08-11";
  r.pending = 0;
  r.partnerGone = 1;
  r.writeStatus = -2;
  r.yearly = 1;
  r.filteredOut = true;
  r.notCarried = kMemoNotCarried | kUsersNotCarried;
  r.url = "\\";
  return r;
}

void ExpectSame(const COfficeSchedule& a, const COfficeSchedule& b) {
  EXPECT_EQ(a.id, b.id);
  EXPECT_EQ(a.type, b.type);
  EXPECT_EQ(a.detail, b.detail);
  EXPECT_EQ(a.memo, b.memo);
  EXPECT_EQ(a.exceptionDates, b.exceptionDates);
  EXPECT_EQ(a.exceptionsMember, b.exceptionsMember);
  EXPECT_EQ(a.users, b.users);
  EXPECT_EQ(a.partnerId, b.partnerId);
  EXPECT_EQ(a.gonePartnerId, b.gonePartnerId);
  EXPECT_EQ(a.url, b.url);
  EXPECT_EQ(a.pending, b.pending);
  EXPECT_EQ(a.partnerGone, b.partnerGone);
  EXPECT_EQ(a.writeStatus, b.writeStatus);
  EXPECT_EQ(a.yearly, b.yearly);
  EXPECT_EQ(a.filteredOut, b.filteredOut);
  EXPECT_EQ(a.unmappable, b.unmappable);
  EXPECT_EQ(a.notCarried, b.notCarried);
}

TEST(RecordFileTest, DeletedRecordsSurviveTheFile) {
  testing_support::TempFolder temp;
  DeletedRecords records;
  // The default-constructed record checks that empty strings and zero values also survive.
  records.from_outlook = {Odd("1"), COfficeSchedule()};
  records.from_groupware = {Odd("E1")};
  std::string path = DeletedRecordsPath(temp.path() + "meldo_Schedule_KEY");
  EXPECT_EQ(path, temp.path() + "meldo_Schedule_KEY.deleted");
  ASSERT_TRUE(SaveDeletedRecords(path, records));
  DeletedRecords back = LoadDeletedRecords(path);
  ASSERT_EQ(back.from_outlook.size(), 2u);
  ASSERT_EQ(back.from_groupware.size(), 1u);
  ExpectSame(back.from_outlook[0], records.from_outlook[0]);
  ExpectSame(back.from_outlook[1], records.from_outlook[1]);
  ExpectSame(back.from_groupware[0], records.from_groupware[0]);
}

TEST(RecordFileTest, AnythingElseReadsAsNoRecords) {
  // The last bad input is a valid file cut four bytes short: a truncated file must fail as a whole
  // rather than give back the records before the cut.
  std::string good = SerializeDeletedRecords({{Odd("1")}, {}});
  for (std::string_view bad : {std::string_view(""), std::string_view("hello\n"),
                               std::string_view("meldo-schedule-records 1\nnot a record\n"),
                               std::string_view(good).substr(0, good.size() - 4)}) {
    SCOPED_TRACE(bad);
    DeletedRecords records;
    EXPECT_FALSE(ParseDeletedRecords(bad, &records));
    EXPECT_TRUE(records.from_outlook.empty());
  }
  testing_support::TempFolder temp;
  // A missing file loads as empty lists rather than as an error.
  EXPECT_TRUE(LoadDeletedRecords(temp.path() + "absent").from_groupware.empty());
}

}  // namespace
}  // namespace schedule
