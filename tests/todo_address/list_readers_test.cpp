#include "todo_address/list_readers.h"

#include <gtest/gtest.h>

#include "mock/outlook_faults.h"
#include "mock/scripted_host.h"
#include "mock/temp_folder.h"
#include "outlook/localstore/local_store.h"

namespace todo_address {
namespace {

using outlook::ContactItem;
using outlook::DateTime;
using outlook::TaskItem;
using testing_support::OutlookFault;

// Writes each pair as a string member in the given order, duplicates included, so a test can
// repeat a member name.
std::string Struct(std::vector<std::pair<std::string, std::string>> members) {
  std::string text = "<value><struct>";
  for (const auto& [name, value] : members) {
    text +=
        "<member><name>" + name + "</name><value><string>" + value + "</string></value></member>";
  }
  return text + "</struct></value>";
}

// Wraps the given structs, in order, in one methodResponse array.
std::string Answer(std::vector<std::string> structs) {
  std::string text = "<methodResponse><params><param><value><array><data>";
  for (const std::string& s : structs) text += s;
  return text + "</data></array></value></param></params></methodResponse>";
}

class ListReadersTest : public ::testing::Test {
 protected:
  std::function<bool()> never_ = [] { return false; };
  testing_support::ScriptedHost host_;
  core::EntryCounterLog log_{host_};
  // seen_ persists across calls within a test, which is how an id already read is skipped in a
  // later answer.
  std::unordered_set<std::string> seen_;
  // The date serves as today; the last field is the time offset, which one test changes.
  ListReadOptions options_{true, {2026, 12, 13}, 0};
};

TEST_F(ListReadersTest, ToDoAnswersAreReadMemberByMember) {
  std::vector<CToDo> list;
  std::string first = Answer({
      Struct({{"id", "1"},
              {"name", "old"},
              {"name", "報告"},
              {"finish", "1"},
              {"endDate", "2026-12-01"},
              {"memo", "a\nb\rc"},
              {"other", "x"},
              {"limitDate", "2026-12-01"}}),
      Struct({{"id", "2"}, {"timestamp", "99"}, {"limitDate", "2100-01-01"}}),
  });
  std::string second = Answer({Struct({{"id", "2"}, {"name", "again"}}), Struct({{"id", "3"}})});
  // When a member repeats, the later value wins; unknown members are ignored; memo breaks become
  // CRLF.
  ASSERT_EQ(ReadToDoAnswer(first, options_, seen_, log_, never_, list), AnswerRead::kRead);
  ASSERT_EQ(ReadToDoAnswer(second, options_, seen_, log_, never_, list), AnswerRead::kRead);
  ASSERT_EQ(list.size(), 3u);  // the windows overlap: an id is read once
  EXPECT_EQ(list[0].name, "報告");
  EXPECT_EQ(list[0].memo, "a\r\nb\r\nc");
  EXPECT_EQ(list[0].endDate, "2026-12-01");
  // Past, with the limit on: kept, but flagged, so that it is never created on the other side.
  EXPECT_TRUE(list[0].filteredOut);
  // The copy of id "2" in the second answer is dropped, so the first copy keeps its empty name.
  EXPECT_EQ(list[1].name, "");
  // The far-future limit date is not stored; dueDateUnheld is set instead.
  EXPECT_EQ(list[1].limitDate, "");
  EXPECT_TRUE(list[1].dueDateUnheld);
  EXPECT_FALSE(list[2].filteredOut);
  EXPECT_EQ(list[1].pending, 1);

  // Text that is not XML-RPC gives kUnreadable and leaves the list as it was.
  EXPECT_EQ(ReadToDoAnswer("<html>busy</html>", options_, seen_, log_, never_, list),
            AnswerRead::kUnreadable);
  EXPECT_EQ(list.size(), 3u);
  std::function<bool()> cancel = [] { return true; };
  // A cancel check that returns true makes the read give kAborted.
  EXPECT_EQ(ReadToDoAnswer(Answer({Struct({{"id", "9"}})}), options_, seen_, log_, cancel, list),
            AnswerRead::kAborted);
}

TEST_F(ListReadersTest, AddressAnswersAreNormalised) {
  std::vector<CAddress> list;
  // Blanks around names and readings are trimmed and half-width kana in a reading is widened; the
  // first-name reading given here is emptied and flagged firstYomiUnfit.
  std::string answer = Answer({Struct({{"id", "30"},
                                       {"lastName", " 鈴木"},
                                       {"lastYomi", "ｽｽﾞｷ "},
                                       {"firstYomi", "ヨーコ"},
                                       {"group", "営業"}})});
  ASSERT_EQ(ReadAddressAnswer(answer, seen_, log_, never_, list), AnswerRead::kRead);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].lastName, "鈴木");
  EXPECT_EQ(list[0].lastYomi, "スズキ");
  EXPECT_EQ(list[0].firstYomi, "");
  EXPECT_TRUE(list[0].firstYomiUnfit);
  EXPECT_EQ(list[0].group, "営業");
}

class OutlookReadersTest : public ListReadersTest {
 protected:
  // Reaches the numbered default folder through the fault-wrapped app, so injected faults apply.
  std::shared_ptr<outlook::Items> Folder(int number) {
    return app_->GetNamespace("MAPI")->GetDefaultFolder(number)->Items();
  }
  template <typename Item>
  std::shared_ptr<Item> Add(int folder, int type) {
    return std::dynamic_pointer_cast<Item>(Folder(folder)->Add(type));
  }

