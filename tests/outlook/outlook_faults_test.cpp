// The fault-injecting wrapper over the local store: chosen calls fail, the rest reach the store.
#include "mock/outlook_faults.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "mock/temp_folder.h"
#include "outlook/localstore/local_store.h"

namespace testing_support {
namespace {

using outlook::ComError;
using outlook::DateTime;

// Every test gets its own temporary folder, store database and fault set. The store is opened on
// the fixed clock and then wrapped, so each object it hands out passes through faults_. folder_,
// clock_ and faults_ must stay declared above app_, because members are initialised in declaration
// order and app_'s initialiser uses all three.
class OutlookFaultsTest : public ::testing::Test {
 protected:
  TempFolder folder_;
  // The clock is fixed so that anything the store stamps with the time is the same on every run.
  platform::FixedClock clock_{platform::FromEpochSeconds(1796000000)};
  std::shared_ptr<OutlookFaults> faults_ = std::make_shared<OutlookFaults>();
  std::shared_ptr<outlook::Application> app_ = WrapWithFaults(
      outlook::localstore::OpenLocalStore(folder_.path() + "store.db", clock_), faults_);

  // This goes through GetNamespace, GetDefaultFolder and Items on each call. A fault on any of
  // those names can therefore fire here.
  std::shared_ptr<outlook::Items> FolderItems(int folder) {
    return app_->GetNamespace("MAPI")->GetDefaultFolder(folder)->Items();
  }

  // The cast only succeeds because the wrapper hands back an object that still is an
  // AppointmentItem. It throws instead of using ASSERT because gtest's fatal assertions can only
  // be used in functions that return void.
  std::shared_ptr<outlook::AppointmentItem> NewAppointment(const std::string& subject, int day) {
    auto item = std::dynamic_pointer_cast<outlook::AppointmentItem>(
        app_->CreateItem(outlook::kAppointmentItem));
    if (!item) throw std::runtime_error("CreateItem gave no appointment");
    item->SetSubject(subject);
    item->SetStart({2026, 12, day, 10, 0, 0});
    item->SetEnd({2026, 12, day, 11, 0, 0});
    return item;
  }

