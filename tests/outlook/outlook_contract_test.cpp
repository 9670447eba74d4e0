/*
 * Defines the fixture and the tests that every store implementation must pass; each implementation
 * runs them through a StoreFactory parameter whose open function builds an Application in the
 * fixture's temporary folder with the fixture's fixed clock. The clock starts at 09:00 local time
 * on 2026-12-01 and moves only through AdvanceClock, so modification times can be compared exactly
 * with Now(). Reopen drops app_ and opens the same folder again, which is how tests check what was
 * written; tests release their own items and patterns before calling it. Helpers walk a folder
 * with GetFirst/GetNext or Find/FindNext and throw once a walk passes a thousand items, so a walk
 * that loops fails instead of hanging. The tests cover item types and folders, EntryIDs,
 * modification times, saving and deleting, walk order, the two accepted Find filter forms, field
 * round trips, and recurrence with its exceptions.
 */
#include "outlook/outlook_contract_test.h"

#include <algorithm>
#include <functional>
#include <set>

namespace outlook::contract {

// A fixed start gives every test the same Now() and the same dates for the checks below.
OutlookContractTest::OutlookContractTest()
    : clock_(platform::FromLocalTime(platform::CivilTime{2026, 12, 1, 9, 0, 0})) {}

// A store that cannot open fails the test with its own description; FAIL in SetUp is fatal, so
// GoogleTest skips the test body.
void OutlookContractTest::SetUp() {
  try {
    app_ = GetParam().open(folder_.path(), clock_);
  } catch (const ComError& e) {
    FAIL() << "the store does not open: " << e.description;
  }
  ASSERT_TRUE(app_);
}

// app_ is released before the second open, so the fixture never holds the old and the new
// Application together; the same folder means the same store.
void OutlookContractTest::Reopen() {
  app_.reset();
  app_ = GetParam().open(folder_.path(), clock_);
  ASSERT_TRUE(app_);
}

// Copies the clock's local civil time field by field into a DateTime, the value a save made now
// must stamp as LastModificationTime.
DateTime OutlookContractTest::Now() const {
  platform::CivilTime now = clock_.LocalNow();
  return {now.year, now.month, now.day, now.hour, now.minute, now.second};
}

void OutlookContractTest::AdvanceClock(int seconds) {
  clock_.Advance(std::chrono::seconds(seconds));
}

// Asks app_ every time, so after Reopen the helpers reach the new Application.
std::shared_ptr<Namespace> OutlookContractTest::Mapi() { return app_->GetNamespace("MAPI"); }

std::shared_ptr<Items> OutlookContractTest::FolderItems(int folder) {
  return Mapi()->GetDefaultFolder(folder)->Items();
}

// Throws ComError for IDs the store never gave out or has deleted, as the tests below require.
std::shared_ptr<Item> OutlookContractTest::Fetch(const std::string& entry_id) {
  return Mapi()->GetItemFromID(entry_id);
}

// Creates the item through Application::CreateItem, not through a folder's Add, saves it once, and
// returns the object so callers can change it and save it again.
std::shared_ptr<AppointmentItem> OutlookContractTest::SaveAppointment(const std::string& subject,
                                                                      const DateTime& start,
                                                                      const DateTime& end) {
  auto item = As<AppointmentItem>(app_->CreateItem(kAppointmentItem));
  item->SetSubject(subject);
  item->SetStart(start);
  item->SetEnd(end);
  item->Save();
  return item;
}

// A walk that never ends would hang the suite; no test saves anywhere near this many items.
constexpr size_t kWalkLimit = 1000;

namespace {

// The getter is passed as a pointer to member, so one loop serves both Subject and EntryID; it
// throws std::runtime_error, not ComError, once 1001 values have been collected.
std::vector<std::string> Walk(Items& items, std::string (Item::*property)()) {
  std::vector<std::string> values;
  for (auto item = items.GetFirst(); item; item = items.GetNext()) {
    values.push_back(((*item).*property)());
    if (values.size() > kWalkLimit) throw std::runtime_error("the walk does not end");
  }
  return values;
}

}  // namespace

// Each call asks the folder for its Items again and begins with GetFirst, which restarts the walk
// even partway through.
std::vector<std::string> OutlookContractTest::WalkSubjects(int folder) {
  return Walk(*FolderItems(folder), &Item::Subject);
}

std::vector<std::string> OutlookContractTest::WalkEntryIds(int folder) {
  return Walk(*FolderItems(folder), &Item::EntryID);
}

// Same cap as Walk, but for Find and FindNext; a refused filter throws ComError from Find before
// any subject is collected.
std::vector<std::string> OutlookContractTest::FindSubjects(int folder, const std::string& filter) {
  std::vector<std::string> subjects;
  auto items = FolderItems(folder);
  for (auto item = items->Find(filter); item; item = items->FindNext()) {
    subjects.push_back(item->Subject());
    if (subjects.size() > kWalkLimit) throw std::runtime_error("the search does not end");
  }
  return subjects;
}

namespace {

using Subjects = std::vector<std::string>;

// Seconds are always 0, and hour and minute default to 0, so At(2026, 12, 24) is midnight at the
// start of that day.
constexpr DateTime At(int year, int month, int day, int hour = 0, int minute = 0) {
  return {year, month, day, hour, minute, 0};
}

// Drops the first eleven characters of ToString, leaving the time of day that the pattern tests
// compare, such as "10:00:00".
std::string TimeOfDay(const DateTime& t) { return t.ToString().substr(11); }

// Empty text is false, so an unsaved item's "" EntryID fails; lowercase a to f fail as well.
bool IsUpperHex(const std::string& text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
  });
}

// A kind of item: the name used in traces and subjects, its default folder, the type passed to Add
// or CreateItem, and the class it must report.
struct Kind {
  const char* name;
  int folder;
  int type;
  ObjectClass object_class;
};

// Five kinds over three folders: notes share the tasks folder and distribution lists share the
// contacts folder, which the walk checks below rely on.
constexpr Kind kKinds[] = {
    {"appointment", kFolderCalendar, kAppointmentItem, ObjectClass::kAppointment},
    {"task", kFolderTasks, kTaskItem, ObjectClass::kTask},
    {"note", kFolderTasks, kNoteItem, ObjectClass::kNote},
    {"contact", kFolderContacts, kContactItem, ObjectClass::kContact},
    {"distribution list", kFolderContacts, kDistributionListItem, ObjectClass::kDistributionList},
};

// Every folder that kKinds uses.
constexpr int kFolders[] = {kFolderCalendar, kFolderContacts, kFolderTasks};

// The typed interfaces an item offers to dynamic_pointer_cast, which is how readers tell
// appointments, tasks and contacts from notes and distribution lists.
std::string Interfaces(const std::shared_ptr<Item>& item) {
  std::string found;
  // Each cast is tried on its own, so an item that offered two interfaces would list both and fail
  // the comparison.
  if (std::dynamic_pointer_cast<AppointmentItem>(item)) found += "appointment ";
  if (std::dynamic_pointer_cast<TaskItem>(item)) found += "task ";
  if (std::dynamic_pointer_cast<ContactItem>(item)) found += "contact ";
  return found;
}

// Notes, distribution lists and any other type expect no typed interface at all.
std::string ExpectedInterfaces(int item_type) {
  switch (item_type) {
    case kAppointmentItem:
      return "appointment ";
    case kTaskItem:
      return "task ";
    case kContactItem:
      return "contact ";
    default:
      return "";
  }
}

// ---- Item types and folders ----

