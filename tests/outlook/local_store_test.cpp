// What only the SQLite store does: its checks of the file on opening, its EntryIDs and where it
// lives by default.
#include "outlook/localstore/local_store.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "mock/temp_folder.h"

namespace outlook::localstore {
namespace {

using testing_support::ReadFile;
using testing_support::TempFolder;
using testing_support::WriteFile;

// One clock shared by every test here, built on the first call and kept for the life of the
// program; nothing in this file advances it, so every save in this file gets the same time.
platform::FixedClock& Clock() {
  static platform::FixedClock clock(platform::FromEpochSeconds(1797000000));
  return clock;
}

// Opens the file through SQLite itself, as another program would, to change it behind the store's
// back. A failed ASSERT returns from RunSql only, so the calling test records the failure and goes
// on.
void RunSql(const std::string& path, const char* sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  sqlite3_close(db);
}

// Opening fails with a message naming the reason, and the file keeps every byte.
void ExpectRefused(const std::string& path, const std::string& reason) {
  // The bytes are read before the attempt so the comparison at the end shows the refused open
  // wrote nothing: no tables, no version, no other change.
  std::string before = ReadFile(path);
  try {
    // Any store returned is dropped at once. Reaching the next line means the file was accepted,
    // which is a failure, yet the byte check below still runs.
    OpenLocalStore(path, Clock(), StoreOptions{100});
    ADD_FAILURE() << "opened " << reason;
  } catch (const ComError& e) {
    // Only a substring is required, so the message may say more around the reason.
    EXPECT_NE(e.description.find(reason), std::string::npos) << e.description;
  }
  EXPECT_EQ(ReadFile(path), before);
}

// Three ways a file is refused, each with the same byte check: not SQLite at all, SQLite without
// the store's layout, and a real store marked with a later user_version.
TEST(LocalStoreTest, RefusesFilesItCannotServe) {
  TempFolder folder;
  std::string text = folder.path() + "text.db";
  // Plain text, not a SQLite database.
  WriteFile(text, "BEGIN:VCALENDAR\r\nEND:VCALENDAR\r\n");
  ExpectRefused(text, "not a PIM store");

  std::string other = folder.path() + "other.db";
  // A valid SQLite database whose only table belongs to someone else; the open must neither add
  // the store's tables nor touch the row.
  RunSql(other, "CREATE TABLE notes(x TEXT); INSERT INTO notes VALUES('keep me');");
  ExpectRefused(other, "not a PIM store");

  std::string newer = folder.path() + "newer.db";
  // A real store with one saved task. The temporary Application goes away at the end of this
  // statement, before RunSql opens the file.
  OpenLocalStore(newer, Clock())->CreateItem(kTaskItem)->Save();
  // The checkpoint folds any write-ahead log into the main file, so the bytes ExpectRefused reads
  // are the whole store. user_version is then set above the one the store writes, as the expected
  // "newer version" message shows.
  RunSql(newer, "PRAGMA wal_checkpoint(TRUNCATE); PRAGMA user_version=99;");
  ExpectRefused(newer, "newer version");
}

TEST(LocalStoreTest, RefusesAStoreLockedByAnotherProgram) {
  TempFolder folder;
  std::string path = folder.path() + "store.db";
  // Creates the store file and drops the store again, so only the raw connection below holds the
  // file.
  OpenLocalStore(path, Clock());
  sqlite3* holder = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &holder), SQLITE_OK);
  // In EXCLUSIVE locking mode the lock taken by BEGIN EXCLUSIVE is kept, so no other connection
  // can read or write until it is given up.
  ASSERT_EQ(sqlite3_exec(holder, "PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE;", nullptr,
                         nullptr, nullptr),
            SQLITE_OK);
  try {
    // Opened with the same options as in ExpectRefused; the open must fail and name the lock
    // rather than succeed.
    OpenLocalStore(path, Clock(), StoreOptions{100});
    ADD_FAILURE() << "opened a locked store";
  } catch (const ComError& e) {
    EXPECT_NE(e.description.find("locked"), std::string::npos) << e.description;
  }
  // Rolling back ends the transaction, but in exclusive locking mode SQLite keeps the lock until
  // the connection closes on the next line.
  sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(holder);
  // Once the holder has closed, the same file opens, so the refusal left the store usable.
  EXPECT_NO_THROW(OpenLocalStore(path, Clock()));
}

