// Whole ToDo and address syncs between the groupware simulator and the local PIM store, through
// meldo-sync and, for the restore within one program lifetime, through the engine; both sides
// are checked afterwards.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>
#include <string>

#include "cli/console_host.h"
#include "cli/meldo_sync.h"
#include "core/settings_store.h"
#include "core/sync_engine.h"
#include "groupware/api_client.h"
#include "groupware/client_session.h"
#include "mock/local_time.h"
#include "mock/temp_folder.h"
#include "outlook/localstore/local_store.h"
#include "platform/clock.h"
#include "platform/shell.h"
#include "todo_address/list_kind.h"
#include "transport/request_sender.h"
#include "transport/test_peers.h"

namespace {

using testing::HasSubstr;
using testing::UnorderedElementsAre;
using testing_support::GroupwareSim;
using testing_support::TempFolder;

// A record as both sides are compared here: the simulator's field names and their texts.
using Fields = std::map<std::string, std::string>;

// Saturday 2026-12-12 10:00 in the test time zone.
platform::TimePoint Now() { return testing_support::LocalTime(2026, 12, 12, 10); }

Fields With(Fields fields, const Fields& changes) {
  for (const auto& [name, value] : changes) fields[name] = value;
  return fields;
}

// Line ends as LF: the server keeps a text as XML reads it, Outlook with CR LF.
std::string Lf(std::string text) {
  // Every CR goes, not only those before an LF, so "一行目\r\n二行目" becomes "一行目\n二行目"; records of
  // both sides pass their memo through this before they are compared.
  std::erase(text, '\r');
  return text;
}

// Items of a first sync: pairs equal by content (the groupware's and Outlook's form), and
// items that only one side holds.
struct FirstSyncData {
  // The first of each pair is created on the groupware and the second in Outlook; the two may
  // differ in form, as the address case's readings do, and the run is still expected to pair them.
  std::vector<std::pair<Fields, Fields>> pairs;
  // Each of these is expected to appear on the other side, so the summary's created counts equal
  // these sizes.
  std::vector<Fields> groupware_only, outlook_only;
};

// What differs between the two kinds in these tests.
struct KindCase {
  std::string label;        // of the summary line
  std::string setting;      // the "Option" that switches the kind on
  std::string one_way;      // ... and the one that keeps it from the groupware
  std::string sim_kind;     // the simulator's kind in its edits
  std::string state_key;    // ... and in its state
  std::string sync_method;  // what a write to the groupware calls
  // Values handed to the engine's set_restore_selection in the restore test, for writing back into
  // Outlook and into the groupware; a plain run there passes 0.
  int restore_to_outlook;
  int restore_to_groupware;
  std::vector<std::string> fields;  // what both sides hold
  std::string key;                  // the field that tells this file's records apart
  Fields uncompared;                // a change that alone is not carried over
  Fields outlook_edit, groupware_edit;
  // Builds the n-th sample record; each n gives a different key field, so Key(n) finds exactly
  // that sample's items.
  Fields (*sample)(int n);
  FirstSyncData (*first_sync)();
};

// Sample n is due on day 13 + n of December 2026, e.g. 2026-12-15 for n = 2, after the test's
// today of 2026-12-12; n up to 18 keeps the date valid.
Fields ToDoSample(int n) {
  return {{"name", "案件" + std::to_string(n)},
          {"category", "仕事"},
          {"limitDate", "2026-12-" + std::to_string(13 + n)},
          {"priority", "1"},
          {"memo", "メモ" + std::to_string(n)},
          {"finish", "0"},
          {"endDate", ""}};
}

// kNames holds six rows, so n runs from 0 to 5; the key lastName, the telephone, the mail and the
// memo all differ with n, e.g. n = 1 gives 渡辺 with tel 03-0000-0001.
Fields AddressSample(int n) {
  static constexpr const char* kNames[][2] = {{"佐藤", "サトウ"},   {"渡辺", "ワタナベ"},
                                              {"山本", "ヤマモト"}, {"中村", "ナカムラ"},
                                              {"小林", "コバヤシ"}, {"加藤", "カトウ"}};
  std::string number = std::to_string(n);
  return {{"lastName", kNames[n][0]},
          {"firstName", "太郎"},
          {"lastYomi", kNames[n][1]},
          {"firstYomi", "タロウ"},
          {"post", "主任"},
          {"tel", "03-0000-000" + number},
          {"mail", "user" + number + "@example.com"},
          {"memo", "メモ" + number}};
}

// Both pairs are equal field by field on the two sides; the memos with line breaks check that an
// LF text from the groupware and a CR LF text from Outlook arrive on the other side as the same
// lines.
FirstSyncData ToDoFirstSync() {
  Fields weekly = {{"name", "週報提出"}, {"category", "仕事"}, {"limitDate", "2026-12-18"},
                   {"priority", "1"},    {"memo", "金曜まで"}, {"finish", "0"},
                   {"endDate", ""}};
  // Finished, without due date.
  Fields expenses = {{"name", "経費精算"},     {"category", ""}, {"limitDate", ""},
                     {"priority", "2"},        {"memo", ""},     {"finish", "1"},
                     {"endDate", "2026-12-10"}};
  FirstSyncData data;
  data.pairs = {{weekly, weekly}, {expenses, expenses}};
  data.groupware_only = {{{"name", "見積書送付"},
                          {"category", "営業"},
                          {"limitDate", "2026-12-25"},
                          {"priority", "0"},
                          {"memo", "一行目\n二行目"},
                          {"finish", "0"},
                          {"endDate", ""}}};
  data.outlook_only = {{{"name", "資料準備"},
                        {"category", "会議"},
                        {"limitDate", "2027-01-08"},
                        {"priority", "2"},
                        {"memo", "一行目\r\n二行目\r\n三行目"},
                        {"finish", "0"},
                        {"endDate", ""}},
                       {{"name", "電話連絡"},
                        {"category", ""},
                        {"limitDate", "2026-12-11"},
                        {"priority", "1"},
                        {"memo", ""},
                        {"finish", "1"},
                        {"endDate", "2026-12-11"}}};
  return data;
}

// Suzuki differs between the sides only in the width of the reading, and Tanaka has no mail, so
// both pairs test matching that does not rest on equal texts in every field.
FirstSyncData AddressFirstSync() {
  Fields suzuki = {{"lastName", "鈴木"},           {"firstName", "一郎"}, {"lastYomi", "スズキ"},
                   {"firstYomi", "イチロウ"},      {"post", "部長"},      {"tel", "03-1234-5678"},
                   {"mail", "suzuki@example.com"}, {"memo", "取引先"}};
  // The same reading in half-width kana on the server.
  Fields suzuki_on_server = With(suzuki, {{"lastYomi", "ｽｽﾞｷ"}});
  // Paired on the telephone number alone.
  Fields tanaka = {{"lastName", "田中"},   {"firstName", "花子"},
                   {"lastYomi", "タナカ"}, {"firstYomi", "ハナコ"},
                   {"post", ""},           {"tel", "06-1111-2222"},
                   {"mail", ""},           {"memo", ""}};
  FirstSyncData data;
  data.pairs = {{suzuki_on_server, suzuki}, {tanaka, tanaka}};
  data.groupware_only = {{{"lastName", "高橋"},
                          {"firstName", "健"},
                          {"lastYomi", "タカハシ"},
                          {"firstYomi", "ケン"},
                          {"post", "主任"},
                          {"tel", ""},
                          {"mail", "takahashi@example.com"},
                          {"memo", "一行目\n二行目"}}};
  data.outlook_only = {{{"lastName", "伊藤"},
                        {"firstName", "美咲"},
                        {"lastYomi", "イトウ"},
                        {"firstYomi", "ミサキ"},
                        {"post", "課長"},
                        {"tel", "045-000-1111"},
                        {"mail", "ito@example.com"},
                        {"memo", "一行目\r\n二行目"}}};
  return data;
}

const KindCase& ToDos() {
  static const KindCase kind{
      .label = "ToDos",
      .setting = "ToDO",
      .one_way = "ToDO.out",
      .sim_kind = "todo",
      .state_key = "todos",
      .sync_method = "todo.sync",
      .restore_to_outlook = core::restore::kToDoToOutlook,
      .restore_to_groupware = core::restore::kToDoToGroupware,
      .fields = {"name", "category", "limitDate", "priority", "memo", "finish", "endDate"},
      .key = "name",
      .uncompared = {{"category", "私用"}},
      .outlook_edit = {{"priority", "2"}},
      .groupware_edit = {{"limitDate", "2027-01-15"}},
      .sample = ToDoSample,
      .first_sync = ToDoFirstSync,
  };
  return kind;
}

const KindCase& Addresses() {
  static const KindCase kind{
      .label = "Addresses",
      .setting = "Address",
      .one_way = "Address.out",
      .sim_kind = "address",
      .state_key = "addresses",
      .sync_method = "address.sync",
      .restore_to_outlook = core::restore::kAddressToOutlook,
      .restore_to_groupware = core::restore::kAddressToGroupware,
      .fields = {"lastName", "firstName", "lastYomi", "firstYomi", "post", "tel", "mail", "memo"},
      .key = "lastName",
      .uncompared = {{"firstName", "次郎"}},
      .outlook_edit = {{"tel", "03-9999-0000"}},
      .groupware_edit = {{"post", "係長"}},
      .sample = AddressSample,
      .first_sync = AddressFirstSync,
  };
  return kind;
}

// The exit code of RunMeldoSync and what it wrote to its two streams.
struct Result {
  int code;
  std::string out, err;
};

// One task or contact as the store holds it.
struct StoreRecord {
  std::string id;
  std::string modified;  // LastModificationTime, to see whether a run wrote it
  Fields fields;
  // Defaulted equality compares id, modification time and all fields, so an item equal before and
  // after a run was neither rewritten nor replaced by a new one.
  friend bool operator==(const StoreRecord&, const StoreRecord&) = default;
};

// kNoDate reads as an empty text; any other date keeps the first ten characters of ToString, the
// day in the form the simulator's fields use, e.g. 2026-12-18.
std::string Day(const outlook::DateTime& date) {
  return date == outlook::kNoDate ? "" : date.ToString().substr(0, 10);
}

// The inverse of Day: an empty text gives kNoDate, so Apply can clear a due date with
// {"limitDate", ""}.
outlook::DateTime DateOf(const std::string& text) {
  return text.empty() ? outlook::kNoDate : outlook::DateTime::Parse(text).value();
}

// Sets the item's properties from `fields` (only those given).
void Apply(outlook::Item& item, const Fields& fields) {
  // The pointer cast yields null for a contact, so anything that is not a task falls through to
  // the contact branch below.
  if (auto* task = dynamic_cast<outlook::TaskItem*>(&item)) {
    for (const auto& [name, value] : fields) {
      if (name == "name") task->SetSubject(value);
      if (name == "category") task->SetCategories(value);
      if (name == "limitDate") task->SetDueDate(DateOf(value));
      // The priority text becomes Importance through std::stoi, e.g. "2" to 2; Read turns it back
      // with to_string.
      if (name == "priority") task->SetImportance(std::stoi(value));
      if (name == "memo") task->SetBody(value);
    }
    // The flag first: completing a task is what gives it a completion date.
    if (fields.contains("finish")) task->SetComplete(fields.at("finish") == "1");
    // An empty or absent endDate leaves the completion date as SetComplete set it; the reopen test
    // passes finish alone and relies on Read hiding that date for an open task.
    if (fields.contains("endDate") && !fields.at("endDate").empty()) {
      task->SetDateCompleted(DateOf(fields.at("endDate")));
    }
    return;
  }
  // The reference cast throws std::bad_cast if the item is neither a task nor a contact.
  auto& contact = dynamic_cast<outlook::ContactItem&>(item);
  for (const auto& [name, value] : fields) {
    if (name == "lastName") contact.SetLastName(value);
    if (name == "firstName") contact.SetFirstName(value);
    if (name == "lastYomi") contact.SetYomiLastName(value);
    if (name == "firstYomi") contact.SetYomiFirstName(value);
    if (name == "post") contact.SetJobTitle(value);
    if (name == "tel") contact.SetBusinessTelephoneNumber(value);
    if (name == "mail") contact.SetEmail1Address(value);
    if (name == "memo") contact.SetBody(value);
  }
}

// Gives every field of the kind under the simulator's names, so the result compares directly with
// SimFields and the samples.
Fields Read(outlook::Item& item) {
  if (auto* task = dynamic_cast<outlook::TaskItem*>(&item)) {
    // endDate is read only for a complete task; an open one shows an empty endDate whatever date
    // it holds, as the open samples write it.
    bool complete = task->Complete();
    return {{"name", task->Subject()},
            {"category", task->Categories()},
            {"limitDate", Day(task->DueDate())},
            {"priority", std::to_string(task->Importance())},
            {"memo", Lf(task->Body())},
            {"finish", complete ? "1" : "0"},
            {"endDate", complete ? Day(task->DateCompleted()) : ""}};
  }
  auto& contact = dynamic_cast<outlook::ContactItem&>(item);
  return {{"lastName", contact.LastName()},     {"firstName", contact.FirstName()},
          {"lastYomi", contact.YomiLastName()}, {"firstYomi", contact.YomiFirstName()},
          {"post", contact.JobTitle()},         {"tel", contact.BusinessTelephoneNumber()},
          {"mail", contact.Email1Address()},    {"memo", Lf(contact.Body())}};
}

// The same fields as KindCase::key, for the engine's own record types, so its deleted lists
// compare with Key(n).
std::string KeyOf(const todo_address::CToDo& r) { return r.name; }
std::string KeyOf(const todo_address::CAddress& r) { return r.lastName; }
template <typename Record>
std::vector<std::string> Keys(const std::vector<Record>& records) {
  std::vector<std::string> keys;
  for (const Record& r : records) keys.push_back(KeyOf(r));
  return keys;
}

class ListSyncTest : public ::testing::Test {
 protected:
  ListSyncTest()
      : sim_({"--seed-number", "7", "--today", "2026-12-12", "--schedules", "0", "--todos", "0",
              "--addresses", "0"},
             {"--fixed-time", std::to_string(platform::ToEpochSeconds(Now()))}) {
    // The account settings go through the CLI's "set" before any sync; ID "1" is the owner whose
    // entries SimRecords keeps.
    Set("Office7", "URL", sim_.Url());
    Set("Office7", "ID", "1");
    Set("Office7", "PassWord", "secret");
    Set("Office7", "User", "yamada");
    Set("Option", "Schedule", "No");
    // Every item is created on the other side, also the past ones.
    Set("Option", "Limit", "No");
  }
  ~ListSyncTest() override { unsetenv("XDG_CONFIG_HOME"); }