TEST_P(OutlookContractTest, EachItemTypeHasItsClassInterfaceAndFolder) {
  // Each kind is made twice, through its folder's Add and through CreateItem, and both objects are
  // checked before and after saving.
  for (const Kind& kind : kKinds) {
    SCOPED_TRACE(kind.name);
    auto added = FolderItems(kind.folder)->Add(kind.type);
    auto created = app_->CreateItem(kind.type);
    for (const auto& item : {added, created}) {
      // ASSERT ends the whole test at the first missing object, since the code below dereferences
      // both.
      ASSERT_TRUE(item);
      EXPECT_EQ(item->Class(), kind.object_class);
      EXPECT_EQ(Interfaces(item), ExpectedInterfaces(kind.type));
    }
    added->SetSubject(std::string(kind.name) + " (Add)");
    added->Save();
    created->SetSubject(std::string(kind.name) + " (CreateItem)");
    created->Save();
    for (const auto& item : {added, created}) {
      // A fresh object from the store must keep the class and interfaces, so the type is stored
      // and not only remembered by the saving object.
      auto fresh = Fetch(item->EntryID());
      EXPECT_EQ(fresh->Class(), kind.object_class);
      EXPECT_EQ(Interfaces(fresh), ExpectedInterfaces(kind.type));
    }
  }
  // CreateItem puts each type in its default folder, where Add would have put it.
  EXPECT_EQ(WalkSubjects(kFolderCalendar),
            (Subjects{"appointment (Add)", "appointment (CreateItem)"}));
  // Within a shared folder the order is that of first save: both tasks come before both notes
  // because kKinds lists tasks first.
  EXPECT_EQ(WalkSubjects(kFolderTasks),
            (Subjects{"task (Add)", "task (CreateItem)", "note (Add)", "note (CreateItem)"}));
  EXPECT_EQ(WalkSubjects(kFolderContacts),
            (Subjects{"contact (Add)", "contact (CreateItem)", "distribution list (Add)",
                      "distribution list (CreateItem)"}));
  // The walks hand out the same types as GetItemFromID.
  for (const Kind& kind : kKinds) {
    auto items = FolderItems(kind.folder);
    for (auto item = items->GetFirst(); item; item = items->GetNext()) {
      // Shared folders hold other kinds too; the prefix "task (" keeps the notes out of the task
      // check, and the same holds for contacts and distribution lists.
      if (!item->Subject().starts_with(std::string(kind.name) + " (")) continue;
      EXPECT_EQ(item->Class(), kind.object_class) << item->Subject();
      EXPECT_EQ(Interfaces(item), ExpectedInterfaces(kind.type)) << item->Subject();
    }
  }
}

TEST_P(OutlookContractTest, TypesFoldersAndNamesThatDoNotExistFail) {
  // Every pairing of folder and type not listed in kKinds must throw, including a task in the
  // calendar, a note in contacts, and types 0, 99 and -1 in any folder.
  for (int folder : kFolders) {
    for (int type :
         {0, kAppointmentItem, kContactItem, kTaskItem, kNoteItem, kDistributionListItem, 99, -1}) {
      bool belongs = std::any_of(std::begin(kKinds), std::end(kKinds), [&](const Kind& kind) {
        return kind.folder == folder && kind.type == type;
      });
      if (!belongs) {
        EXPECT_THROW(FolderItems(folder)->Add(type), ComError)
            << "type " << type << " in folder " << folder;
      }
    }
  }
  // Unknown types, namespace names and folder numbers throw from the application and the namespace
  // as well.
  EXPECT_THROW(app_->CreateItem(99), ComError);
  EXPECT_THROW(app_->CreateItem(-1), ComError);
  EXPECT_THROW(app_->GetNamespace("XYZ"), ComError);
  EXPECT_THROW(Mapi()->GetDefaultFolder(99), ComError);
  // The failed calls left nothing behind: all three folders are still empty.
  for (int folder : kFolders) EXPECT_EQ(FolderItems(folder)->Count(), 0) << folder;
}

// ---- Identity, modification time, saving and deleting ----

TEST_P(OutlookContractTest, EntryIdIsHexFromTheFirstSaveOnAndNeverChanges) {
  // The set collects each saved ID so the end can show that no two items, of any kind, share one.
  std::set<std::string> ids;
  for (const Kind& kind : kKinds) {
    for (int copy = 0; copy < 2; ++copy) {
      SCOPED_TRACE(std::string(kind.name) + " " + std::to_string(copy));
      auto item = FolderItems(kind.folder)->Add(kind.type);
      item->SetSubject(kind.name);
      // Before the first save an item has no ID, not even a placeholder.
      EXPECT_EQ(item->EntryID(), "");
      item->Save();
      std::string id = item->EntryID();
      EXPECT_TRUE(IsUpperHex(id)) << id;
      item->SetSubject("changed");
      item->Save();
      // A second save with a new subject keeps the ID, and a fresh object fetched by it carries
      // the same ID and the new subject.
      EXPECT_EQ(item->EntryID(), id);
      EXPECT_EQ(Fetch(id)->EntryID(), id);
      EXPECT_EQ(Fetch(id)->Subject(), "changed");
      ids.insert(id);
    }
  }
  // Five kinds times two copies must give ten distinct IDs.
  EXPECT_EQ(ids.size(), 2 * std::size(kKinds));
}

TEST_P(OutlookContractTest, LastModificationTimeIsTheLocalTimeOfEachSave) {
  for (const Kind& kind : kKinds) {
    SCOPED_TRACE(kind.name);
    auto item = FolderItems(kind.folder)->Add(kind.type);
    item->SetSubject(kind.name);
    item->Save();
    // The clock does not move during Save, so the time read right after it is the time the save
    // stamped.
    const DateTime first_save = Now();
    EXPECT_EQ(item->LastModificationTime(), first_save);
    // 5025 seconds, one hour, 23 minutes and 45 seconds, so hour, minute and second all differ
    // from the first save.
    AdvanceClock(3600 + 23 * 60 + 45);
    // Reading does not touch the time.
    EXPECT_EQ(Fetch(item->EntryID())->LastModificationTime(), first_save);
    item->SetBody("second version");
    item->Save();
    // Both the saving object and a fresh one show the second save's time.
    EXPECT_EQ(item->LastModificationTime(), Now());
    EXPECT_EQ(Fetch(item->EntryID())->LastModificationTime(), Now());
    // The next kind starts one minute and one second later, so its times differ from this kind's.
    AdvanceClock(61);
  }
}

TEST_P(OutlookContractTest, ChangesStayInTheirObjectUntilSave) {
  auto appointment = SaveAppointment("before", At(2026, 12, 10, 10), At(2026, 12, 10, 11));
  const std::string id = appointment->EntryID();
  // Setters change this object only; the store still holds "before" at 12-10 10:00.
  appointment->SetSubject("after");
  appointment->SetStart(At(2026, 12, 11, 10));
  appointment->SetEnd(At(2026, 12, 11, 11));

  auto fresh = As<AppointmentItem>(Fetch(id));
  EXPECT_EQ(fresh->Subject(), "before");
  EXPECT_EQ(fresh->Start(), At(2026, 12, 10, 10));
  EXPECT_EQ(WalkSubjects(kFolderCalendar), Subjects{"before"});
  // Find reads the store, so the unsaved new start on 12-11 is not in range yet.
  EXPECT_EQ(FindSubjects(kFolderCalendar, "[Start] >= '12/11/2026' and [Start] <= '12/12/2026'"),
            Subjects{});

  // After this Save, a fresh object, the walk and Find all see the new values.
  appointment->Save();
  fresh = As<AppointmentItem>(Fetch(id));
  EXPECT_EQ(fresh->Subject(), "after");
  EXPECT_EQ(fresh->Start(), At(2026, 12, 11, 10));
  EXPECT_EQ(fresh->End(), At(2026, 12, 11, 11));

  // A new item is not part of its folder before its first Save.
  for (const Kind& kind : kKinds) {
    // Each pending item is filled in and then dropped at the end of the iteration without a save.
    auto pending = FolderItems(kind.folder)->Add(kind.type);
    pending->SetSubject("pending");
  }
  // An unsaved appointment whose start lies in the same Find range as the saved one.
  auto pending = As<AppointmentItem>(app_->CreateItem(kAppointmentItem));
  pending->SetSubject("pending");
  pending->SetStart(At(2026, 12, 11, 12));
  pending->SetEnd(At(2026, 12, 11, 13));
  EXPECT_EQ(FolderItems(kFolderCalendar)->Count(), 1);
  EXPECT_EQ(WalkSubjects(kFolderCalendar), Subjects{"after"});
  // Find gives the saved "after" at 12-11 10:00 but not the unsaved one at 12:00.
  EXPECT_EQ(FindSubjects(kFolderCalendar, "[Start] >= '12/11/2026' and [Start] <= '12/12/2026'"),
            Subjects{"after"});
  EXPECT_EQ(FolderItems(kFolderTasks)->Count(), 0);
  EXPECT_EQ(FolderItems(kFolderContacts)->Count(), 0);
}