TEST(LocalStoreTest, RefusesAReadOnlyStore) {
  // Root ignores file permissions, so mode 0444 would not stop its writes and the refusal could
  // not be observed.
  if (geteuid() == 0) GTEST_SKIP() << "root writes read-only files";
  TempFolder folder;
  std::string path = folder.path() + "store.db";
  // A saved contact makes the file a full store before it loses its write permission.
  OpenLocalStore(path, Clock())->CreateItem(kContactItem)->Save();
  // Read permission for everyone, write permission for no one.
  ASSERT_EQ(chmod(path.c_str(), 0444), 0);
  ExpectRefused(path, "read-only");
}

TEST(LocalStoreTest, EntryIdsAreLongHexTextsOfTheirStore) {
  TempFolder folder;
  auto first = OpenLocalStore(folder.path() + "a.db", Clock());
  auto second = OpenLocalStore(folder.path() + "b.db", Clock());
  auto a = first->CreateItem(kTaskItem);
  auto b = second->CreateItem(kTaskItem);
  a->Save();
  b->Save();
  // At least 48 characters long.
  EXPECT_GE(a->EntryID().size(), 48u);
  // Only digits and uppercase A to F, so lowercase hex counts as a failure too.
  EXPECT_EQ(a->EntryID().find_first_not_of("0123456789ABCDEF"), std::string::npos);
  // Another store's item is not found here, even though it has the same row.
  EXPECT_NE(a->EntryID(), b->EntryID());
  // Looking up the other store's ID throws rather than returning whatever sits at the same row
  // here, so the ID carries its store.
  EXPECT_THROW(first->GetNamespace("MAPI")->GetItemFromID(b->EntryID()), ComError);
  // Text that is not hex at all throws as well, rather than giving null.
  EXPECT_THROW(first->GetNamespace("MAPI")->GetItemFromID("not an id"), ComError);
}

// `count` appointments "appointment 0", "appointment 1", ... a day apart from 2027-01-01, with a
// task saved after every third one so that the calendar's rows do not follow each other.
std::vector<std::string> SaveAppointments(Application& app, int count) {
  std::vector<std::string> ids;
  for (int i = 0; i < count; ++i) {
    auto item = std::dynamic_pointer_cast<AppointmentItem>(app.CreateItem(kAppointmentItem));
    item->SetSubject("appointment " + std::to_string(i));
    // Appointment i starts i days after 2027-01-01 09:00 and lasts an hour; for example, i = 10
    // gives 01-11 09:00.
    const DateTime start = DateTime{2027, 1, 1, 9, 0, 0}.AddDays(i);
    item->SetStart(start);
    item->SetEnd(start.AddSeconds(3600));
    item->Save();
    ids.push_back(item->EntryID());
    // Tasks follow appointments 2, 5, 8 and so on; with count 200 that is 66 tasks between the
    // calendar's rows.
    if (i % 3 == 2) app.CreateItem(kTaskItem)->Save();
  }
  return ids;
}

// The calendar's items, reached through the "MAPI" namespace's default calendar folder.
std::shared_ptr<Items> Calendar(Application& app) {
  return app.GetNamespace("MAPI")->GetDefaultFolder(kFolderCalendar)->Items();
}

// Half-open range: Names(10, 89) gives "appointment 10" to "appointment 88", 79 names.
std::vector<std::string> Names(int from, int to) {
  std::vector<std::string> names;
  for (int i = from; i < to; ++i) names.push_back("appointment " + std::to_string(i));
  return names;
}