  // Syncs `kind` alone.
  void Use(const KindCase& kind) {
    // kind_ is set first, since Sent, Summary, Key and the Sim and Store helpers read it;
    // switching one kind on and the other off makes each run sync only this kind.
    kind_ = &kind;
    Set("Option", "ToDO", &kind == &ToDos() ? "Yes" : "No");
    Set("Option", "Address", &kind == &Addresses() ? "Yes" : "No");
  }

  void Set(const std::string& section, const std::string& key, const std::string& value) {
    // ASSERT_EQ in a void helper returns from Set only, so a failed setting is reported but the
    // calling test carries on.
    ASSERT_EQ(Run({"set", section, key, value}).code, cli::kSyncOk);
  }

  // Every call names the profile; only "set" and "get" go without --store, and an empty list is a
  // plain sync run, e.g. {"--restore", "outlook"} becomes --profile P --store S --restore outlook.
  Result Run(std::vector<std::string> args) {
    std::vector<std::string> full = {"--profile", ProfilePath()};
    if (args.empty() || (args[0] != "set" && args[0] != "get")) {
      full.insert(full.end(), {"--store", StorePath()});
    }
    full.insert(full.end(), args.begin(), args.end());
    std::ostringstream out, err;
    // The fixture's FixedClock and cancel flag are passed in, so the run sees the test's time and
    // nothing here cancels it.
    int code = cli::RunMeldoSync(full, out, err, clock_, &cancel_);
    return {code, out.str(), err.str()};
  }
  // A sync run that must end normally; its output.
  std::string Sync(std::vector<std::string> args = {}) {
    // The request log's length before the run marks where this run's requests begin; with 12
    // entries before, entries from index 12 on are this run's.
    size_t before = sim_.Admin("GET", "/_sim/requests").size();
    Result result = Run(args);
    EXPECT_EQ(result.code, cli::kSyncOk) << result.out << result.err << sim_.Log();
    EXPECT_TRUE(result.err.empty()) << result.err;
    last_sync_methods_.clear();
    nlohmann::json requests = sim_.Admin("GET", "/_sim/requests");
    for (size_t i = before; i < requests.size(); ++i) {
      // Entries without a method are skipped, so last_sync_methods_ holds only the method names
      // this run called, in order.
      if (!requests[i]["method"].is_null()) last_sync_methods_.push_back(requests[i]["method"]);
    }
    return result.out;
  }
  // Whether the last Sync wrote to the groupware.
  bool Sent() const {
    return std::find(last_sync_methods_.begin(), last_sync_methods_.end(), kind_->sync_method) !=
           last_sync_methods_.end();
  }
  std::string Summary(int outlook_created, int outlook_changed, int outlook_deleted,
                      int groupware_created, int groupware_changed, int groupware_deleted) const {
    auto counts = [](int created, int changed, int deleted) {
      return std::to_string(created) + " created, " + std::to_string(changed) + " changed, " +
             std::to_string(deleted) + " deleted";
    };
    return kind_->label + ": Outlook " + counts(outlook_created, outlook_changed, outlook_deleted) +
           "; groupware " + counts(groupware_created, groupware_changed, groupware_deleted);
  }