TEST_P(OutlookContractTest, SavedItemsComeBackAfterReopening) {
  // What each item must still report after reopening.
  struct Saved {
    std::string id;
    ObjectClass object_class;
    std::string interfaces;
    DateTime modified;
  };
  std::vector<Saved> saved;
  std::vector<std::vector<std::string>> walks;  // EntryIDs
  for (const Kind& kind : kKinds) {
    for (int copy = 0; copy < 2; ++copy) {
      auto item = FolderItems(kind.folder)->Add(kind.type);
      item->SetSubject(std::string(kind.name) + " " + std::to_string(copy));
      item->Save();
      // Now() right after Save is the expected modification time; ExpectedInterfaces gives the
      // typed interface the kind should offer.
      saved.push_back({item->EntryID(), kind.object_class, ExpectedInterfaces(kind.type), Now()});
      // 90 seconds between saves gives each of the ten items its own time.
      AdvanceClock(90);
    }
  }
  // One walk of EntryIDs per folder, taken before reopening so the order can be compared
  // afterwards.
  for (int folder : kFolders) walks.push_back(WalkEntryIds(folder));

  Reopen();
  for (const Saved& expected : saved) {
    SCOPED_TRACE(expected.id);
    auto item = Fetch(expected.id);
    EXPECT_EQ(item->EntryID(), expected.id);
    EXPECT_EQ(item->Class(), expected.object_class);
    EXPECT_EQ(Interfaces(item), expected.interfaces);
    EXPECT_EQ(item->LastModificationTime(), expected.modified);
  }
  for (size_t i = 0; i < std::size(kFolders); ++i) {
    // The reopened store walks each folder in the same order and counts the same number of items.
    EXPECT_EQ(WalkEntryIds(kFolders[i]), walks[i]) << "folder " << kFolders[i];
    EXPECT_EQ(FolderItems(kFolders[i])->Count(), static_cast<int>(walks[i].size()))
        << "folder " << kFolders[i];
  }
}

TEST_P(OutlookContractTest, DeletedItemsAreGoneForGood) {
  SaveAppointment("A", At(2026, 12, 10, 10), At(2026, 12, 10, 11));
  const std::string b = SaveAppointment("B", At(2026, 12, 11, 10), At(2026, 12, 11, 11))->EntryID();
  SaveAppointment("C", At(2026, 12, 12, 10), At(2026, 12, 12, 11));
  // Deleted through a freshly fetched object, not through the one that saved it.
  Fetch(b)->Delete();
  EXPECT_THROW(Fetch(b), ComError);
  // The deletion shows in Count, in the walk and in Find alike.
  EXPECT_EQ(FolderItems(kFolderCalendar)->Count(), 2);
  EXPECT_EQ(WalkSubjects(kFolderCalendar), (Subjects{"A", "C"}));
  EXPECT_EQ(FindSubjects(kFolderCalendar, "[Start] >= '12/01/2026' and [Start] <= '12/31/2026'"),
            (Subjects{"A", "C"}));

  // The newest item of each kind, deleted through the object that saved it: an id handed out
  // again after a delete would make the engine take a new item for the deleted one.
  std::set<std::string> deleted{b};
  for (const Kind& kind : kKinds) {
    SCOPED_TRACE(kind.name);
    auto item = FolderItems(kind.folder)->Add(kind.type);
    item->SetSubject("deleted");
    item->Save();
    const std::string id = item->EntryID();
    deleted.insert(id);
    item->Delete();
    EXPECT_THROW(Fetch(id), ComError);
  }
  // The calendar keeps A and C; the tasks and contacts folders are empty again after their
  // deletions.
  EXPECT_EQ(FolderItems(kFolderTasks)->Count(), 0);
  EXPECT_EQ(FolderItems(kFolderContacts)->Count(), 0);

  Reopen();
  // All six deleted IDs stay unknown after reopening.
  for (const std::string& id : deleted) EXPECT_THROW(Fetch(id), ComError) << id;
  EXPECT_EQ(WalkSubjects(kFolderCalendar), (Subjects{"A", "C"}));
  for (const Kind& kind : kKinds) {
    // New items after the reopen must get IDs that none of the deleted items had, even though each
    // kind's newest item was the one deleted.
    auto item = FolderItems(kind.folder)->Add(kind.type);
    item->SetSubject("new");
    item->Save();
    EXPECT_EQ(deleted.count(item->EntryID()), 0u) << kind.name << " got a deleted id";
  }
  // The new appointment follows A and C, since it was saved after them.
  EXPECT_EQ(WalkSubjects(kFolderCalendar), (Subjects{"A", "C", "new"}));
}

TEST_P(OutlookContractTest, GetItemFromIdFailsForIdsItNeverGave) {
  const std::string id =
      SaveAppointment("A", At(2026, 12, 10, 10), At(2026, 12, 10, 11))->EntryID();
  // The empty string, text that is not hex, a sign, the real ID with an extra digit or a trailing
  // blank, and the ID behind "0x": only the exact text of a saved ID is found.
  for (const std::string& unknown : {std::string(), std::string("XYZ"), std::string("-1"), id + "0",
                                     id + " ", std::string("0x") + id}) {
    EXPECT_THROW(Fetch(unknown), ComError) << "'" << unknown << "'";
  }
}

// ---- Walks and filters ----

TEST_P(OutlookContractTest, WalkGivesEverySavedItemOnceInTheOrderOfFirstSave) {
  // Saved in the order late, early, middle, series, which is not the order of their starts.
  auto late = SaveAppointment("late", At(2026, 12, 20, 10), At(2026, 12, 20, 11));
  SaveAppointment("early", At(2026, 12, 5, 10), At(2026, 12, 5, 11));
  SaveAppointment("middle", At(2026, 12, 10, 10), At(2026, 12, 10, 11));
  auto series = SaveAppointment("series", At(2026, 12, 14, 10), At(2026, 12, 14, 11));
  // Makes the appointment a series before its second Save; a series still keeps its place in the
  // walk.
  series->GetRecurrencePattern();
  series->Save();
  // Saving again, even with another start, keeps the item's place.
  late->SetStart(At(2026, 12, 30, 8));
  late->SetEnd(At(2026, 12, 30, 9));
  late->Save();
  // The order of first save, whatever the starts are now.
  const Subjects order{"late", "early", "middle", "series"};

  auto items = FolderItems(kFolderCalendar);
  EXPECT_EQ(items->Count(), 4);
  Subjects walked;
  // The loop stops after 1001 items even if GetNext never returns null.
  for (auto item = items->GetFirst(); item && walked.size() <= kWalkLimit;
       item = items->GetNext()) {
    walked.push_back(item->Subject());
  }
  EXPECT_EQ(walked, order);
  // GetFirst starts over, also in the middle of a walk.
  EXPECT_EQ(items->GetFirst()->Subject(), "late");
  EXPECT_EQ(items->GetNext()->Subject(), "early");
  EXPECT_EQ(items->GetFirst()->Subject(), "late");
  EXPECT_EQ(items->GetNext()->Subject(), "early");

  // Every reference is dropped before Reopen, so only the reopened Application is left.
  late.reset();
  series.reset();
  items.reset();
  Reopen();
  // The order survives reopening.
  EXPECT_EQ(WalkSubjects(kFolderCalendar), order);
}