  // The order is whatever GetFirst and GetNext yield. The expectations below rely on it following
  // the order in which the items were saved.
  std::vector<std::string> Walk(int folder) {
    std::vector<std::string> subjects;
    auto items = FolderItems(folder);
    for (auto item = items->GetFirst(); item; item = items->GetNext()) {
      subjects.push_back(item->Subject());
    }
    return subjects;
  }
};

TEST_F(OutlookFaultsTest, TheChosenItemsSaveFailsAndTheOthersReachTheStore) {
  // This fault matches any Save, with no type prefix, but only on an item whose subject is "B".
  // Saves of A and C pass through.
  faults_->Fail(OutlookFault("Save").OnSubject("B").Throwing(outlook::error::kStoreUnavailable,
                                                             "store went away"));
  auto a = NewAppointment("A", 10);
  auto b = NewAppointment("B", 11);
  auto c = NewAppointment("C", 12);
  a->Save();
  try {
    b->Save();
    ADD_FAILURE() << "B was saved";
  } catch (const ComError& e) {
    EXPECT_EQ(e.code, outlook::error::kStoreUnavailable);
    EXPECT_EQ(e.description, "store went away");
  }
  c->Save();
  // An empty EntryID shows that the store never received B.
  EXPECT_EQ(b->EntryID(), "") << "the failed Save reached the store";
  EXPECT_EQ(Walk(outlook::kFolderCalendar), (std::vector<std::string>{"A", "C"}));
  // Calls counts the failed call too, so the total is 3 for A, B and C. The bare name and the
  // "AppointmentItem." form count the same calls, and no TaskItem saves happened.
  EXPECT_EQ(faults_->Calls("Save"), 3);
  EXPECT_EQ(faults_->Calls("AppointmentItem.Save"), 3);
  EXPECT_EQ(faults_->Calls("TaskItem.Save"), 0);

  // Once the fault is cleared, the same B object saves normally and is walked after A and C.
  faults_->Clear();
  b->Save();
  EXPECT_EQ(Walk(outlook::kFolderCalendar), (std::vector<std::string>{"A", "C", "B"}));
}

TEST_F(OutlookFaultsTest, NthCallFailsOnceCountingFromWhenTheFaultWasSet) {
  auto tasks = FolderItems(outlook::kFolderTasks);
  auto first = tasks->Add(outlook::kTaskItem);
  first->Save();  // before the fault: not counted for it
  // Nth counts from when the fault is set. first's Save does not count towards the second call,
  // but Calls still counts it: 1 + 4 = 5 below.
  faults_->Fail(OutlookFault("Save").Nth(2));
  std::vector<std::shared_ptr<outlook::Item>> items;
  for (int i = 0; i < 3; ++i) items.push_back(tasks->Add(outlook::kTaskItem));
  EXPECT_NO_THROW(items[0]->Save());
  EXPECT_THROW(items[1]->Save(), ComError);
  EXPECT_NO_THROW(items[2]->Save());
  // The fault fires only once, so retrying the same item succeeds.
  EXPECT_NO_THROW(items[1]->Save());
  // The total is 4: first plus three items, with items[1] stored only by its retry.
  EXPECT_EQ(tasks->Count(), 4);
  EXPECT_EQ(faults_->Calls("Save"), 5);
  // Count is itself a wrapped call and is counted under "Items.Count".
  EXPECT_EQ(faults_->Calls("Items.Count"), 1);
}

TEST_F(OutlookFaultsTest, WrappedItemsKeepTheirTypes) {
  struct Kind {
    int folder, type;
    bool appointment, task, contact;
  };
  const Kind kinds[] = {
      {outlook::kFolderCalendar, outlook::kAppointmentItem, true, false, false},
      {outlook::kFolderTasks, outlook::kTaskItem, false, true, false},
      {outlook::kFolderTasks, outlook::kNoteItem, false, false, false},
      {outlook::kFolderContacts, outlook::kContactItem, false, false, true},
      {outlook::kFolderContacts, outlook::kDistributionListItem, false, false, false},
  };
  for (const Kind& kind : kinds) {
    SCOPED_TRACE(kind.type);
    auto item = FolderItems(kind.folder)->Add(kind.type);
    item->Save();
    auto fetched = app_->GetNamespace("MAPI")->GetItemFromID(item->EntryID());
    std::shared_ptr<outlook::Item> walked;
    auto items = FolderItems(kind.folder);
    for (auto each = items->GetFirst(); each; each = items->GetNext()) {
      // The tasks folder already holds the task from the previous kind, so the saved item is
      // picked out by EntryID.
      if (each->EntryID() == item->EntryID()) walked = each;
    }
    ASSERT_TRUE(walked);
    for (const auto& each : {item, fetched, walked}) {
      EXPECT_EQ(std::dynamic_pointer_cast<outlook::AppointmentItem>(each) != nullptr,
                kind.appointment);
      EXPECT_EQ(std::dynamic_pointer_cast<outlook::TaskItem>(each) != nullptr, kind.task);
      EXPECT_EQ(std::dynamic_pointer_cast<outlook::ContactItem>(each) != nullptr, kind.contact);
    }
  }

  // The cast objects are still the wrappers: their calls are counted and can fail.
  auto task = std::dynamic_pointer_cast<outlook::TaskItem>(
      FolderItems(outlook::kFolderTasks)->Add(outlook::kTaskItem));
  ASSERT_TRUE(task);
  task->DueDate();
  EXPECT_EQ(faults_->Calls("TaskItem.DueDate"), 1);
  // The type prefix limits the fault to task items. The note saved in the same folder below is not
  // affected.
  faults_->Fail(OutlookFault("TaskItem.Save"));
  EXPECT_THROW(task->Save(), ComError);
  EXPECT_NO_THROW(FolderItems(outlook::kFolderTasks)->Add(outlook::kNoteItem)->Save());
}

TEST_F(OutlookFaultsTest, FaultsReachEveryObjectTheWrapperHandsOut) {
  // The pattern is requested before saving so that the item is a series. Deleting the occurrence
  // on the 21st then leaves one exception, which read() reaches through Exceptions()->Item(1).
  auto series = NewAppointment("S", 14);
  series->GetRecurrencePattern();
  series->Save();
  series->GetRecurrencePattern()->GetOccurrence({2026, 12, 21, 10, 0, 0})->Delete();

  // A reader that goes through every level down to an exception's occurrence.
  auto read = [&] {
    auto items = FolderItems(outlook::kFolderCalendar);
    auto found = std::dynamic_pointer_cast<outlook::AppointmentItem>(
        items->Find("[Start] >= '12/01/2026' and [Start] <= '12/31/2026'"));
    if (!found) throw std::runtime_error("Find gave no appointment");
    found->Subject();
    found->SetBody("read");
    auto pattern = found->GetRecurrencePattern();
    pattern->GetOccurrence({2026, 12, 28, 10, 0, 0})->Start();
    auto exceptions = pattern->Exceptions();
    exceptions->Count();
    exceptions->Item(1)->OriginalDate();
  };
  // The read must pass with no faults set; otherwise the loop's failures would prove nothing.
  ASSERT_NO_THROW(read());

  // There is one name for each level read() touches. "Exceptions.Count" is qualified so it targets
  // only the count on the exceptions collection.
  const char* calls[] = {"GetNamespace",
                         "GetDefaultFolder",
                         "Items",
                         "Find",
                         "Subject",
                         "SetBody",
                         "GetRecurrencePattern",
                         "GetOccurrence",
                         "Exceptions.Count",
                         "Item",
                         "OriginalDate"};
  // Each fault gets its own code, incremented before use, and its own name as the description. The
  // catch can then tell which fault fired.
  auto code = static_cast<std::int32_t>(0x80041000);
  for (const char* call : calls) {
    // Clear leaves only one fault active for each pass.
    faults_->Clear();
    faults_->Fail(OutlookFault(call).Throwing(++code, call));
    try {
      read();
      ADD_FAILURE() << call << " did not fail";
    } catch (const ComError& e) {
      EXPECT_EQ(e.code, code) << call;
      EXPECT_EQ(e.description, call);
    }
  }

  // A fault for another item's series leaves this one alone; one for this series fires.
  faults_->Clear();
  // The subject match also covers objects reached through the series, such as its occurrences. A
  // fault for another subject never fires here.
  faults_->Fail(OutlookFault("GetOccurrence").OnSubject("another"));
  EXPECT_NO_THROW(read());
  faults_->Fail(OutlookFault("GetOccurrence").OnSubject("S"));
  EXPECT_THROW(read(), ComError);
}

}  // namespace
}  // namespace testing_support
