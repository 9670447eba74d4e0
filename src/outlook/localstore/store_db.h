// The SQLite file under the local store: items by folder, each a JSON document with the
// columns the walks and filters need.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "outlook/localstore/item_data.h"
#include "platform/clock.h"

namespace outlook::localstore {

class StoreDb {
 public:
  // Throws ComError when the file cannot serve as a store; the file is then left as it was.
  StoreDb(const std::string& path, const platform::Clock& clock, int busy_timeout_ms);
  ~StoreDb();
  StoreDb(const StoreDb&) = delete;
  StoreDb& operator=(const StoreDb&) = delete;

  const platform::Clock& clock() const { return clock_; }

  std::string EntryIdOf(std::int64_t row) const;
  std::optional<std::int64_t> RowOf(std::string_view entry_id) const;

  struct Row {
    std::int64_t id = 0;
    std::int64_t modified = 0;  // seconds since 1970 UTC
    ItemData data;
  };
  std::optional<Row> Load(std::int64_t id);

  // An item as it is saved, its document not read yet.
  struct SavedRow {
    std::int64_t id = 0;
    std::int64_t modified = 0;
    std::string json;
  };
  // The saved items whose rows lie from `low` to `high`, ascending, in one statement (one read
  // transaction instead of one per item). False, with what came before the failure in `rows`,
  // when the statement fails part way.
  bool LoadSpan(std::int64_t low, std::int64_t high, std::vector<SavedRow>& rows);
  // How many changes this connection has made: what was read before a change may be stale.
  std::uint64_t changes() const { return changes_; }

  // A new item; returns its row. One transaction.
  std::int64_t Insert(const ItemData& data);
  // Replaces the saved item with what `change` makes of it, in one transaction; false when the
  // item is gone.
  bool Modify(std::int64_t id, const std::function<void(ItemData&)>& change);
  // False when the item is gone already.
  bool Remove(std::int64_t id);

  // A batch: one transaction around many changes, taking the write lock at once. Insert,
  // Modify and Remove within it become savepoints of it; other connections see nothing of it
  // before Commit. Begin throws ComError when the lock is not had within the busy time-out or
  // a batch is open already; Commit throws ComError when the store refuses the commit (the
  // batch is then still open); Rollback undoes the batch and never throws.
  void Begin();
  void Commit();
  void Rollback();

  std::vector<std::int64_t> Ids(int folder);
  // Items of `folder` whose first start lies between the bounds (serial seconds of local time).
  std::vector<std::int64_t> IdsStartingBetween(int folder, std::int64_t low, bool low_inclusive,
                                               std::int64_t high, bool high_inclusive);
  int Count(int folder);

 private:
  sqlite3_stmt* Statement(const char* sql);
  // The first column of every row the statement gives.
  std::vector<std::int64_t> Column(sqlite3_stmt* stmt, std::string_view failure);
  void Exec(const char* sql);
  [[noreturn]] void Fail(std::string_view what);
  void Write(std::int64_t id, const ItemData& data, bool insert, std::int64_t* new_id);

  const platform::Clock& clock_;
  sqlite3* db_ = nullptr;
  std::string store_uid_;
  std::string entry_id_prefix_;  // what every EntryID of this store begins with
  std::map<std::string, sqlite3_stmt*, std::less<>> statements_;
  std::uint64_t changes_ = 0;
};

// The first start of an appointment, for the filters; nothing for other items.
std::optional<std::int64_t> FirstStartSerial(const ItemData& data);

}  // namespace outlook::localstore