TEST_P(OutlookContractTest, FindGivesAppointmentsWhoseFirstStartIsInTheRange) {
  // Saved out of date order, so the results show the walk order rather than a sort by start.
  SaveAppointment("12-20 09:00", At(2026, 12, 20, 9), At(2026, 12, 20, 10));
  SaveAppointment("12-14 10:00", At(2026, 12, 14, 10), At(2026, 12, 14, 11));
  SaveAppointment("12-12 15:00", At(2026, 12, 12, 15), At(2026, 12, 12, 16));
  // A series whose first start, 12-11 09:00, lies inside the first range.
  auto inside = SaveAppointment("series from 12-11", At(2026, 12, 11, 9), At(2026, 12, 11, 10));
  inside->GetRecurrencePattern();
  inside->Save();
  SaveAppointment("12-10 00:00", At(2026, 12, 10), At(2026, 12, 10, 1));
  SaveAppointment("12-09 23:59", At(2026, 12, 9, 23, 59), At(2026, 12, 10, 0, 30));
  SaveAppointment("12-14 00:00", At(2026, 12, 14), At(2026, 12, 14, 1));
  // Occurrences on 12-08 and 12-15 do not count; only the first start does.
  auto before = SaveAppointment("series from 12-01", At(2026, 12, 1, 10), At(2026, 12, 1, 11));
  before->GetRecurrencePattern();
  before->Save();
  // Saved at 12-20 and then moved: Find goes by the start as saved now, 12-12.
  auto moved = SaveAppointment("moved to 12-12", At(2026, 12, 20, 9), At(2026, 12, 20, 10));
  moved->SetStart(At(2026, 12, 12, 9));
  moved->SetEnd(At(2026, 12, 12, 10));
  moved->Save();
  // An all-day appointment counts by its start, 12-13 at midnight.
  auto all_day = SaveAppointment("all day 12-13", At(2026, 12, 13), At(2026, 12, 14));
  all_day->SetAllDayEvent(true);
  all_day->Save();
  // Saved and then deleted, so it is never found although its start is in range.
  SaveAppointment("deleted 12-11", At(2026, 12, 11, 12), At(2026, 12, 11, 13))->Delete();

  struct Case {
    std::string filter;
    Subjects expected;
  };
  // Dates with >= and <= are month/day/year, dates with > and < are year/month/day, and a date
  // alone means midnight. For example, the first range runs from 12-10 00:00 to 12-14 00:00, so it
  // takes "12-10 00:00" and "12-14 00:00" but not "12-09 23:59" or "12-14 10:00"; the strict
  // second range drops both midnights.
  const Case cases[] = {
      {"[Start] >= '12/10/2026' and [Start] <= '12/14/2026'",
       {"12-12 15:00", "series from 12-11", "12-10 00:00", "12-14 00:00", "moved to 12-12",
        "all day 12-13"}},
      {"[Start] > '2026/12/10' and [Start] < '2026/12/14'",
       {"12-12 15:00", "series from 12-11", "moved to 12-12", "all day 12-13"}},
      {"[Start] >= '12/14/2026' and [Start] <= '12/20/2026'", {"12-14 10:00", "12-14 00:00"}},
      {"[Start] > '2026/12/19' and [Start] < '2026/12/21'", {"12-20 09:00"}},
      {"[Start] >= '12/01/2026' and [Start] <= '12/01/2026'", {}},
      {"[Start] > '2030/01/01' and [Start] < '2030/12/31'", {}},
      // Words without regard to case, any blanks around the operators and the dates.
      {" [start]>='12/14/2026'\tAND\t[START]<= '12/20/2026' ", {"12-14 10:00", "12-14 00:00"}},
      {"[Start]>'2026/12/19' and  [Start]<'2026/12/21'\n", {"12-20 09:00"}},
  };
  // The fifth case is empty because both of its bounds are 12-01 00:00 and the series from 12-01
  // starts at 10:00.
  for (const Case& c : cases) {
    EXPECT_EQ(FindSubjects(kFolderCalendar, c.filter), c.expected) << c.filter;
  }

  // Find starts over on the same Items object.
  auto items = FolderItems(kFolderCalendar);
  EXPECT_EQ(items->Find(cases[2].filter)->Subject(), "12-14 10:00");
  EXPECT_EQ(items->FindNext()->Subject(), "12-14 00:00");
  EXPECT_EQ(items->Find(cases[2].filter)->Subject(), "12-14 10:00");
  EXPECT_EQ(items->FindNext()->Subject(), "12-14 00:00");
  // After the last match FindNext returns null rather than throwing.
  EXPECT_EQ(items->FindNext(), nullptr);
}

TEST_P(OutlookContractTest, FindRefusesEveryOtherFilter) {
  // Something in range, so a filter read as "everything" could not pass as an empty result.
  SaveAppointment("12-12", At(2026, 12, 12, 10), At(2026, 12, 12, 11));
  // Only two forms pass: "[Start] >= 'MM/DD/YYYY' and [Start] <= 'MM/DD/YYYY'" and "[Start] >
  // 'YYYY/MM/DD' and [Start] < 'YYYY/MM/DD'". Each filter here breaks one rule: empty, another
  // field, an impossible or unreadable date, a single bound, "or", a third clause, no blank before
  // "and", a three-digit month, a five-digit year, the other form's date order, mixed operators,
  // or [End].
  for (const char* filter : {
           "",
           "[Subject] = 'x'",
           "[Start] >= '13/45/2026' and [Start] <= '12/14/2026'",
           "[Start] >= '02/30/2026' and [Start] <= '12/14/2026'",
           "[Start] > '2026/13/01' and [Start] < '2026/12/14'",
           "[Start] > '2026/12/10' and [Start] < '2026/12/32'",
           "[Start] >= 'tomorrow' and [Start] <= '12/14/2026'",
           "[Start] >= '12/10/2026'",
           "[Start] >= '12/10/2026' or [Start] <= '12/14/2026'",
           "[Start] >= '12/10/2026' and [Start] <= '12/14/2026' and [Subject] = 'x'",
           "[Start] >= '12/10/2026'and [Start] <= '12/14/2026'",
           "[Start] >= '012/10/2026' and [Start] <= '12/14/2026'",
           "[Start] >= '12/10/20261' and [Start] <= '12/14/2026'",
           "[Start] >= '2026/12/10' and [Start] <= '2026/12/14'",
           "[Start] > '12/10/2026' and [Start] < '12/14/2026'",
           "[Start] >= '12/10/2026' and [Start] < '12/14/2026'",
           "[End] >= '12/10/2026' and [End] <= '12/14/2026'",
       }) {
    // Each refusal is a ComError from Find itself, before any FindNext.
    EXPECT_THROW(FolderItems(kFolderCalendar)->Find(filter), ComError) << "'" << filter << "'";
  }
}

// ---- Fields ----

TEST_P(OutlookContractTest, TaskFieldsRoundTripAndANewTaskHasNoDates) {
  // A new task reports kNoDate for both dates and is not complete.
  auto task = As<TaskItem>(FolderItems(kFolderTasks)->Add(kTaskItem));
  EXPECT_EQ(task->DueDate(), kNoDate);
  EXPECT_EQ(task->DateCompleted(), kNoDate);
  EXPECT_FALSE(task->Complete());
  // Text outside ASCII with CRLF line breaks, which must come back byte for byte.
  task->SetSubject("見積書を送る");
  task->SetBody("金額は税込みで\r\n二行目 ～ ①");
  task->SetCategories("仕事");
  task->SetDueDate(At(2026, 12, 24));
  task->SetComplete(true);
  task->SetDateCompleted(At(2026, 12, 20));
  task->SetReminderSet(true);
  task->SetImportance(2);
  task->SetSensitivity(2);
  task->Save();
  const std::string id = task->EntryID();
  // A second task that never gets dates, to show that none appear after reopening.
  auto plain = As<TaskItem>(app_->CreateItem(kTaskItem));
  plain->SetSubject("no dates");
  plain->Save();
  const std::string plain_id = plain->EntryID();

  // References are dropped so that Reopen leaves only the new Application.
  task.reset();
  plain.reset();
  Reopen();
  task = As<TaskItem>(Fetch(id));
  EXPECT_EQ(task->Subject(), "見積書を送る");
  EXPECT_EQ(task->Body(), "金額は税込みで\r\n二行目 ～ ①");
  EXPECT_EQ(task->Categories(), "仕事");
  EXPECT_EQ(task->DueDate(), At(2026, 12, 24));
  EXPECT_TRUE(task->Complete());
  EXPECT_EQ(task->DateCompleted(), At(2026, 12, 20));
  EXPECT_TRUE(task->ReminderSet());
  EXPECT_EQ(task->Importance(), 2);
  EXPECT_EQ(task->Sensitivity(), 2);
  plain = As<TaskItem>(Fetch(plain_id));
  EXPECT_EQ(plain->DueDate(), kNoDate);
  EXPECT_EQ(plain->DateCompleted(), kNoDate);
  EXPECT_FALSE(plain->Complete());

  // Taking the dates away again.
  task->SetDueDate(kNoDate);
  task->SetDateCompleted(kNoDate);
  task->SetComplete(false);
  task->SetReminderSet(false);
  // Saving kNoDate clears the dates in the store, and both flags read false again.
  task->Save();
  task = As<TaskItem>(Fetch(id));
  EXPECT_EQ(task->DueDate(), kNoDate);
  EXPECT_EQ(task->DateCompleted(), kNoDate);
  EXPECT_FALSE(task->Complete());
  EXPECT_FALSE(task->ReminderSet());
}

