/*
 * Round-trip tests for the file of deleted records. SerializeDeleted writes a DeletedLists of
 * either record kind to text, and ParseDeleted reads it back, returning false for empty, malformed
 * or truncated text and for text written for the other kind. The checks cover escaped memo text,
 * flag fields, pending, and keeping the two source lists apart and in their order.
 */
#include "todo_address/list_record_file.h"

#include <gtest/gtest.h>

namespace todo_address {
namespace {

TEST(ListRecordFileTest, RecordsComeBackAsTheyWereKept) {
  DeletedLists<CAddress> lists;
  CAddress a;
  a.id = "30";
  a.lastName = "山田";
  // The memo mixes a tab, CR LF and a backslash, so the round trip proves that each one is escaped
  // and restored rather than splitting a field or a line.
  a.memo = "tab\there\r\nback\\slash";
  a.firstYomiUnfit = true;
  a.pending = 0;
  lists.from_outlook = {a};
  CAddress b;
  b.id = "E-1";
  b.gonePartnerId = "31";
  lists.from_groupware = {b, a};
  DeletedLists<CAddress> read;
  ASSERT_TRUE(ParseDeleted(SerializeDeleted(lists), &read));
  ASSERT_EQ(read.from_outlook.size(), 1u);
  EXPECT_EQ(read.from_outlook[0].memo, a.memo);
  EXPECT_TRUE(read.from_outlook[0].firstYomiUnfit);
  EXPECT_EQ(read.from_outlook[0].pending, 0);
  ASSERT_EQ(read.from_groupware.size(), 2u);
  EXPECT_EQ(read.from_groupware[0].gonePartnerId, "31");

  DeletedLists<CToDo> todos;
  CToDo t;
  t.name = "報告";
  t.dueDateUnheld = true;
  todos.from_groupware = {t};
  DeletedLists<CToDo> todos_read;
  ASSERT_TRUE(ParseDeleted(SerializeDeleted(todos), &todos_read));
  ASSERT_EQ(todos_read.from_groupware.size(), 1u);
  EXPECT_TRUE(todos_read.from_groupware[0].dueDateUnheld);
  // One kind's file is not the other's.
  EXPECT_FALSE(ParseDeleted(SerializeDeleted(todos), &read));
}

TEST(ListRecordFileTest, ABrokenFileGivesNothing) {
  DeletedLists<CToDo> read;
  std::string good = SerializeDeleted(DeletedLists<CToDo>{{CToDo{}}, {}});
  for (std::string text :
       {std::string(), std::string("junk"), good + "a\tb\n", good.substr(good.find('\n') + 1)}) {
    EXPECT_FALSE(ParseDeleted(text, &read)) << text;
    // A refused text leaves the target's list empty.
    EXPECT_TRUE(read.from_outlook.empty());
  }
  EXPECT_TRUE(ParseDeleted(good, &read));
  EXPECT_EQ(read.from_outlook.size(), 1u);
}

}  // namespace
}  // namespace todo_address
