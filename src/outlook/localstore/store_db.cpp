/*
 * Keeps the local store's items as rows of one SQLite table, each holding its folder, the first
 * start of an appointment, a modification time and the item as JSON. The constructor refuses
 * unsuitable files, sets up a new file in one transaction and reads the store's random identity,
 * which becomes part of every EntryID the store hands out. Each single change runs in a
 * Transaction: it is a whole transaction of its own, or a savepoint when a Begin batch is open.
 * Prepared statements are cached by their SQL text and reset on each reuse, and every write raises
 * a counter that readers compare to learn whether what they read may be stale.
 */
#include "outlook/localstore/store_db.h"

#include <cstdio>
#include <fstream>
#include <random>

#include "outlook/outlook.h"
#include "platform/folders.h"

namespace outlook::localstore {
namespace {

constexpr int kSchemaVersion = 1;
constexpr char kEntryIdPrefix[] = "00000000";

// BEGIN IMMEDIATE takes the write lock at once, so a busy store is waited for here and not
// halfway through a change. Inside a batch (StoreDb::Begin) the change is a savepoint instead,
// so that a change that fails is undone alone and the batch decides about the rest.
class Transaction {
 public:
  // An open transaction on the connection (autocommit off) can only be a Begin batch here, so the
  // change becomes a savepoint inside it.
  Transaction(sqlite3* db, std::function<void(const char*)> exec)
      : exec_(std::move(exec)), nested_(sqlite3_get_autocommit(db) == 0) {
    exec_(nested_ ? "SAVEPOINT item" : "BEGIN IMMEDIATE");
  }
  // Without Commit the change is undone; errors are swallowed because a destructor may run while
  // another exception unwinds.
  ~Transaction() {
    if (!done_) {
      try {
        // ROLLBACK TO leaves the savepoint on the stack, so RELEASE is needed to drop it.
        exec_(nested_ ? "ROLLBACK TO item; RELEASE item" : "ROLLBACK");
      } catch (const ComError&) {
      }
    }
  }
  void Commit() {
    exec_(nested_ ? "RELEASE item" : "COMMIT");
    done_ = true;
  }