  // Moves the clocks of both sides on, so that an edit made now is newer than the last run.
  void Later(int minutes) {
    // Both clocks move by the same minutes and the simulator takes the new time in epoch seconds,
    // so an edit on either side is stamped with the same, newer time.
    clock_.Advance(std::chrono::minutes(minutes));
    sim_.Admin("POST", "/_sim/config", {{"fixed_time", platform::ToEpochSeconds(clock_.Now())}});
  }

  std::string Key(int n) const { return kind_->sample(n).at(kind_->key); }

  // The groupware side, edited as another web user would.
  std::string SimCreate(const Fields& fields) {
    // Returns the id the simulator gives the new entry, which SimChange and SimDelete need.
    return sim_
        .Admin("POST", "/_sim/edit",
               {{"kind", kind_->sim_kind}, {"op", "create"}, {"fields", fields}})["id"]
        .get<std::string>();
  }
  void SimChange(const std::string& id, const Fields& changes) {
    sim_.Admin("POST", "/_sim/edit",
               {{"kind", kind_->sim_kind}, {"op", "change"}, {"id", id}, {"fields", changes}});
  }
  void SimDelete(const std::string& id) {
    sim_.Admin("POST", "/_sim/edit", {{"kind", kind_->sim_kind}, {"op", "delete"}, {"id", id}});
  }
  // User 1's entries: the kind's fields, with "id" and "timestamp".
  std::vector<Fields> SimRecords() const {
    std::vector<Fields> records;
    const nlohmann::json state = sim_.Admin("GET", "/_sim/state");
    for (const nlohmann::json& entry : state.value(kind_->state_key, nlohmann::json::array())) {
      // Only entries owned by "1", the ID the constructor sets, count.
      if (entry.value("owner", "") != "1") continue;
      Fields& record = records.emplace_back();
      record["id"] = entry.value("id", "");
      record["timestamp"] = entry.value("timestamp", "");
      // A field the entry lacks reads as empty, so each record holds all of the kind's fields plus
      // id and timestamp, in the simulator's state order.
      for (const std::string& field : kind_->fields) record[field] = entry.value(field, "");
      record["memo"] = Lf(record["memo"]);
    }
    return records;
  }
  // Returns every match, so a duplicate created by a run shows as a second entry.
  std::vector<Fields> SimWithKey(const std::string& key) const {
    std::vector<Fields> found;
    for (Fields& record : SimRecords()) {
      if (record[kind_->key] == key) found.push_back(std::move(record));
    }
    return found;
  }
  // The one entry of that key, without id and timestamp.
  Fields SimFields(const std::string& key) const {
    std::vector<Fields> found = SimWithKey(key);
    EXPECT_EQ(found.size(), 1u) << key;
    // After reporting a count other than one it returns an empty map, so the caller's comparison
    // fails too instead of picking one of several entries.
    if (found.size() != 1) return {};
    found[0].erase("id");
    found[0].erase("timestamp");
    return found[0];
  }
  std::string SimId(const std::string& key) const {
    std::vector<Fields> found = SimWithKey(key);
    EXPECT_EQ(found.size(), 1u) << key;
    // With several matches the first one's id is used; with none the id is empty.
    return found.empty() ? "" : found[0]["id"];
  }