  testing_support::TempFolder temp_;
  platform::FixedClock clock_{platform::FromEpochSeconds(1'800'000'000)};
  std::shared_ptr<testing_support::OutlookFaults> faults_ =
      std::make_shared<testing_support::OutlookFaults>();
  std::shared_ptr<outlook::Application> app_ = testing_support::WrapWithFaults(
      outlook::localstore::OpenLocalStore(temp_.path() + "store.db", clock_), faults_);
  std::string failure_;
  // Never cancels, and keeps the description of any COM error the read reports.
  OutlookReadRun run_{[] { return false; },
                      [this](const outlook::ComError& error) { failure_ = error.description; }};
};

TEST_F(OutlookReadersTest, TasksAreReadAndOtherItemsSkipped) {
  auto open = Add<TaskItem>(outlook::kFolderTasks, outlook::kTaskItem);
  open->SetSubject("open");
  open->SetDueDate({2026, 12, 20, 9, 0, 0});
  // A completion date on an unfinished task is ignored: finish stays "0" and endDate stays empty.
  open->SetDateCompleted({2026, 12, 1, 0, 0, 0});  // not complete: no completion date
  open->SetImportance(2);
  open->SetBody("x\ny");
  open->Save();
  // A note in the tasks folder is skipped, so two tasks give exactly two records.
  auto note = Folder(outlook::kFolderTasks)->Add(outlook::kNoteItem);
  note->SetSubject("a note");
  note->Save();
  auto done = Add<TaskItem>(outlook::kFolderTasks, outlook::kTaskItem);
  done->SetSubject("done");
  done->SetDueDate({2100, 1, 1, 0, 0, 0});
  done->SetComplete(true);
  done->SetDateCompleted({2026, 12, 5, 0, 0, 0});
  done->Save();
  std::vector<CToDo> list;
  // The timestamp is derived from the last modification time through OutlookTimestamp with this
  // offset.
  options_.time_offset = 10;
  ASSERT_EQ(ReadOutlookTasks(*app_, options_, run_, log_, list), 0);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].id, open->EntryID());
  EXPECT_EQ(list[0].timestamp, OutlookTimestamp(open->LastModificationTime(), 10));
  EXPECT_EQ(list[0].limitDate, "2026-12-20");
  EXPECT_EQ(list[0].priority, "2");
  EXPECT_EQ(list[0].memo, "x\r\ny");
  EXPECT_EQ(list[0].finish, "0");
  EXPECT_EQ(list[0].endDate, "");
  // The far-future due date is dropped and flagged, just as on the groupware side.
  EXPECT_EQ(list[1].limitDate, "");
  EXPECT_TRUE(list[1].dueDateUnheld);
  EXPECT_EQ(list[1].finish, "1");
  // A completed task gives finish "1" and takes endDate from its completion date.
  EXPECT_EQ(list[1].endDate, "2026-12-05");
}

TEST_F(OutlookReadersTest, AnItemThatCannotBeReadFailsTheRead) {
  for (const char* name : {"a", "b"}) {
    auto task = Add<TaskItem>(outlook::kFolderTasks, outlook::kTaskItem);
    task->SetSubject(name);
    task->Save();
  }
  // The fault fires only on the Body of task "b"; task "a" reads fine, yet the whole read fails
  // with kOutlookReadFailed.
  faults_->Fail(OutlookFault("Body").OnSubject("b").Throwing(-5, "cannot read"));
  std::vector<CToDo> list;
  EXPECT_EQ(ReadOutlookTasks(*app_, options_, run_, log_, list), kOutlookReadFailed);
  EXPECT_EQ(failure_, "cannot read");
  faults_->Clear();
  faults_->Fail(OutlookFault("GetDefaultFolder"));
  // A failing GetDefaultFolder gives a different code, kOutlookFolderUnreachable.
  EXPECT_EQ(ReadOutlookTasks(*app_, options_, run_, log_, list), core::kOutlookFolderUnreachable);
}

TEST_F(OutlookReadersTest, ContactsFallBackToTheHomeNumber) {
  auto contact = Add<ContactItem>(outlook::kFolderContacts, outlook::kContactItem);
  contact->SetLastName("田中 ");
  contact->SetYomiLastName(" たなか ");
  contact->SetHomeTelephoneNumber("03-1111");
  contact->SetBody("m\r");
  contact->Save();
  // A distribution list in the contacts folder is skipped.
  auto list_item = Folder(outlook::kFolderContacts)->Add(outlook::kDistributionListItem);
  list_item->SetSubject("team");
  list_item->Save();
  std::vector<CAddress> list;
  ASSERT_EQ(ReadOutlookContacts(*app_, options_, run_, log_, list), 0);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].lastName, "田中");
  EXPECT_EQ(list[0].lastYomi, "たなか");  // trimmed before the kana test
  EXPECT_EQ(list[0].tel, "03-1111");
  // The body's trailing break is not kept in memo.
  EXPECT_EQ(list[0].memo, "m");
  // Once a business number is set, it is taken in place of the home number.
  contact->SetBusinessTelephoneNumber("03-2222");
  contact->Save();
  ASSERT_EQ(ReadOutlookContacts(*app_, options_, run_, log_, list), 0);
  EXPECT_EQ(list[0].tel, "03-2222");
}

}  // namespace
}  // namespace todo_address