 private:
  std::function<void(const char*)> exec_;
  bool nested_;
  bool done_ = false;
};

// Four random 32-bit values as 8 upper-case hex digits each, 32 characters in all; each snprintf
// also writes a terminator, and the last one lands in text[32].
std::string RandomUid() {
  std::random_device random;
  char text[33];
  for (int i = 0; i < 4; ++i) {
    std::snprintf(text + i * 8, 9, "%08X", static_cast<unsigned>(random()));
  }
  return text;
}

// True when the file exists, is not empty and does not start like an SQLite database.
bool HoldsSomethingElse(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  char head[16] = {};
  in.read(head, sizeof head);
  std::streamsize n = in.gcount();
  if (n == 0) return false;
  // An SQLite file begins with the 16-byte header "SQLite format 3" plus a NUL, so a shorter
  // non-empty file cannot be a database.
  return n < 16 || std::string_view(head, 16) != std::string_view("SQLite format 3\0", 16);
}

}  // namespace

// Other items get NULL in first_start, and NULL never satisfies BETWEEN, so range searches only
// ever return appointments.
std::optional<std::int64_t> FirstStartSerial(const ItemData& data) {
  if (data.item_class != ObjectClass::kAppointment) return std::nullopt;
  return data.appointment.start.Serial();
}

StoreDb::StoreDb(const std::string& path, const platform::Clock& clock, int busy_timeout_ms)
    : clock_(clock) {
  // Closes the connection before throwing, so a failed constructor leaves no open handle behind.
  auto refuse = [&](const std::string& why) {
    if (db_) sqlite3_close_v2(db_);
    db_ = nullptr;
    throw ComError(error::kStoreUnavailable, "the PIM store " + path + " " + why);
  };
  // Checked before sqlite3_open_v2, which may otherwise create or change the file.
  if (HoldsSomethingElse(path)) refuse("is not a PIM store (not a database)");
  size_t slash = path.rfind('/');
  // The check slash > 0 skips a path such as "/store.db", whose folder is the root.
  if (slash != std::string::npos && slash > 0) platform::CreateFolderTree(path.substr(0, slash));
  if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
      SQLITE_OK) {
    refuse(std::string("cannot be opened: ") + (db_ ? sqlite3_errmsg(db_) : "out of memory"));
  }
  if (sqlite3_db_readonly(db_, "main") == 1) refuse("is read-only");
  sqlite3_busy_timeout(db_, busy_timeout_ms);
  sqlite3_stmt* stmt = nullptr;
  int version = -1;
  int tables = -1;
  if (sqlite3_prepare_v2(db_, "PRAGMA user_version", -1, &stmt, nullptr) == SQLITE_OK &&
      sqlite3_step(stmt) == SQLITE_ROW) {
    version = sqlite3_column_int(stmt, 0);
  }
  sqlite3_finalize(stmt);
  stmt = nullptr;
  // The table count is only read once the version was read; either value staying -1 means the file
  // could not be read.
  if (version >= 0 &&
      sqlite3_prepare_v2(db_, "SELECT count(*) FROM sqlite_master", -1, &stmt, nullptr) ==
          SQLITE_OK &&
      sqlite3_step(stmt) == SQLITE_ROW) {
    tables = sqlite3_column_int(stmt, 0);
  }
  sqlite3_finalize(stmt);
  if (version < 0 || tables < 0) {
    int code = sqlite3_errcode(db_);
    if (code == SQLITE_BUSY || code == SQLITE_LOCKED) refuse("is locked by another program");
    refuse(std::string("cannot be read: ") + sqlite3_errmsg(db_));
  }
  if (version > kSchemaVersion) refuse("was written by a newer version of the program");
  // An unversioned file that already has tables belongs to some other program and is left alone.
  if (version == 0 && tables > 0) refuse("is not a PIM store (other tables)");
  try {
    if (version == 0) {
      // A new store: WAL lets another process read and write while we hold the file.
      Exec("PRAGMA journal_mode=WAL");
      Transaction tx(db_, [this](const char* sql) { Exec(sql); });
      Exec(
          "CREATE TABLE meta(key TEXT PRIMARY KEY, value TEXT NOT NULL);"
          "CREATE TABLE items(id INTEGER PRIMARY KEY AUTOINCREMENT, folder INTEGER NOT NULL,"
          " first_start INTEGER, modified INTEGER NOT NULL, data TEXT NOT NULL);"
          "CREATE INDEX items_by_folder ON items(folder, id);"
          "CREATE INDEX items_by_start ON items(folder, first_start);");
      sqlite3_stmt* insert = Statement("INSERT INTO meta(key, value) VALUES('store_uid', ?)");
      std::string uid = RandomUid();
      sqlite3_bind_text(insert, 1, uid.c_str(), -1, SQLITE_TRANSIENT);
      if (sqlite3_step(insert) != SQLITE_DONE) Fail("cannot be set up");
      // The version is committed together with the tables, so an interrupted setup leaves version
      // 0 and no tables, and the next open sets the file up again.
      Exec(("PRAGMA user_version=" + std::to_string(kSchemaVersion)).c_str());
      tx.Commit();
    }
    Exec("PRAGMA synchronous=FULL");
    sqlite3_stmt* uid = Statement("SELECT value FROM meta WHERE key='store_uid'");
    if (sqlite3_step(uid) != SQLITE_ROW) Fail("has no identity");
    store_uid_ = reinterpret_cast<const char*>(sqlite3_column_text(uid, 0));
    entry_id_prefix_ = kEntryIdPrefix + store_uid_ + "0700";
    sqlite3_reset(uid);
  } catch (const ComError& e) {
    // Failures from the setup are reported as refusals, which also closes the connection.
    refuse(e.description);
  }
}

StoreDb::~StoreDb() {
  for (auto& [sql, stmt] : statements_) sqlite3_finalize(stmt);
  if (db_) sqlite3_close_v2(db_);
}

void StoreDb::Fail(std::string_view what) {
  int code = sqlite3_errcode(db_);
  std::string text = "the PIM store ";
  text.append(what).append(": ").append(sqlite3_errmsg(db_));
  throw ComError(
      code == SQLITE_BUSY || code == SQLITE_LOCKED ? error::kStoreUnavailable : error::kFail, text);
}

void StoreDb::Exec(const char* sql) {
  if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK) Fail("refused a change");
}