TEST(LocalStoreTest, LongWalksGiveEachItemAsItIsWhenTheWalkComesToIt) {
  TempFolder folder;
  auto app = OpenLocalStore(folder.path() + "store.db", Clock());
  const std::vector<std::string> ids = SaveAppointments(*app, 200);
  auto mapi = app->GetNamespace("MAPI");

  std::vector<std::string> walked;
  auto items = Calendar(*app);
  // The plain walk gives all 200 appointments in saving order and skips the 66 tasks in between.
  for (auto item = items->GetFirst(); item; item = items->GetNext()) {
    walked.push_back(item->Subject());
  }
  EXPECT_EQ(walked, Names(0, 200));
  walked.clear();
  // First starts from 01-11 00:00 to 03-31 00:00: appointments 10 (01-11 09:00) to 88.
  for (auto item = items->Find("[Start] >= '01/11/2027' and [Start] <= '03/31/2027'"); item;
       item = items->FindNext()) {
    walked.push_back(item->Subject());
  }
  // Appointment 88 starts 03-30 09:00 and 89 starts 03-31 09:00, after the upper bound read as
  // midnight, which is why 89 is the excluded end of Names.
  EXPECT_EQ(walked, Names(10, 89));

  // Changes made during the walk show where the walk has not been yet: the next item gets a new
  // subject, the one after it goes, and so does one far ahead.
  walked.clear();
  for (auto item = items->GetFirst(); item; item = items->GetNext()) {
    walked.push_back(item->Subject());
    // After ten subjects the walk has handed out appointments 0 to 9, so ids[10] is the very next
    // item and ids[11] the one after it.
    if (walked.size() == 10) {
      auto changed = mapi->GetItemFromID(ids[10]);
      changed->SetSubject("changed");
      changed->Save();
      mapi->GetItemFromID(ids[11])->Delete();
      mapi->GetItemFromID(ids[150])->Delete();
    }
  }
  // Appointment 10 under its new subject, 11 missing, and 150 missing deep in the walk.
  std::vector<std::string> expected = Names(0, 10);
  expected.push_back("changed");
  for (const std::string& name : Names(12, 200)) {
    if (name != "appointment 150") expected.push_back(name);
  }
  EXPECT_EQ(walked, expected);
}