TEST_P(OutlookContractTest, ImportanceAndSensitivityRoundTripOnEveryKind) {
  for (const Kind& kind : kKinds) {
    auto item = FolderItems(kind.folder)->Add(kind.type);
    // Saved once first, so the item has an EntryID to fetch by.
    item->Save();
    for (int value : {0, 1, 2}) {
      SCOPED_TRACE(std::string(kind.name) + " " + std::to_string(value));
      item->SetImportance(value);
      // Sensitivity runs the other way, 2, 1, 0, so in the rounds for 0 and 2 the two values
      // differ and a swap of the fields would show.
      item->SetSensitivity(2 - value);
      item->Save();
      auto fresh = Fetch(item->EntryID());
      EXPECT_EQ(fresh->Importance(), value);
      EXPECT_EQ(fresh->Sensitivity(), 2 - value);
    }
  }
}

TEST_P(OutlookContractTest, ContactFieldsRoundTrip) {
  struct Field {
    const char* name;
    // Each field pairs a setter and a getter as pointers to members, so one loop sets, reads and
    // empties them all.
    void (ContactItem::*set)(std::string_view);
    std::string (ContactItem::*get)();
    std::string value;
  };
  // JobTitle holds a quote and an ampersand, and Body ends in a bare LF after a CRLF, so quoting
  // and line breaks are tested too.
  const Field fields[] = {
      {"LastName", &ContactItem::SetLastName, &ContactItem::LastName, "山田"},
      {"FirstName", &ContactItem::SetFirstName, &ContactItem::FirstName, "太郎"},
      {"YomiLastName", &ContactItem::SetYomiLastName, &ContactItem::YomiLastName, "ヤマダ"},
      {"YomiFirstName", &ContactItem::SetYomiFirstName, &ContactItem::YomiFirstName, "タロウ"},
      {"JobTitle", &ContactItem::SetJobTitle, &ContactItem::JobTitle, "営業部 課長 'R&D'"},
      {"Email1Address", &ContactItem::SetEmail1Address, &ContactItem::Email1Address,
       "taro.yamada@example.co.jp"},
      {"BusinessTelephoneNumber", &ContactItem::SetBusinessTelephoneNumber,
       &ContactItem::BusinessTelephoneNumber, "03-1234-5678"},
      {"HomeTelephoneNumber", &ContactItem::SetHomeTelephoneNumber,
       &ContactItem::HomeTelephoneNumber, "045-987-6543"},
      {"Body", &ContactItem::SetBody, &ContactItem::Body, "初回訪問：2026年12月\r\n備考 ～ ①\n"},
  };
  auto contact = As<ContactItem>(FolderItems(kFolderContacts)->Add(kContactItem));
  // Every field is set on one contact before a single save.
  for (const Field& field : fields) ((*contact).*field.set)(field.value);
  contact->Save();
  const std::string id = contact->EntryID();
  // A second saved contact, so the walk at the end counts two.
  auto other = As<ContactItem>(FolderItems(kFolderContacts)->Add(kContactItem));
  other->SetLastName("佐藤");
  other->Save();

  contact.reset();
  other.reset();
  Reopen();
  contact = As<ContactItem>(Fetch(id));
  for (const Field& field : fields) EXPECT_EQ(((*contact).*field.get)(), field.value) << field.name;

  // Each field is kept on its own: emptying one leaves the others.
  for (const Field& field : fields) {
    SCOPED_TRACE(field.name);
    auto item = As<ContactItem>(Fetch(id));
    ((*item).*field.set)("");
    item->Save();
    item = As<ContactItem>(Fetch(id));
    for (const Field& each : fields) {
      EXPECT_EQ(((*item).*each.get)(), &each == &field ? "" : each.value) << each.name;
    }
    ((*item).*field.set)(field.value);
    item->Save();
  }
  // Emptying and restoring fields made no extra items.
  EXPECT_EQ(WalkSubjects(kFolderContacts).size(), 2u);
}

TEST_P(OutlookContractTest, AppointmentFieldsRoundTrip) {
  // One timed appointment with every field set, then an all-day holiday over two days.
  auto meeting = SaveAppointment("打ち合わせ", At(2026, 12, 14, 13, 30), At(2026, 12, 14, 15));
  meeting->SetLocation("第2会議室");
  meeting->SetRequiredAttendees("山田 太郎; 佐藤 花子");
  meeting->SetBody("議題\r\n1. 予算 ～ 来期");
  meeting->SetCategories("会議");
  meeting->SetReminderSet(true);
  meeting->SetReminderMinutesBeforeStart(15);
  meeting->SetReminderPlaySound(true);
  meeting->SetReminderSoundFile("/usr/share/sounds/reminder.wav");
  meeting->SetImportance(2);
  meeting->SetSensitivity(2);
  meeting->Save();
  auto holiday = SaveAppointment("休暇", At(2026, 12, 24), At(2026, 12, 26));
  holiday->SetAllDayEvent(true);
  holiday->Save();
  const std::string meeting_id = meeting->EntryID();
  const std::string holiday_id = holiday->EntryID();

  meeting.reset();
  holiday.reset();
  Reopen();
  meeting = As<AppointmentItem>(Fetch(meeting_id));
  EXPECT_EQ(meeting->Subject(), "打ち合わせ");
  EXPECT_EQ(meeting->Start(), At(2026, 12, 14, 13, 30));
  EXPECT_EQ(meeting->End(), At(2026, 12, 14, 15));
  EXPECT_FALSE(meeting->AllDayEvent());
  EXPECT_EQ(meeting->Location(), "第2会議室");
  EXPECT_EQ(meeting->RequiredAttendees(), "山田 太郎; 佐藤 花子");
  EXPECT_EQ(meeting->Body(), "議題\r\n1. 予算 ～ 来期");
  EXPECT_EQ(meeting->Categories(), "会議");
  EXPECT_TRUE(meeting->ReminderSet());
  EXPECT_EQ(meeting->ReminderMinutesBeforeStart(), 15);
  EXPECT_TRUE(meeting->ReminderPlaySound());
  EXPECT_EQ(meeting->ReminderSoundFile(), "/usr/share/sounds/reminder.wav");
  // Setting fields alone does not make a series.
  EXPECT_FALSE(meeting->IsRecurring());
  holiday = As<AppointmentItem>(Fetch(holiday_id));
  EXPECT_TRUE(holiday->AllDayEvent());
  EXPECT_EQ(holiday->Start(), At(2026, 12, 24));
  EXPECT_EQ(holiday->End(), At(2026, 12, 26));

  // The flags are kept both ways.
  meeting->SetReminderSet(false);
  // Clearing each flag must be stored as false, not merely left as it was.
  meeting->SetReminderPlaySound(false);
  meeting->Save();
  holiday->SetAllDayEvent(false);
  holiday->Save();
  EXPECT_FALSE(As<AppointmentItem>(Fetch(meeting_id))->ReminderSet());
  EXPECT_FALSE(As<AppointmentItem>(Fetch(meeting_id))->ReminderPlaySound());
  EXPECT_FALSE(As<AppointmentItem>(Fetch(holiday_id))->AllDayEvent());
}