// Every caller gets a statement with no row pending and no bindings left over, whether it comes
// from the cache or is freshly prepared.
sqlite3_stmt* StoreDb::Statement(const char* sql) {
  auto it = statements_.find(sql);
  if (it != statements_.end()) {
    sqlite3_reset(it->second);
    sqlite3_clear_bindings(it->second);
    return it->second;
  }
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db_, sql, -1, &stmt, nullptr) != SQLITE_OK) Fail("cannot be queried");
  statements_.emplace(sql, stmt);
  return stmt;
}

// For example, row 255 ends in "00000000000000FF".
std::string StoreDb::EntryIdOf(std::int64_t row) const {
  // The row as 16 hexadecimal digits, upper case, after the store's prefix.
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string id;
  id.reserve(entry_id_prefix_.size() + 16);
  id.append(entry_id_prefix_);
  auto bits = static_cast<unsigned long long>(row);
  char digits[16];
  for (int i = 15; i >= 0; --i, bits >>= 4) digits[i] = kHex[bits & 15];
  id.append(digits, sizeof digits);
  return id;
}

// Only upper-case digits are accepted, matching what EntryIdOf writes; a wrong length, a foreign
// prefix or any other character gives nothing.
std::optional<std::int64_t> StoreDb::RowOf(std::string_view entry_id) const {
  const std::string& prefix = entry_id_prefix_;
  if (entry_id.size() != prefix.size() + 16 || !entry_id.starts_with(prefix)) return std::nullopt;
  std::int64_t row = 0;
  for (char c : entry_id.substr(prefix.size())) {
    int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    if (digit < 0) return std::nullopt;
    row = row * 16 + digit;
  }
  return row;
}

// A missing row resets the statement and gives nothing; any step result other than a row or done
// throws.
std::optional<StoreDb::Row> StoreDb::Load(std::int64_t id) {
  sqlite3_stmt* stmt = Statement("SELECT modified, data FROM items WHERE id=?");
  sqlite3_bind_int64(stmt, 1, id);
  int rc = sqlite3_step(stmt);
  if (rc == SQLITE_DONE) {
    sqlite3_reset(stmt);
    return std::nullopt;
  }
  if (rc != SQLITE_ROW) Fail("cannot be read");
  Row row;
  row.id = id;
  row.modified = sqlite3_column_int64(stmt, 0);
  row.data = FromJson(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 1)));
  sqlite3_reset(stmt);
  return row;
}

bool StoreDb::LoadSpan(std::int64_t low, std::int64_t high, std::vector<SavedRow>& rows) {
  sqlite3_stmt* stmt =
      Statement("SELECT id, modified, data FROM items WHERE id BETWEEN ? AND ? ORDER BY id");
  sqlite3_bind_int64(stmt, 1, low);
  sqlite3_bind_int64(stmt, 2, high);
  int rc;
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    SavedRow& row = rows.emplace_back();
    row.id = sqlite3_column_int64(stmt, 0);
    row.modified = sqlite3_column_int64(stmt, 1);
    // Taken as Load takes it: the text up to its end mark.
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 2));
    if (text != nullptr) row.json = text;
  }
  sqlite3_reset(stmt);
  return rc == SQLITE_DONE;
}

// The counter goes up before the write, so even a failed write marks earlier reads as possibly
// stale.
void StoreDb::Write(std::int64_t id, const ItemData& data, bool insert, std::int64_t* new_id) {
  ++changes_;
  sqlite3_stmt* stmt =
      insert ? Statement("INSERT INTO items(folder, first_start, modified, data) VALUES(?,?,?,?)")
             : Statement("UPDATE items SET folder=?, first_start=?, modified=?, data=? WHERE id=?");
  std::string json = ToJson(data);
  sqlite3_bind_int(stmt, 1, data.folder);
  if (std::optional<std::int64_t> start = FirstStartSerial(data)) {
    sqlite3_bind_int64(stmt, 2, *start);
  } else {
    sqlite3_bind_null(stmt, 2);
  }
  sqlite3_bind_int64(stmt, 3, platform::ToEpochSeconds(clock_.Now()));
  // SQLITE_STATIC is possible because json outlives the step that reads it.
  sqlite3_bind_text(stmt, 4, json.data(), static_cast<int>(json.size()), SQLITE_STATIC);
  if (!insert) sqlite3_bind_int64(stmt, 5, id);
  if (sqlite3_step(stmt) != SQLITE_DONE) Fail("cannot write the item");
  sqlite3_reset(stmt);
  // Only meaningful for an insert; Insert passes &id and Modify passes nullptr.
  if (new_id) *new_id = sqlite3_last_insert_rowid(db_);
}