TEST(LocalStoreTest, AWalkThatWaitsSeesWhatAnotherProgramChanged) {
  TempFolder folder;
  auto app = OpenLocalStore(folder.path() + "store.db", Clock());
  const std::vector<std::string> ids = SaveAppointments(*app, 100);
  // Another program on the same file.
  auto other = OpenLocalStore(folder.path() + "store.db", Clock());

  auto items = Calendar(*app);
  std::vector<std::string> walked;
  for (auto item = items->GetFirst(); item; item = items->GetNext()) {
    walked.push_back(item->Subject());
    // After appointments 0 to 2 have been walked, the other connection changes 4 and deletes 5,
    // while 3, the next item, stays as it was.
    if (walked.size() == 3) {
      auto changed = other->GetNamespace("MAPI")->GetItemFromID(ids[4]);
      changed->SetSubject("changed elsewhere");
      changed->Save();
      other->GetNamespace("MAPI")->GetItemFromID(ids[5])->Delete();
      // The walk waits, as for the user, before it goes on.
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  // Names(0, 4) is appointments 0 to 3; then 4 with the other program's subject, then 6 onward,
  // with 5 gone.
  std::vector<std::string> expected = Names(0, 4);
  expected.push_back("changed elsewhere");
  for (const std::string& name : Names(6, 100)) expected.push_back(name);
  EXPECT_EQ(walked, expected);
}

TEST(LocalStoreTest, ADamagedItemFailsTheWalkWhenTheWalkComesToIt) {
  TempFolder folder;
  const std::string path = folder.path() + "store.db";
  auto app = OpenLocalStore(path, Clock());
  const std::vector<std::string> ids = SaveAppointments(*app, 30);
  // The EntryID of appointment 20, read back through the store.
  auto row = app->GetNamespace("MAPI")->GetItemFromID(ids[20])->EntryID();
  // The row number is the EntryID's last sixteen hexadecimal digits.
  const long long id = std::stoll(row.substr(row.size() - 16), nullptr, 16);
  // A lone brace replaces the item's data while the store still has the file open; the store
  // cannot read it back as an item.
  RunSql(path, ("UPDATE items SET data='{' WHERE id=" + std::to_string(id)).c_str());

  auto items = Calendar(*app);
  std::vector<std::string> walked;
  try {
    // Items 0 to 19 come out one at a time before the damaged one is read, so the error surfaces
    // at a GetNext, not at GetFirst.
    for (auto item = items->GetFirst(); item; item = items->GetNext()) {
      walked.push_back(item->Subject());
    }
    // Reached only if the walk ended without throwing.
    ADD_FAILURE() << "the walk went past a damaged item";
  } catch (const ComError& e) {
    EXPECT_NE(e.description.find("damaged"), std::string::npos) << e.description;
  }
  EXPECT_EQ(walked, Names(0, 20));
}

// The subjects of the store's tasks, as another program reading it sees them.
std::vector<std::string> TaskSubjects(Application& app) {
  std::vector<std::string> subjects;
  auto items = app.GetNamespace("MAPI")->GetDefaultFolder(kFolderTasks)->Items();
  for (auto item = items->GetFirst(); item; item = items->GetNext()) {
    subjects.push_back(item->Subject());
  }
  return subjects;
}

TEST(LocalStoreTest, ATransactionsChangesReachTheStoreTogetherOrNotAtAll) {
  TempFolder folder;
  const std::string path = folder.path() + "store.db";
  auto app = OpenLocalStore(path, Clock());
  // A second connection to the same file stands for another program.
  auto other = OpenLocalStore(path, Clock(), StoreOptions{100});
  std::vector<std::string> ids;
  // Tasks "a" and "b" are saved outside any transaction, so both connections start from the same
  // two tasks.
  for (const char* subject : {"a", "b"}) {
    auto task = app->CreateItem(kTaskItem);
    task->SetSubject(subject);
    task->Save();
    ids.push_back(task->EntryID());
  }
  auto ns = app->GetNamespace("MAPI");
  const std::vector<std::string> before = {"a", "b"};

  {
    // Inside this block every save and delete made through app goes into one transaction, which
    // ends with the block.
    StoreTransaction transaction(*app);
    auto added = app->CreateItem(kTaskItem);
    added->SetSubject("c");
    added->Save();
    auto changed = ns->GetItemFromID(ids[0]);
    changed->SetSubject("a changed");
    changed->Save();
    ns->GetItemFromID(ids[1])->Delete();
    // This connection sees its changes; another one sees none and cannot write meanwhile.
    EXPECT_EQ(TaskSubjects(*app), (std::vector<std::string>{"a changed", "c"}));
    EXPECT_EQ(TaskSubjects(*other), before);
    // The other connection's save throws while the transaction is open.
    EXPECT_THROW(other->CreateItem(kTaskItem)->Save(), ComError);
    // One at a time.
    EXPECT_THROW(StoreTransaction{*app}, ComError);
  }
  // Ended without Commit: every change is undone, for both connections.
  EXPECT_EQ(TaskSubjects(*app), before);
  EXPECT_EQ(TaskSubjects(*other), before);
  // The same Namespace reads the restored subject of ids[0].
  EXPECT_EQ(ns->GetItemFromID(ids[0])->Subject(), "a");

  {
    StoreTransaction transaction(*app);
    auto added = app->CreateItem(kTaskItem);
    added->SetSubject("d");
    added->Save();
    ns->GetItemFromID(ids[0])->Delete();
    // Commit makes the changes visible to others; a second Commit on the same object throws.
    transaction.Commit();
    EXPECT_THROW(transaction.Commit(), ComError);
  }
  // "a" is deleted and "d" added, so the other connection sees "b" and then "d", in the order of
  // first save.
  EXPECT_EQ(TaskSubjects(*other), (std::vector<std::string>{"b", "d"}));
  // The store takes single changes again.
  other->CreateItem(kTaskItem)->Save();
  // "b", "d" and the untitled task the other connection just saved.
  EXPECT_EQ(TaskSubjects(*app).size(), 3u);
}

TEST(LocalStoreTest, DefaultPathFollowsTheEnvironment) {
  // The current values are kept so the end of the test can restore the environment for later
  // tests.
  const char* saved_store = std::getenv("MELDO_PIM_STORE");
  const char* saved_data = std::getenv("XDG_DATA_HOME");
  unsetenv("MELDO_PIM_STORE");
  // With only the data home set, the store lives in its own folder beneath it.
  setenv("XDG_DATA_HOME", "/data/home", 1);
  EXPECT_EQ(DefaultStorePath(), "/data/home/orvane-pim/store.db");
  // The store's own variable wins over the data home and is used as the whole path.
  setenv("MELDO_PIM_STORE", "/elsewhere/profile.db", 1);
  EXPECT_EQ(DefaultStorePath(), "/elsewhere/profile.db");
  // A variable that was unset before the test is unset again, not left with the test's value.
  saved_store ? setenv("MELDO_PIM_STORE", saved_store, 1) : unsetenv("MELDO_PIM_STORE");
  saved_data ? setenv("XDG_DATA_HOME", saved_data, 1) : unsetenv("XDG_DATA_HOME");
}

}  // namespace
}  // namespace outlook::localstore