  // The store side, edited as the user would.
  std::string StorePath() const { return temp_.path() + "store.db"; }
  std::string ProfilePath() const { return temp_.path() + "profile"; }
  std::shared_ptr<outlook::Application> Store() {
    // Opens the store afresh on every call, with the fixture's clock; each helper lets its handle
    // go when it returns, before the next run opens the same file.
    return outlook::localstore::OpenLocalStore(StorePath(), clock_);
  }
  std::shared_ptr<outlook::Items> Folder(outlook::Application& store) {
    int folder = kind_ == &ToDos() ? outlook::kFolderTasks : outlook::kFolderContacts;
    return store.GetNamespace("MAPI")->GetDefaultFolder(folder)->Items();
  }
  void StoreAdd(const Fields& fields) {
    auto store = Store();
    // Creates a task or contact to match the kind, sets only the given fields and saves it.
    auto item = store->CreateItem(kind_ == &ToDos() ? outlook::kTaskItem : outlook::kContactItem);
    Apply(*item, fields);
    item->Save();
  }
  std::vector<StoreRecord> StoreRecords() {
    std::vector<StoreRecord> records;
    auto store = Store();
    auto items = Folder(*store);
    // The walk ends at the first null item.
    for (auto item = items->GetFirst(); item; item = items->GetNext()) {
      // The modification time is kept as text so that StoreRecord equality also notices an item
      // saved again with the same fields.
      records.push_back({item->EntryID(), item->LastModificationTime().ToString(), Read(*item)});
    }
    return records;
  }
  std::vector<StoreRecord> StoreWithKey(const std::string& key) {
    std::vector<StoreRecord> found;
    for (StoreRecord& record : StoreRecords()) {
      if (record.fields[kind_->key] == key) found.push_back(std::move(record));
    }
    return found;
  }
  Fields StoreFields(const std::string& key) {
    std::vector<StoreRecord> found = StoreWithKey(key);
    EXPECT_EQ(found.size(), 1u) << key;
    return found.size() == 1 ? found[0].fields : Fields();
  }
  // Applies `changes` to the items of that key (`changes` empty: deletes them).
  void StoreEdit(const std::string& key, const Fields& changes) {
    auto store = Store();
    auto items = Folder(*store);
    std::vector<std::shared_ptr<outlook::Item>> found;
    for (auto item = items->GetFirst(); item; item = items->GetNext()) {
      if (Read(*item)[kind_->key] == key) found.push_back(item);
    }
    // A key that matches no item ends the helper with a failure.
    ASSERT_FALSE(found.empty()) << key;
    for (auto& item : found) {
      if (changes.empty()) {
        item->Delete();
      } else {
        Apply(*item, changes);
        item->Save();
      }
    }
  }
  void StoreDelete(const std::string& key) { StoreEdit(key, {}); }
  void StoreDeleteAll() {
    auto store = Store();
    auto items = Folder(*store);
    std::vector<std::shared_ptr<outlook::Item>> all;
    // Gathers first, as StoreEdit does, then deletes every item of the folder.
    for (auto item = items->GetFirst(); item; item = items->GetNext()) all.push_back(item);
    for (auto& item : all) item->Delete();
  }

  // Both sides hold the item of that key once, with these fields.
  void ExpectOnBothSides(const std::string& key, const Fields& fields) {
    // SimFields and StoreFields each expect exactly one entry, so a duplicate on either side fails
    // here too.
    EXPECT_EQ(SimFields(key), fields) << key;
    EXPECT_EQ(StoreFields(key), fields) << key;
  }
  // A run with no edits writes nothing on either side.
  void ExpectNothingToDo() {
    // Later(5) comes first, so any write in this run would carry a newer time and show in the
    // comparison of whole records, ids and timestamps included.
    Later(5);
    std::vector<StoreRecord> store_before = StoreRecords();
    std::vector<Fields> sim_before = SimRecords();
    std::string out = Sync();
    EXPECT_FALSE(Sent()) << out;
    EXPECT_THAT(out, HasSubstr(Summary(0, 0, 0, 0, 0, 0)));
    EXPECT_EQ(StoreRecords(), store_before);
    EXPECT_EQ(SimRecords(), sim_before);
  }