std::int64_t StoreDb::Insert(const ItemData& data) {
  Transaction tx(db_, [this](const char* sql) { Exec(sql); });
  std::int64_t id = 0;
  Write(0, data, true, &id);
  tx.Commit();
  return id;
}

// When the row is gone, tx rolls back in its destructor and `change` is never called.
bool StoreDb::Modify(std::int64_t id, const std::function<void(ItemData&)>& change) {
  Transaction tx(db_, [this](const char* sql) { Exec(sql); });
  std::optional<Row> row = Load(id);
  if (!row) return false;
  change(row->data);
  Write(id, row->data, false, nullptr);
  tx.Commit();
  return true;
}

bool StoreDb::Remove(std::int64_t id) {
  ++changes_;
  Transaction tx(db_, [this](const char* sql) { Exec(sql); });
  sqlite3_stmt* stmt = Statement("DELETE FROM items WHERE id=?");
  sqlite3_bind_int64(stmt, 1, id);
  if (sqlite3_step(stmt) != SQLITE_DONE) Fail("cannot delete the item");
  sqlite3_reset(stmt);
  // Zero changed rows means no row had this id, which the caller sees as false.
  bool removed = sqlite3_changes(db_) > 0;
  tx.Commit();
  return removed;
}

void StoreDb::Begin() {
  // A second BEGIN would fail inside SQLite; this check gives a clearer error, and it keeps
  // Transaction from taking the batch for its own.
  if (sqlite3_get_autocommit(db_) == 0) {
    throw ComError(error::kFail, "the PIM store has a transaction open already");
  }
  // IMMEDIATE takes the write lock now, so waiting for another writer happens here, bounded by the
  // busy time-out.
  Exec("BEGIN IMMEDIATE");
}

// When COMMIT fails, Exec throws and the batch stays open, so the caller may still call Rollback.
void StoreDb::Commit() { Exec("COMMIT"); }

void StoreDb::Rollback() {
  // What was read meanwhile may hold rows that are gone now.
  ++changes_;
  // Errors are ignored so that Rollback never throws, and nothing is done when no transaction is
  // open.
  if (sqlite3_get_autocommit(db_) == 0) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
}

// Throws with `failure` when stepping stops on an error; otherwise the statement is reset for
// reuse.
std::vector<std::int64_t> StoreDb::Column(sqlite3_stmt* stmt, std::string_view failure) {
  std::vector<std::int64_t> values;
  int rc;
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) values.push_back(sqlite3_column_int64(stmt, 0));
  if (rc != SQLITE_DONE) Fail(failure);
  sqlite3_reset(stmt);
  return values;
}

std::vector<std::int64_t> StoreDb::Ids(int folder) {
  sqlite3_stmt* stmt = Statement("SELECT id FROM items WHERE folder=? ORDER BY id");
  sqlite3_bind_int(stmt, 1, folder);
  return Column(stmt, "cannot be walked");
}

std::vector<std::int64_t> StoreDb::IdsStartingBetween(int folder, std::int64_t low,
                                                      bool low_inclusive, std::int64_t high,
                                                      bool high_inclusive) {
  // Strict bounds are made inclusive on whole seconds.
  if (!low_inclusive) ++low;
  if (!high_inclusive) --high;
  sqlite3_stmt* stmt =
      Statement("SELECT id FROM items WHERE folder=? AND first_start BETWEEN ? AND ? ORDER BY id");
  sqlite3_bind_int(stmt, 1, folder);
  sqlite3_bind_int64(stmt, 2, low);
  sqlite3_bind_int64(stmt, 3, high);
  return Column(stmt, "cannot be searched");
}

int StoreDb::Count(int folder) {
  sqlite3_stmt* stmt = Statement("SELECT count(*) FROM items WHERE folder=?");
  sqlite3_bind_int(stmt, 1, folder);
  if (sqlite3_step(stmt) != SQLITE_ROW) Fail("cannot be counted");
  int n = sqlite3_column_int(stmt, 0);
  sqlite3_reset(stmt);
  return n;
}

}  // namespace outlook::localstore