TEST_P(OutlookContractTest, ImpossibleDatesFailOnEverySetterAndChangeNothing) {
  auto appointment = SaveAppointment("A", At(2026, 12, 14, 10), At(2026, 12, 14, 11));
  // A task with both dates and a weekly series with an end date, so each setter starts from a
  // known value.
  auto task = As<TaskItem>(FolderItems(kFolderTasks)->Add(kTaskItem));
  task->SetDueDate(At(2026, 12, 24));
  task->SetDateCompleted(At(2026, 12, 20));
  task->Save();
  auto series = SaveAppointment("S", At(2026, 12, 16, 10), At(2026, 12, 16, 11));
  auto pattern = series->GetRecurrencePattern();
  pattern->SetPatternEndDate(At(2027, 1, 31));
  series->Save();

  struct Setter {
    const char* name;
    std::function<void(const DateTime&)> set;
    std::function<DateTime()> get;
  };
  // Each setter is paired with its getter, so the value can be compared before and after a refused
  // call.
  const Setter setters[] = {
      {"SetStart", [&](const DateTime& t) { appointment->SetStart(t); },
       [&] { return appointment->Start(); }},
      {"SetEnd", [&](const DateTime& t) { appointment->SetEnd(t); },
       [&] { return appointment->End(); }},
      {"SetDueDate", [&](const DateTime& t) { task->SetDueDate(t); },
       [&] { return task->DueDate(); }},
      {"SetDateCompleted", [&](const DateTime& t) { task->SetDateCompleted(t); },
       [&] { return task->DateCompleted(); }},
      {"SetPatternStartDate", [&](const DateTime& t) { pattern->SetPatternStartDate(t); },
       [&] { return pattern->PatternStartDate(); }},
      {"SetPatternEndDate", [&](const DateTime& t) { pattern->SetPatternEndDate(t); },
       [&] { return pattern->PatternEndDate(); }},
      {"SetStartTime", [&](const DateTime& t) { pattern->SetStartTime(t); },
       [&] { return pattern->StartTime(); }},
      {"SetEndTime", [&](const DateTime& t) { pattern->SetEndTime(t); },
       [&] { return pattern->EndTime(); }},
  };
  // Each value breaks one part: month 13, month 0, 30 February, 31 April, day 0, hour 24, minute
  // 60, second -1.
  const DateTime impossible[] = {
      {2026, 13, 1, 10, 0, 0},  {2026, 0, 1, 10, 0, 0},   {2026, 2, 30, 10, 0, 0},
      {2026, 4, 31, 10, 0, 0},  {2026, 12, 0, 10, 0, 0},  {2026, 12, 1, 24, 0, 0},
      {2026, 12, 1, 10, 60, 0}, {2026, 12, 1, 10, 0, -1},
  };
  for (const Setter& setter : setters) {
    for (const DateTime& bad : impossible) {
      const DateTime before = setter.get();
      EXPECT_THROW(setter.set(bad), ComError) << setter.name << " " << bad.ToString();
      // A refused date leaves the held value as it was.
      EXPECT_EQ(setter.get(), before) << setter.name << " " << bad.ToString();
    }
  }
  for (const DateTime& bad : impossible) {
    // An occurrence cannot be asked for at an impossible date either.
    EXPECT_THROW(pattern->GetOccurrence(bad), ComError) << bad.ToString();
  }

  // The objects are still good and save what they held.
  appointment->Save();
  task->Save();
  series->Save();
  auto fresh = As<AppointmentItem>(Fetch(appointment->EntryID()));
  EXPECT_EQ(fresh->Start(), At(2026, 12, 14, 10));
  EXPECT_EQ(fresh->End(), At(2026, 12, 14, 11));
  EXPECT_EQ(As<TaskItem>(Fetch(task->EntryID()))->DueDate(), At(2026, 12, 24));
  auto fresh_pattern = As<AppointmentItem>(Fetch(series->EntryID()))->GetRecurrencePattern();
  // The pattern start is the date of the series' first start, 12-16.
  EXPECT_EQ(fresh_pattern->PatternStartDate(), At(2026, 12, 16));
  EXPECT_EQ(fresh_pattern->PatternEndDate(), At(2027, 1, 31));
}

// ---- Recurrence ----

TEST_P(OutlookContractTest, GetRecurrencePatternMakesAWeeklySeriesOnTheDayOfTheStart) {
  auto item = SaveAppointment("朝会", At(2026, 12, 16, 10), At(2026, 12, 16, 11, 30));  // Wed
  const std::string id = item->EntryID();
  EXPECT_FALSE(item->IsRecurring());
  // Asking for a pattern turns the item into a series at once, in memory.
  auto pattern = item->GetRecurrencePattern();
  EXPECT_TRUE(item->IsRecurring());
  EXPECT_FALSE(As<AppointmentItem>(Fetch(id))->IsRecurring()) << "written before Save";
  item->Save();

  item.reset();
  pattern.reset();
  Reopen();
  item = As<AppointmentItem>(Fetch(id));
  EXPECT_TRUE(item->IsRecurring());
  EXPECT_EQ(item->Start(), At(2026, 12, 16, 10));
  pattern = item->GetRecurrencePattern();
  EXPECT_EQ(pattern->RecurrenceType(), kRecursWeekly);
  EXPECT_EQ(pattern->Interval(), 1);
  // 1 << 3 is Wednesday in this mask, where Sunday is bit 0, as 2 | 8 for Monday and Wednesday
  // below also shows.
  EXPECT_EQ(pattern->DayOfWeekMask(), 1 << 3);
  EXPECT_EQ(pattern->PatternStartDate(), At(2026, 12, 16));
  // No end date was set, so the series has none.
  EXPECT_EQ(pattern->PatternEndDate(), kNoEndDate);
  EXPECT_EQ(TimeOfDay(pattern->StartTime()), "10:00:00");
  EXPECT_EQ(TimeOfDay(pattern->EndTime()), "11:30:00");
  // Duration in minutes: 10:00 to 11:30 is 90.
  EXPECT_EQ(pattern->Duration(), 90);
  EXPECT_EQ(pattern->Exceptions()->Count(), 0);

  // One week later gives an occurrence with the series' times and subject.
  auto occurrence = pattern->GetOccurrence(At(2026, 12, 23, 10));
  EXPECT_EQ(occurrence->Start(), At(2026, 12, 23, 10));
  EXPECT_EQ(occurrence->End(), At(2026, 12, 23, 11, 30));
  EXPECT_EQ(occurrence->Subject(), "朝会");
  // A year later, 2027-12-15 is still a Wednesday and, with no end date, still in the series.
  EXPECT_EQ(pattern->GetOccurrence(At(2027, 12, 15, 10))->Start(), At(2027, 12, 15, 10));
  EXPECT_THROW(pattern->GetOccurrence(At(2026, 12, 17, 10)), ComError);  // Thursday
  EXPECT_THROW(pattern->GetOccurrence(At(2026, 12, 9, 10)), ComError);   // before the series
  // An occurrence is not a series of its own.
  EXPECT_THROW(occurrence->GetRecurrencePattern(), ComError);
}