  TempFolder temp_;
  // Starts at Now(); only Later moves it, so every run and store edit sees a time the test chose.
  platform::FixedClock clock_{Now()};
  volatile std::sig_atomic_t cancel_ = 0;
  // Built in the initializer list, before the constructor body's Set calls read its Url().
  GroupwareSim sim_;
  const KindCase* kind_ = &ToDos();
  // Filled by Sync and read by Sent.
  std::vector<std::string> last_sync_methods_;
};

// The tests both kinds share.
class ListKindTest : public ListSyncTest, public testing::WithParamInterface<const KindCase*> {
 protected:
  // Runs after the fixture's constructor, so the parameter's kind is switched on before each test
  // body.
  void SetUp() override { Use(*GetParam()); }
};

TEST_P(ListKindTest, FirstSyncPairsEqualItemsCreatesTheRestAndASecondSyncWritesNothing) {
  const FirstSyncData data = kind_->first_sync();
  for (const auto& [groupware, outlook] : data.pairs) {
    SimCreate(groupware);
    StoreAdd(outlook);
  }
  for (const Fields& fields : data.groupware_only) SimCreate(fields);
  for (const Fields& fields : data.outlook_only) StoreAdd(fields);
  const std::vector<Fields> sim_before = SimRecords();
  const std::vector<StoreRecord> store_before = StoreRecords();
  // Both sides were filled at the same moment; a write of this run would show as a later one.
  Later(5);
  std::string out = Sync();
  EXPECT_THAT(out, HasSubstr(Summary(static_cast<int>(data.groupware_only.size()), 0, 0,
                                     static_cast<int>(data.outlook_only.size()), 0, 0)));

  // What was there before is untouched on both sides.
  std::vector<Fields> sim_after = SimRecords();
  for (const Fields& before : sim_before) {
    // Contains compares whole records, id and timestamp included, so a paired item that the run
    // rewrote would fail here.
    EXPECT_THAT(sim_after, testing::Contains(before)) << before.at(kind_->key);
  }
  std::vector<StoreRecord> store_after = StoreRecords();
  for (const StoreRecord& before : store_before) {
    EXPECT_THAT(store_after, testing::Contains(before)) << before.fields.at(kind_->key);
  }
  // Every item once on each side; what one side held alone is now on the other as it was.
  size_t all = data.pairs.size() + data.groupware_only.size() + data.outlook_only.size();
  EXPECT_EQ(sim_after.size(), all);
  EXPECT_EQ(store_after.size(), all);
  for (const Fields& fields : data.groupware_only) {
    // The expected record is the original with its memo in LF form, since both sides are read that
    // way.
    EXPECT_EQ(StoreFields(fields.at(kind_->key)), With(fields, {{"memo", Lf(fields.at("memo"))}}));
  }
  for (const Fields& fields : data.outlook_only) {
    EXPECT_EQ(SimFields(fields.at(kind_->key)), With(fields, {{"memo", Lf(fields.at("memo"))}}));
  }

  ExpectNothingToDo();
}

TEST_P(ListKindTest, EditsReachTheOtherSideAndTheNewerWinsWithTheGroupwareOnTies) {
  std::vector<std::string> ids;
  for (int n = 0; n < 5; ++n) ids.push_back(SimCreate(kind_->sample(n)));
  Sync();
  const Fields by_outlook = {{"memo", "Outlookで変更"}};
  const Fields by_groupware = {{"memo", "サーバーで変更"}};
  // 0: edited in Outlook; 1: on the groupware; 2: on both, in Outlook later; 3: on both, on the
  // groupware later; 4: on both at the same moment.
  Later(10);
  // After Later(10), items 0 to 4 are edited as described above; items 2 and 4 get memos on both
  // sides, and the Later(1) below makes the second edits of items 2 and 3 a minute newer.
  StoreEdit(Key(0), kind_->outlook_edit);
  SimChange(ids[1], kind_->groupware_edit);
  SimChange(ids[2], by_groupware);
  StoreEdit(Key(3), by_outlook);
  SimChange(ids[4], by_groupware);
  StoreEdit(Key(4), by_outlook);
  Later(1);
  StoreEdit(Key(2), by_outlook);
  SimChange(ids[3], by_groupware);
  Later(1);
  std::string out = Sync();

  const Fields expected[] = {
      With(kind_->sample(0), kind_->outlook_edit), With(kind_->sample(1), kind_->groupware_edit),
      With(kind_->sample(2), by_outlook), With(kind_->sample(3), by_groupware),
      With(kind_->sample(4), by_groupware)};
  for (int n = 0; n < 5; ++n) ExpectOnBothSides(Key(n), expected[n]);
  // Items 1, 3 and 4 take the groupware's value in Outlook and items 0 and 2 take Outlook's on the
  // groupware, hence Summary(0, 3, 0, 0, 2, 0).
  EXPECT_THAT(out, HasSubstr(Summary(0, 3, 0, 0, 2, 0)));
  ExpectNothingToDo();
}

TEST_P(ListKindTest, AChangeOfAFieldThatIsNotComparedIsNotCarriedOver) {
  std::string id0 = SimCreate(kind_->sample(0));
  std::string id1 = SimCreate(kind_->sample(1));
  Sync();
  Later(10);
  // Each side changes the uncompared field of a different item; the run must send nothing and
  // leave each change only where it was made.
  StoreEdit(Key(0), kind_->uncompared);
  SimChange(id1, kind_->uncompared);
  Later(1);
  std::string out = Sync();
  EXPECT_FALSE(Sent()) << out;
  EXPECT_THAT(out, HasSubstr(Summary(0, 0, 0, 0, 0, 0)));
  EXPECT_EQ(SimFields(Key(0)), kind_->sample(0));
  EXPECT_EQ(StoreFields(Key(0)), With(kind_->sample(0), kind_->uncompared));
  EXPECT_EQ(SimFields(Key(1)), With(kind_->sample(1), kind_->uncompared));
  EXPECT_EQ(StoreFields(Key(1)), kind_->sample(1));
}

TEST_P(ListKindTest, DeletionsFollowTheDeletionSetting) {
  for (int n = 0; n < 2; ++n) SimCreate(kind_->sample(n));
  for (int n = 2; n < 4; ++n) StoreAdd(kind_->sample(n));
  Sync();
  for (int n = 0; n < 4; ++n) ExpectOnBothSides(Key(n), kind_->sample(n));

  // Without deletion sync a deleted item comes back from the other side.
  Later(10);
  StoreDelete(Key(0));
  SimDelete(SimId(Key(2)));
  Later(1);
  std::string out = Sync();
  // Key 0 removed in Outlook and key 2 removed on the groupware both come back, so each side
  // counts one created: Summary(1, 0, 0, 1, 0, 0).
  EXPECT_THAT(out, HasSubstr(Summary(1, 0, 0, 1, 0, 0)));
  ExpectOnBothSides(Key(0), kind_->sample(0));
  ExpectOnBothSides(Key(2), kind_->sample(2));
  ExpectNothingToDo();

  // With it the other side's partner is deleted too.
  Set("Option", "Delete.sync", "Yes");
  Later(10);
  StoreDelete(Key(1));
  SimDelete(SimId(Key(3)));
  Later(1);
  out = Sync();
  // With Delete.sync on, the partners of key 1 and key 3 are removed, one deleted on each side:
  // Summary(0, 0, 1, 0, 0, 1).
  EXPECT_THAT(out, HasSubstr(Summary(0, 0, 1, 0, 0, 1)));
  for (int n : {1, 3}) {
    EXPECT_TRUE(SimWithKey(Key(n)).empty()) << n;
    EXPECT_TRUE(StoreWithKey(Key(n)).empty()) << n;
  }
  for (int n : {0, 2}) ExpectOnBothSides(Key(n), kind_->sample(n));
  ExpectNothingToDo();
}

TEST_P(ListKindTest, EmptyingOneSideStopsTheRunWhateverTheDeletionMode) {
  std::vector<std::string> ids;
  for (int n = 0; n < 3; ++n) ids.push_back(SimCreate(kind_->sample(n)));
  Sync();
  Set("Option", "Delete.sync", "Yes");
  Set("Option", "Delete.Warning", "2");

  // The groupware emptied.
  for (const std::string& id : ids) SimDelete(id);
  Later(1);
  std::vector<StoreRecord> store_before = StoreRecords();
  ASSERT_EQ(store_before.size(), 3u);
  // In both Delete.Mode values the run ends as interrupted and the store keeps all three items.
  for (const char* mode : {"0", "1"}) {
    Set("Option", "Delete.Mode", mode);
    Result stopped = Run({});
    EXPECT_EQ(stopped.code, cli::kSyncInterrupted) << mode << stopped.out << stopped.err;
    EXPECT_EQ(StoreRecords(), store_before) << mode;
  }

  // Brought back from Outlook without deletion sync; then Outlook emptied.
  Set("Option", "Delete.sync", "No");
  // With deletion sync off, the still-full Outlook side creates the three items again on the
  // groupware before Outlook is emptied in turn.
  Sync();
  ASSERT_EQ(SimRecords().size(), 3u);
  Set("Option", "Delete.sync", "Yes");
  std::vector<Fields> sim_before = SimRecords();
  StoreDeleteAll();
  Later(1);
  for (const char* mode : {"0", "1"}) {
    Set("Option", "Delete.Mode", mode);
    Result stopped = Run({});
    EXPECT_EQ(stopped.code, cli::kSyncInterrupted) << mode << stopped.out << stopped.err;
    // The mirror case: the groupware keeps every entry as it was, ids and timestamps included.
    EXPECT_EQ(SimRecords(), sim_before) << mode;
  }
}

TEST_P(ListKindTest, OneWaySendsNothingToTheGroupware) {
  // With the kind's one-way option on, the groupware item still reaches Outlook, while the
  // Outlook-only item stays local and no write method is called.
  Set("Option", kind_->one_way, "Yes");
  SimCreate(kind_->sample(0));
  StoreAdd(kind_->sample(1));
  const std::vector<Fields> sim_before = SimRecords();
  Later(1);
  Sync();
  EXPECT_FALSE(Sent());
  EXPECT_EQ(SimRecords(), sim_before);
  EXPECT_EQ(StoreFields(Key(0)), kind_->sample(0));
  EXPECT_EQ(StoreFields(Key(1)), kind_->sample(1));

  // A newer edit in Outlook stays there too.
  Later(10);
  // Even an Outlook edit made after the last run leaves the groupware untouched.
  StoreEdit(Key(0), {{"memo", "Outlookで変更"}});
  Later(1);
  Sync();
  EXPECT_FALSE(Sent());
  EXPECT_EQ(SimRecords(), sim_before);
}

TEST_P(ListKindTest, RestoreWithinOneProgramLifetimeWritesBackWhatWasDeleted) {
  Set("Option", "Delete.sync", "Yes");
  // The desktop program's objects, kept from one run to the next.
  platform::NullShell shell;
  core::SettingsStore settings(ProfilePath() + "/");
  core::Log log(clock_, settings.LogFolder(), shell);
  std::ostringstream console;
  cli::ConsoleHost host(console, clock_, log, {}, &cancel_);
  transport::RequestSender sender(host, settings);
  groupware::CJsSubClass2 client(host, clock_, settings, log, sender);
  groupware::ClientSession session(client, clock_, settings);
  // Each time the engine asks for the store, a new handle on the test's store file is opened.
  core::SyncEngine engine(host, clock_, settings, log, session, session,
                          [this]() -> std::shared_ptr<outlook::Application> { return Store(); });
  todo_address::ToDoKind todos(engine, session, host, log, clock_);
  todo_address::AddressKind addresses(engine, session, host, log, clock_);
  engine.SetKind(core::Kind::kToDo, &todos);
  engine.SetKind(core::Kind::kAddress, &addresses);
  // The sender's trace goes to the client and its waits go to the engine's message pump.
  sender.set_trace([&](std::string_view text) { client.TraceText(text); });
  sender.set_pump([&](int ms, bool dispatch) { return engine.ProcessMessages(ms, dispatch); });
  // Each run sets the restore selection before SyncRequest and must end completed without run
  // errors; the console text is shown on failure.
  auto run = [&](int restore) {
    engine.set_restore_selection(restore);
    engine.SyncRequest();
    EXPECT_EQ(engine.last_outcome(), core::RunOutcome::kCompleted) << console.str();
    EXPECT_THAT(engine.run_errors(), testing::IsEmpty()) << console.str();
  };
  // deleted_from(true) lists the keys the kind recorded as deleted from Outlook, and false the
  // keys deleted from the groupware.
  auto deleted_from = [&](bool outlook) {
    if (kind_ == &ToDos()) {
      return Keys(outlook ? todos.deleted_from_outlook() : todos.deleted_from_groupware());
    }
    return Keys(outlook ? addresses.deleted_from_outlook() : addresses.deleted_from_groupware());
  };

  for (int n = 0; n < 2; ++n) SimCreate(kind_->sample(n));
  for (int n = 2; n < 4; ++n) StoreAdd(kind_->sample(n));
  run(0);
  // 0 deleted in Outlook goes on the groupware; 3 deleted on the groupware goes in Outlook.
  Later(10);
  StoreDelete(Key(0));
  SimDelete(SimId(Key(3)));
  Later(1);
  run(0);
  for (int n : {0, 3}) {
    EXPECT_TRUE(SimWithKey(Key(n)).empty()) << n;
    EXPECT_TRUE(StoreWithKey(Key(n)).empty()) << n;
  }
  // Key 3 was deleted on the groupware, so the run deleted it from Outlook, and key 0 the other
  // way round; each list holds just that key.
  EXPECT_THAT(deleted_from(true), UnorderedElementsAre(Key(3)));
  EXPECT_THAT(deleted_from(false), UnorderedElementsAre(Key(0)));

  // Back to Outlook only.
  Later(5);
  // Restoring to Outlook writes key 3 back there, leaves the groupware as it is and empties only
  // the Outlook list.
  run(kind_->restore_to_outlook);
  EXPECT_EQ(StoreFields(Key(3)), kind_->sample(3));
  EXPECT_TRUE(SimWithKey(Key(3)).empty());
  EXPECT_TRUE(SimWithKey(Key(0)).empty());
  EXPECT_TRUE(StoreWithKey(Key(0)).empty());
  EXPECT_THAT(deleted_from(true), testing::IsEmpty());
  EXPECT_THAT(deleted_from(false), UnorderedElementsAre(Key(0)));

  // Back to the groupware.
  Later(5);
  // Restoring to the groupware writes key 0 back there and empties that list, while Outlook still
  // lacks key 0.
  run(kind_->restore_to_groupware);
  EXPECT_EQ(SimFields(Key(0)), kind_->sample(0));
  EXPECT_TRUE(StoreWithKey(Key(0)).empty());
  EXPECT_THAT(deleted_from(false), testing::IsEmpty());

  // The next normal run takes the restored items in again: each once on both sides.
  Later(5);
  // Key 0 and key 3, now on one side each, are created on the other by this plain run, so all four
  // items are on both sides once.
  run(0);
  for (int n = 0; n < 4; ++n) ExpectOnBothSides(Key(n), kind_->sample(n));
}

// Here the restore comes from a later meldo-sync call with --restore: outlook brings back key 0,
// which followed the groupware deletion out of Outlook, and office brings back key 1 on the
// groupware.
TEST_P(ListKindTest, RestoreThroughMeldoSyncBringsBackWhatAnEarlierRunDeleted) {
  Set("Option", "Delete.sync", "Yes");
  SimCreate(kind_->sample(0));
  SimCreate(kind_->sample(1));
  Sync();
  Later(10);
  SimDelete(SimId(Key(0)));
  StoreDelete(Key(1));
  Later(1);
  Sync();
  ASSERT_TRUE(StoreWithKey(Key(0)).empty());
  ASSERT_TRUE(SimWithKey(Key(1)).empty());

  Later(5);
  Sync({"--restore", "outlook"});
  EXPECT_EQ(StoreFields(Key(0)), kind_->sample(0));
  EXPECT_TRUE(SimWithKey(Key(1)).empty());
  Later(5);
  Sync({"--restore", "office"});
  EXPECT_EQ(SimFields(Key(1)), kind_->sample(1));
}

INSTANTIATE_TEST_SUITE_P(Kinds, ListKindTest, testing::Values(&ToDos(), &Addresses()),
                         [](const testing::TestParamInfo<const KindCase*>& info) {
                           return info.param->label;
                         });

TEST_F(ListSyncTest, ADueDateClearedOnEitherSideIsClearedOnTheOther) {
  Use(ToDos());
  std::string id0 = SimCreate(ToDoSample(0));
  SimCreate(ToDoSample(1));
  Sync();
  Later(10);
  // Key 0's due date is cleared on the groupware and key 1's in Outlook; each must end without a
  // due date on both sides.
  SimChange(id0, {{"limitDate", ""}});
  StoreEdit(Key(1), {{"limitDate", ""}});
  Later(1);
  Sync();
  ExpectOnBothSides(Key(0), With(ToDoSample(0), {{"limitDate", ""}}));
  ExpectOnBothSides(Key(1), With(ToDoSample(1), {{"limitDate", ""}}));
  ExpectNothingToDo();
}

TEST_F(ListSyncTest, AToDoReopenedOnEitherSideIsReopenedOnTheOtherAndThenLeftAlone) {
  Use(ToDos());
  const Fields done = {{"finish", "1"}, {"endDate", "2026-12-10"}};
  std::string id0 = SimCreate(With(ToDoSample(0), done));
  SimCreate(With(ToDoSample(1), done));
  Sync();
  ExpectOnBothSides(Key(1), With(ToDoSample(1), done));
  Later(10);
  SimChange(id0, {{"finish", "0"}, {"endDate", ""}});
  // Outlook gets only finish 0: Apply keeps the old completion date, but Read reports no endDate
  // for an open task, so both sides can still equal the plain sample.
  StoreEdit(Key(1), {{"finish", "0"}});
  Later(1);
  Sync();
  ExpectOnBothSides(Key(0), ToDoSample(0));
  ExpectOnBothSides(Key(1), ToDoSample(1));
  ExpectNothingToDo();
}

TEST_F(ListSyncTest, ThePastDataLimitDecidesWhatIsCreatedNotWhatIsPaired) {
  Use(ToDos());
  Set("Option", "Limit", "Yes");
  // Yesterday's and older due dates are past; today's is not.
  const Fields past_on_groupware = With(ToDoSample(0), {{"limitDate", "2026-12-11"}});
  const Fields past_in_outlook = With(ToDoSample(1), {{"limitDate", "2026-12-11"}});
  const Fields past_on_both = With(ToDoSample(2), {{"limitDate", "2026-12-01"}});
  const Fields due_today = With(ToDoSample(3), {{"limitDate", "2026-12-12"}});
  SimCreate(past_on_groupware);
  StoreAdd(past_in_outlook);
  // The past pair exists on both sides before the run, so it is matched rather than created.
  std::string pair_id = SimCreate(past_on_both);
  StoreAdd(past_on_both);
  SimCreate(due_today);
  Later(1);
  Sync();
  // Past items that only one side holds are not created on the other, while the item due today is.
  EXPECT_TRUE(StoreWithKey(Key(0)).empty());
  EXPECT_TRUE(SimWithKey(Key(1)).empty());
  ExpectOnBothSides(Key(2), past_on_both);
  ExpectOnBothSides(Key(3), due_today);

  // The past pair was paired all the same: postponed on the groupware, it is moved in Outlook
  // rather than created there a second time.
  Later(10);
  // Moving the due date on the groupware must change the Outlook partner, leaving one item with
  // that key on each side.
  SimChange(pair_id, {{"limitDate", "2026-12-28"}});
  Later(1);
  Sync();
  ExpectOnBothSides(Key(2), With(past_on_both, {{"limitDate", "2026-12-28"}}));
}

TEST_F(ListSyncTest, ContactsArePairedOnTheirNamesOnlyWithATelephoneOrMailInCommon) {
  Use(Addresses());
  const Fields mori = {{"lastName", "森"},           {"firstName", "一郎"}, {"lastYomi", "モリ"},
                       {"firstYomi", "イチロウ"},    {"post", ""},          {"tel", "03-1000-0001"},
                       {"mail", "mori@example.com"}, {"memo", ""}};
  const Fields namesake = {{"lastName", "山田"},   {"firstName", "花子"},
                           {"lastYomi", "ヤマダ"}, {"firstYomi", "ハナコ"},
                           {"post", ""},           {"tel", "03-1111-1111"},
                           {"mail", ""},           {"memo", ""}};
  const Fields company = {{"lastName", ""},
                          {"firstName", ""},
                          {"lastYomi", ""},
                          {"firstYomi", ""},
                          {"post", "受付"},
                          {"tel", ""},
                          {"mail", "info@example.co.jp"},
                          {"memo", ""}};
  struct Case {
    const char* what;
    Fields groupware, outlook;
    // How many items of that person each side holds after the run: 1 when paired, 2 when each side
    // also got the other's copy.
    size_t on_each_side;
  };
  // Mori matches on names and mail despite the telephones; the namesakes share no telephone or
  // mail and stay apart; the nameless company with the same mail is not paired either, giving two
  // on each side.
  const Case cases[] = {
      {"same names and mail, another telephone", mori, With(mori, {{"tel", "03-1000-0002"}}), 1},
      {"namesakes without mail, other telephones", namesake,
       With(namesake, {{"tel", "03-2222-2222"}}), 2},
      {"no names, the same mail", company, company, 2},
  };
  for (const Case& c : cases) {
    SimCreate(c.groupware);
    StoreAdd(c.outlook);
  }
  Later(1);
  Sync();
  for (const Case& c : cases) {
    // Picks a case's items on either side by last name, first name and mail, which the Outlook
    // copy shares with the groupware's in each case.
    auto same_person = [&](const Fields& r) {
      return r.at("lastName") == c.groupware.at("lastName") &&
             r.at("firstName") == c.groupware.at("firstName") &&
             r.at("mail") == c.groupware.at("mail");
    };
    // Multisets, because the company case's two items share the same empty telephone and must both
    // count.
    std::multiset<std::string> sim_tels, store_tels;
    for (const Fields& r : SimRecords()) {
      if (same_person(r)) sim_tels.insert(r.at("tel"));
    }
    for (const StoreRecord& r : StoreRecords()) {
      if (same_person(r.fields)) store_tels.insert(r.fields.at("tel"));
    }
    EXPECT_EQ(sim_tels.size(), c.on_each_side) << c.what;
    EXPECT_EQ(store_tels, sim_tels) << c.what;
    if (c.on_each_side == 1) {
      // Changed at the same moment on both sides: the groupware's wins.
      EXPECT_EQ(*sim_tels.begin(), c.groupware.at("tel")) << c.what;
    } else {
      EXPECT_TRUE(sim_tels.contains(c.groupware.at("tel"))) << c.what;
      EXPECT_TRUE(sim_tels.contains(c.outlook.at("tel"))) << c.what;
    }
  }
  // After all three cases, another run must find nothing to write on either side.
  ExpectNothingToDo();
}

TEST_F(ListSyncTest, AReadingThatIsNotKanaIsNeitherSentNorWritten) {
  Use(Addresses());
  // The long-vowel mark lies outside the kana a reading may hold.
  const Fields yoko = {{"lastName", "森"},           {"firstName", "洋子"}, {"lastYomi", "モリ"},
                       {"firstYomi", "ヨーコ"},      {"post", ""},          {"tel", ""},
                       {"mail", "yoko@example.com"}, {"memo", "初回"}};
  // The same contact on both sides, with a reading that holds the long-vowel mark, is paired on
  // the first run.
  std::string id = SimCreate(yoko);
  StoreAdd(yoko);
  Sync();
  ASSERT_EQ(SimRecords().size(), 1u);
  ASSERT_EQ(StoreRecords().size(), 1u);

  Later(10);
  StoreEdit("森", {{"memo", "Outlookで変更"}});
  Later(1);
  Sync();
  // An Outlook memo edit still reaches the groupware, with the reading left as it was.
  EXPECT_EQ(SimFields("森"), With(yoko, {{"memo", "Outlookで変更"}}));

  Later(10);
  SimChange(id, {{"memo", "サーバーで変更"}});
  Later(1);
  Sync();
  // The reverse: a groupware memo edit reaches Outlook, the reading again unchanged.
  EXPECT_EQ(StoreFields("森"), With(yoko, {{"memo", "サーバーで変更"}}));
}

}  // namespace
