// What only the SQLite store does: its checks of the file on opening, its EntryIDs and where it
// lives by default.
#include "outlook/localstore/local_store.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "mock/temp_folder.h"

namespace outlook::localstore {
namespace {

using testing_support::ReadFile;
using testing_support::TempFolder;
using testing_support::WriteFile;

platform::FixedClock& Clock() {
  static platform::FixedClock clock(platform::FromEpochSeconds(1797000000));
  return clock;
}

void RunSql(const std::string& path, const char* sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  sqlite3_close(db);
}

// Opening fails with a message naming the reason, and the file keeps every byte.
void ExpectRefused(const std::string& path, const std::string& reason) {
  std::string before = ReadFile(path);
  try {
    OpenLocalStore(path, Clock(), StoreOptions{100});
    ADD_FAILURE() << "opened " << reason;
  } catch (const ComError& e) {
    EXPECT_NE(e.description.find(reason), std::string::npos) << e.description;
  }
  EXPECT_EQ(ReadFile(path), before);
}

TEST(LocalStoreTest, RefusesFilesItCannotServe) {
  TempFolder folder;
  std::string text = folder.path() + "text.db";
  WriteFile(text, "BEGIN:VCALENDAR\r\nEND:VCALENDAR\r\n");
  ExpectRefused(text, "not a PIM store");

  std::string other = folder.path() + "other.db";
  RunSql(other, "CREATE TABLE notes(x TEXT); INSERT INTO notes VALUES('keep me');");
  ExpectRefused(other, "not a PIM store");

  std::string newer = folder.path() + "newer.db";
  OpenLocalStore(newer, Clock())->CreateItem(kTaskItem)->Save();
  RunSql(newer, "PRAGMA wal_checkpoint(TRUNCATE); PRAGMA user_version=99;");
  ExpectRefused(newer, "newer version");
}

TEST(LocalStoreTest, RefusesAStoreLockedByAnotherProgram) {
  TempFolder folder;
  std::string path = folder.path() + "store.db";
  OpenLocalStore(path, Clock());
  sqlite3* holder = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &holder), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(holder, "PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE;", nullptr,
                         nullptr, nullptr),
            SQLITE_OK);
  try {
    OpenLocalStore(path, Clock(), StoreOptions{100});
    ADD_FAILURE() << "opened a locked store";
  } catch (const ComError& e) {
    EXPECT_NE(e.description.find("locked"), std::string::npos) << e.description;
  }
  sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(holder);
  EXPECT_NO_THROW(OpenLocalStore(path, Clock()));
}

TEST(LocalStoreTest, RefusesAReadOnlyStore) {
  if (geteuid() == 0) GTEST_SKIP() << "root writes read-only files";
  TempFolder folder;
  std::string path = folder.path() + "store.db";
  OpenLocalStore(path, Clock())->CreateItem(kContactItem)->Save();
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
  EXPECT_GE(a->EntryID().size(), 48u);
  EXPECT_EQ(a->EntryID().find_first_not_of("0123456789ABCDEF"), std::string::npos);
  // Another store's item is not found here, even though it has the same row.
  EXPECT_NE(a->EntryID(), b->EntryID());
  EXPECT_THROW(first->GetNamespace("MAPI")->GetItemFromID(b->EntryID()), ComError);
  EXPECT_THROW(first->GetNamespace("MAPI")->GetItemFromID("not an id"), ComError);
}

TEST(LocalStoreTest, DefaultPathFollowsTheEnvironment) {
  const char* saved_store = std::getenv("MELDO_PIM_STORE");
  const char* saved_data = std::getenv("XDG_DATA_HOME");
  unsetenv("MELDO_PIM_STORE");
  setenv("XDG_DATA_HOME", "/data/home", 1);
  EXPECT_EQ(DefaultStorePath(), "/data/home/orvane-pim/store.db");
  setenv("MELDO_PIM_STORE", "/elsewhere/profile.db", 1);
  EXPECT_EQ(DefaultStorePath(), "/elsewhere/profile.db");
  saved_store ? setenv("MELDO_PIM_STORE", saved_store, 1) : unsetenv("MELDO_PIM_STORE");
  saved_data ? setenv("XDG_DATA_HOME", saved_data, 1) : unsetenv("XDG_DATA_HOME");
}

}  // namespace
}  // namespace outlook::localstore