TEST_P(OutlookContractTest, WeeklySeriesKeepsDeletedAndMovedOccurrences) {
  auto series = SaveAppointment("定例", At(2026, 12, 14, 10), At(2026, 12, 14, 11));  // Monday
  const std::string id = series->EntryID();
  auto pattern = series->GetRecurrencePattern();
  // Each part of the rule is set explicitly rather than taken from the defaults.
  pattern->SetRecurrenceType(kRecursWeekly);
  pattern->SetDayOfWeekMask(2 | 8);  // Monday and Wednesday
  pattern->SetInterval(1);
  pattern->SetPatternStartDate(At(2026, 12, 14));
  pattern->SetPatternEndDate(At(2027, 1, 31));
  series->Save();

  series = As<AppointmentItem>(Fetch(id));
  pattern = series->GetRecurrencePattern();
  EXPECT_EQ(pattern->RecurrenceType(), kRecursWeekly);
  EXPECT_EQ(pattern->DayOfWeekMask(), 2 | 8);
  EXPECT_EQ(pattern->Interval(), 1);
  EXPECT_EQ(pattern->PatternStartDate(), At(2026, 12, 14));
  EXPECT_EQ(pattern->PatternEndDate(), At(2027, 1, 31));
  EXPECT_EQ(pattern->Duration(), 60);
  // The first Wednesday, 12-16, kept for the deletion below.
  auto wednesday = pattern->GetOccurrence(At(2026, 12, 16, 10));
  EXPECT_EQ(wednesday->Start(), At(2026, 12, 16, 10));
  EXPECT_EQ(wednesday->End(), At(2026, 12, 16, 11));
  // 2027-01-27 is the last Wednesday before the end date, 01-31.
  EXPECT_EQ(pattern->GetOccurrence(At(2027, 1, 27, 10))->Start(), At(2027, 1, 27, 10));
  for (const DateTime& none :
       {At(2026, 12, 15, 10), At(2026, 12, 16, 10, 30), At(2026, 12, 7, 10), At(2027, 2, 1, 10)}) {
    EXPECT_THROW(pattern->GetOccurrence(none), ComError) << none.ToString();
  }

  // Moved first, deleted second, so the order of the exceptions shows their original dates.
  // The engine finds changed items by their modification time, so each change of an
  // occurrence stamps the series.
  AdvanceClock(600);
  auto moved = pattern->GetOccurrence(At(2026, 12, 28, 10));
  moved->SetSubject("定例（変更）");
  moved->SetStart(At(2026, 12, 29, 9));
  moved->SetEnd(At(2026, 12, 29, 10, 30));
  moved->Save();
  // The series is fetched fresh, so the stamp is in the store and not only in an object.
  EXPECT_EQ(Fetch(id)->LastModificationTime(), Now());
  AdvanceClock(600);
  wednesday->Delete();
  const DateTime deleted_at = Now();
  EXPECT_EQ(Fetch(id)->LastModificationTime(), deleted_at);
  // The occurrences belong to the series: the calendar still holds one item.
  EXPECT_EQ(FolderItems(kFolderCalendar)->Count(), 1);

  series.reset();
  pattern.reset();
  moved.reset();
  wednesday.reset();
  Reopen();
  EXPECT_EQ(WalkSubjects(kFolderCalendar), Subjects{"定例"});
  series = As<AppointmentItem>(Fetch(id));
  EXPECT_EQ(series->Start(), At(2026, 12, 14, 10));
  // The last stamp survives reopening.
  EXPECT_EQ(series->LastModificationTime(), deleted_at);
  pattern = series->GetRecurrencePattern();
  auto exceptions = pattern->Exceptions();
  // Ordered by original date: the 12-16 deletion comes first although it was made second. Item is
  // 1-based, so indexes 0 and 3 throw below.
  ASSERT_EQ(exceptions->Count(), 2);
  auto deleted = exceptions->Item(1);
  EXPECT_EQ(deleted->OriginalDate(), At(2026, 12, 16, 10));
  EXPECT_TRUE(deleted->Deleted());
  // A deleted occurrence has no item to return.
  EXPECT_THROW(deleted->AppointmentItem(), ComError);
  auto changed = exceptions->Item(2);
  EXPECT_EQ(changed->OriginalDate(), At(2026, 12, 28, 10));
  EXPECT_FALSE(changed->Deleted());
  EXPECT_EQ(changed->AppointmentItem()->Start(), At(2026, 12, 29, 9));
  EXPECT_EQ(changed->AppointmentItem()->End(), At(2026, 12, 29, 10, 30));
  EXPECT_EQ(changed->AppointmentItem()->Subject(), "定例（変更）");
  EXPECT_THROW(exceptions->Item(0), ComError);
  EXPECT_THROW(exceptions->Item(3), ComError);

  // The deleted date no longer yields an occurrence.
  EXPECT_THROW(pattern->GetOccurrence(At(2026, 12, 16, 10)), ComError);
  // Asking by the original date gives the moved occurrence at its new start.
  EXPECT_EQ(pattern->GetOccurrence(At(2026, 12, 28, 10))->Start(), At(2026, 12, 29, 9));
  EXPECT_EQ(pattern->GetOccurrence(At(2026, 12, 21, 10))->Start(), At(2026, 12, 21, 10));
  // Changing an occurrence left the series' own subject alone.
  EXPECT_EQ(series->Subject(), "定例");
}

TEST_P(OutlookContractTest, EachPatternKindPlacesItsOccurrences) {
  struct Rule {
    // A zero field is skipped both when setting and when checking, so the store's default stays in
    // place.
    int type, interval, mask, day_of_month, month_of_year, instance;  // 0: left as it is
  };
  struct Case {
    const char* name;
    DateTime start;
    int minutes;
    Rule rule;
    DateTime end_date;  // kNoEndDate: none set
    std::vector<DateTime> occurrences;
    std::vector<DateTime> not_occurrences;
  };
  // The monthly rule on the 31st falls on the last day of shorter months, 02-28 and 04-30. Mask
  // 127 takes all seven days and 62 takes Monday to Friday, with instance 5 as the last match, so
  // Sunday 2026-05-31 gives way to Friday 05-29. Yearly rules give their interval as 12 months.
  const Case cases[] = {
      {"every second day",
       At(2026, 12, 1, 8),
       30,
       {kRecursDaily, 2, 0, 0, 0, 0},
       At(2026, 12, 31),
       {At(2026, 12, 3, 8), At(2026, 12, 31, 8)},
       {At(2026, 12, 2, 8), At(2026, 11, 29, 8), At(2027, 1, 2, 8)}},
      {"every second Friday",
       At(2026, 12, 4, 18),
       60,
       {kRecursWeekly, 2, 1 << 5, 0, 0, 0},
       kNoEndDate,
       {At(2026, 12, 18, 18), At(2027, 1, 1, 18)},
       {At(2026, 12, 11, 18), At(2026, 12, 25, 18)}},
      {"monthly on the 31st",
       At(2026, 1, 31, 9),
       60,
       {kRecursMonthly, 1, 0, 31, 0, 0},
       kNoEndDate,
       {At(2026, 2, 28, 9), At(2026, 3, 31, 9), At(2026, 4, 30, 9)},
       {At(2026, 3, 30, 9), At(2026, 4, 29, 9), At(2026, 5, 30, 9)}},
      {"last day of the month",
       At(2026, 1, 31, 12),
       60,
       {kRecursMonthNth, 1, 127, 0, 0, 5},
       kNoEndDate,
       {At(2026, 2, 28, 12), At(2026, 4, 30, 12), At(2026, 12, 31, 12)},
       {At(2026, 2, 5, 12), At(2026, 4, 29, 12), At(2026, 5, 30, 12)}},
      {"last weekday of the month",
       At(2026, 1, 30, 17),
       30,
       {kRecursMonthNth, 1, 62, 0, 0, 5},
       kNoEndDate,
       {At(2026, 2, 27, 17), At(2026, 5, 29, 17), At(2026, 6, 30, 17)},
       {At(2026, 2, 6, 17), At(2026, 2, 28, 17), At(2026, 5, 31, 17)}},
      {"second Tuesday",
       At(2026, 12, 8, 15),
       60,
       {kRecursMonthNth, 1, 1 << 2, 0, 0, 2},
       kNoEndDate,
       {At(2027, 1, 12, 15), At(2027, 2, 9, 15)},
       {At(2027, 1, 5, 15), At(2027, 1, 19, 15), At(2027, 2, 2, 15)}},
      {"yearly on 15 March",
       At(2026, 3, 15, 10),
       60,
       {kRecursYearly, 12, 0, 15, 3, 0},
       kNoEndDate,
       {At(2027, 3, 15, 10), At(2030, 3, 15, 10)},
       {At(2026, 4, 15, 10), At(2027, 3, 16, 10)}},
      {"second Sunday of May",
       At(2026, 5, 10, 10),
       120,
       {kRecursYearNth, 12, 1, 0, 5, 2},
       kNoEndDate,
       {At(2027, 5, 9, 10), At(2028, 5, 14, 10)},
       {At(2027, 5, 10, 10), At(2026, 6, 14, 10)}},
  };
  std::vector<std::string> ids;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The end is the start plus the case's minutes.
    auto series = SaveAppointment(c.name, c.start, c.start.AddSeconds(c.minutes * 60));
    auto pattern = series->GetRecurrencePattern();
    pattern->SetRecurrenceType(c.rule.type);
    if (c.rule.interval) pattern->SetInterval(c.rule.interval);
    if (c.rule.mask) pattern->SetDayOfWeekMask(c.rule.mask);
    if (c.rule.day_of_month) pattern->SetDayOfMonth(c.rule.day_of_month);
    if (c.rule.month_of_year) pattern->SetMonthOfYear(c.rule.month_of_year);
    if (c.rule.instance) pattern->SetInstance(c.rule.instance);
    // A case without an end date leaves the pattern's own.
    if (c.end_date != kNoEndDate) pattern->SetPatternEndDate(c.end_date);
    series->Save();
    ids.push_back(series->EntryID());
  }

  Reopen();
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    auto series = As<AppointmentItem>(Fetch(ids[i]));
    EXPECT_TRUE(series->IsRecurring());
    EXPECT_EQ(series->Start(), c.start);
    auto pattern = series->GetRecurrencePattern();
    EXPECT_EQ(pattern->RecurrenceType(), c.rule.type);
    if (c.rule.interval) {
      EXPECT_EQ(pattern->Interval(), c.rule.interval);
    }
    if (c.rule.mask) {
      EXPECT_EQ(pattern->DayOfWeekMask(), c.rule.mask);
    }
    if (c.rule.day_of_month) {
      EXPECT_EQ(pattern->DayOfMonth(), c.rule.day_of_month);
    }
    if (c.rule.month_of_year) {
      EXPECT_EQ(pattern->MonthOfYear(), c.rule.month_of_year);
    }
    if (c.rule.instance) {
      EXPECT_EQ(pattern->Instance(), c.rule.instance);
    }
    // The pattern start is the date of the first start, without its time.
    EXPECT_EQ(pattern->PatternStartDate(), c.start.Date());
    EXPECT_EQ(pattern->PatternEndDate(), c.end_date);
    EXPECT_EQ(pattern->Duration(), c.minutes);
    // The first start must also count as an occurrence.
    std::vector<DateTime> starts{c.start};
    starts.insert(starts.end(), c.occurrences.begin(), c.occurrences.end());
    for (const DateTime& start : starts) {
      // Each missing occurrence is reported with the store's description, and the loop goes on to
      // the next.
      try {
        auto occurrence = pattern->GetOccurrence(start);
        EXPECT_EQ(occurrence->Start(), start);
        EXPECT_EQ(occurrence->End(), start.AddSeconds(c.minutes * 60));
      } catch (const ComError& e) {
        ADD_FAILURE() << "no occurrence at " << start.ToString() << ": " << e.description;
      }
    }
    for (const DateTime& start : c.not_occurrences) {
      EXPECT_THROW(pattern->GetOccurrence(start), ComError) << start.ToString();
    }
  }
}

TEST_P(OutlookContractTest, ClearRecurrencePatternMakesASingleAppointmentAgain) {
  auto series = SaveAppointment("S", At(2026, 12, 14, 10), At(2026, 12, 14, 11));
  const std::string id = series->EntryID();
  auto pattern = series->GetRecurrencePattern();
  series->Save();
  // The 12-21 occurrence is deleted, which leaves one exception on the series.
  pattern->GetOccurrence(At(2026, 12, 21, 10))->Delete();

  series = As<AppointmentItem>(Fetch(id));
  ASSERT_EQ(series->GetRecurrencePattern()->Exceptions()->Count(), 1);
  // Clearing acts on this object only; the store keeps the series until the Save.
  series->ClearRecurrencePattern();
  EXPECT_FALSE(series->IsRecurring());
  EXPECT_TRUE(As<AppointmentItem>(Fetch(id))->IsRecurring()) << "written before Save";
  series->Save();

  series.reset();
  pattern.reset();
  Reopen();
  series = As<AppointmentItem>(Fetch(id));
  EXPECT_FALSE(series->IsRecurring());
  EXPECT_EQ(series->Start(), At(2026, 12, 14, 10));
  EXPECT_EQ(series->End(), At(2026, 12, 14, 11));
  // The cleared item is found by its own start as a single appointment.
  EXPECT_EQ(FindSubjects(kFolderCalendar, "[Start] >= '12/14/2026' and [Start] <= '12/15/2026'"),
            Subjects{"S"});
  // A new series starts without the old exceptions.
  pattern = series->GetRecurrencePattern();
  EXPECT_EQ(pattern->Exceptions()->Count(), 0);
  // 12-21 is an occurrence again, since the deletion went away with the old series.
  EXPECT_EQ(pattern->GetOccurrence(At(2026, 12, 21, 10))->Start(), At(2026, 12, 21, 10));
}

TEST_P(OutlookContractTest, ImpossiblePatternsFailAndTheSavedItemStaysSingle) {
  struct Case {
    const char* name;
    std::function<void(RecurrencePattern&)> set;
  };
  // Each case breaks one rule: no weekday, mask 128 above the seven weekday bits, an end the day
  // before the 12-14 start, an interval of 0 or below, an unknown type, a day of month outside 1
  // to 31, an instance outside 1 to 5, or month 13.
  const Case cases[] = {
      {"weekly without a weekday", [](RecurrencePattern& p) { p.SetDayOfWeekMask(0); }},
      {"weekly with a ninth weekday bit", [](RecurrencePattern& p) { p.SetDayOfWeekMask(128); }},
      {"end before start", [](RecurrencePattern& p) { p.SetPatternEndDate(At(2026, 12, 13)); }},
      {"interval 0", [](RecurrencePattern& p) { p.SetInterval(0); }},
      {"negative interval", [](RecurrencePattern& p) { p.SetInterval(-1); }},
      {"unknown type", [](RecurrencePattern& p) { p.SetRecurrenceType(99); }},
      {"monthly on day 0",
       [](RecurrencePattern& p) {
         p.SetRecurrenceType(kRecursMonthly);
         p.SetDayOfMonth(0);
       }},
      {"monthly on day 32",
       [](RecurrencePattern& p) {
         p.SetRecurrenceType(kRecursMonthly);
         p.SetDayOfMonth(32);
       }},
      {"month-nth instance 0",
       [](RecurrencePattern& p) {
         p.SetRecurrenceType(kRecursMonthNth);
         p.SetDayOfWeekMask(1 << 1);
         p.SetInstance(0);
       }},
      {"month-nth instance 6",
       [](RecurrencePattern& p) {
         p.SetRecurrenceType(kRecursMonthNth);
         p.SetDayOfWeekMask(1 << 1);
         p.SetInstance(6);
       }},
      {"yearly in month 13",
       [](RecurrencePattern& p) {
         p.SetRecurrenceType(kRecursYearly);
         p.SetInterval(12);
         p.SetDayOfMonth(14);
         p.SetMonthOfYear(13);
       }},
  };
  // One saved single appointment serves all cases.
  const std::string id =
      SaveAppointment("single", At(2026, 12, 14, 10), At(2026, 12, 14, 11))->EntryID();
  for (const Case& c : cases) {
    // Each case starts from a fresh fetch, so a pattern made by an earlier case is not carried
    // over.
    auto item = As<AppointmentItem>(Fetch(id));
    // Getting the pattern makes only this object a series; nothing is stored until Save.
    auto pattern = item->GetRecurrencePattern();
    // Refused either when set or at the latest when saved.
    EXPECT_THROW(
        {
          c.set(*pattern);
          item->Save();
        },
        ComError)
        << c.name;
    auto fresh = As<AppointmentItem>(Fetch(id));
    // After the refusal the stored item is still single, with its start unchanged.
    EXPECT_FALSE(fresh->IsRecurring()) << c.name;
    EXPECT_EQ(fresh->Start(), At(2026, 12, 14, 10)) << c.name;
  }
}

}  // namespace
}  // namespace outlook::contract
