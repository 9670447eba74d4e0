// Whole schedule syncs through meldo-sync, between the groupware simulator and the local PIM
// store; both sides are checked afterwards.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <set>
#include <sstream>

#include "cli/meldo_sync.h"
#include "core/run_settings.h"
#include "core/state_files.h"
#include "mock/local_time.h"
#include "mock/temp_folder.h"
#include "outlook/localstore/local_store.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "transport/test_peers.h"

namespace {

using outlook::AppointmentItem;
using outlook::DateTime;
using testing::HasSubstr;
using testing::Not;
using testing_support::GroupwareSim;
using testing_support::TempFolder;

// Saturday 2026-12-12 10:00 in the test time zone.
platform::TimePoint Now() { return testing_support::LocalTime(2026, 12, 12, 10); }

struct Result {
  int code;
  std::string out, err;
};

// One appointment as the store holds it.
struct Item {
  std::string subject;
  DateTime start, end;
  bool all_day = false;
  bool recurring = false;
  std::string modified;  // LastModificationTime, to see whether a run wrote it
};

class ScheduleSyncTest : public ::testing::Test {
 protected:
  ScheduleSyncTest()
      : sim_({"--seed-number", "7", "--today", "2026-12-12", "--schedules", "60", "--todos", "0",
              "--addresses", "0"},
             {"--fixed-time", std::to_string(platform::ToEpochSeconds(Now()))}) {
    Set("Office7", "URL", sim_.Url());
    Set("Office7", "ID", "1");
    Set("Office7", "PassWord", "secret");
    Set("Office7", "User", "yamada");
    // Every entry of the window is created on the other side, also the past ones.
    Set("Option", "Limit", "No");
    Set("Option", "ToDO", "No");
    Set("Option", "Address", "No");
  }
  ~ScheduleSyncTest() override { unsetenv("XDG_CONFIG_HOME"); }

  void Set(const std::string& section, const std::string& key, const std::string& value) {
    ASSERT_EQ(Run({"set", section, key, value}).code, cli::kSyncOk);
  }

  Result Run(std::vector<std::string> args) {
    std::vector<std::string> full = {"--profile", temp_.path() + "profile"};
    if (args.empty() || (args[0] != "set" && args[0] != "get")) {
      full.insert(full.end(), {"--store", StorePath()});
    }
    full.insert(full.end(), args.begin(), args.end());
    std::ostringstream out, err;
    int code = cli::RunMeldoSync(full, out, err, clock_, &cancel_);
    return {code, out.str(), err.str()};
  }
  // A sync run that must end normally; its output.
  std::string Sync(std::vector<std::string> args = {}) {
    size_t before = SimRequests().size();
    Result result = Run(args);
    EXPECT_EQ(result.code, cli::kSyncOk) << result.out << result.err << sim_.Log();
    EXPECT_TRUE(result.err.empty()) << result.err;
    last_sync_methods_.clear();
    nlohmann::json requests = SimRequests();
    for (size_t i = before; i < requests.size(); ++i) {
      if (!requests[i]["method"].is_null()) last_sync_methods_.push_back(requests[i]["method"]);
    }
    return result.out;
  }

  std::string StorePath() const { return temp_.path() + "store.db"; }
  std::shared_ptr<outlook::Application> Store() {
    return outlook::localstore::OpenLocalStore(StorePath(), store_clock_);
  }
  std::shared_ptr<outlook::Items> Calendar(outlook::Application& store) {
    return store.GetNamespace("MAPI")->GetDefaultFolder(outlook::kFolderCalendar)->Items();
  }
  std::shared_ptr<AppointmentItem> Add(outlook::Application& store, const std::string& subject,
                                       DateTime start, DateTime end, bool all_day = false) {
    auto item =
        std::dynamic_pointer_cast<AppointmentItem>(store.CreateItem(outlook::kAppointmentItem));
    item->SetSubject(subject);
    item->SetStart(start);
    item->SetEnd(end);
    item->SetAllDayEvent(all_day);
    return item;
  }
  // The store's appointments by EntryID.
  std::map<std::string, Item> StoreItems() {
    std::map<std::string, Item> items;
    auto store = Store();
    auto calendar = Calendar(*store);
    for (auto item = calendar->GetFirst(); item; item = calendar->GetNext()) {
      auto appointment = std::dynamic_pointer_cast<AppointmentItem>(item);
      Item& entry = items[appointment->EntryID()];
      entry.subject = appointment->Subject();
      entry.start = appointment->Start();
      entry.end = appointment->End();
      entry.all_day = appointment->AllDayEvent();
      entry.recurring = appointment->IsRecurring();
      DateTime m = appointment->LastModificationTime();
      entry.modified = std::to_string(m.year) + std::to_string(m.month) + std::to_string(m.day) +
                       ":" + std::to_string(m.hour * 3600 + m.minute * 60 + m.second);
    }
    return items;
  }
  std::multiset<std::string> StoreSubjects() {
    std::multiset<std::string> subjects;
    for (const auto& [id, item] : StoreItems()) subjects.insert(item.subject);
    return subjects;
  }

  nlohmann::json SimRequests() const { return sim_.Admin("GET", "/_sim/requests"); }
  // The simulator's schedules that user 1 takes part in.
  std::vector<nlohmann::json> SimSchedules() const {
    std::vector<nlohmann::json> mine;
    const nlohmann::json state = sim_.Admin("GET", "/_sim/state");
    for (const nlohmann::json& entry : state["schedules"]) {
      bool takes_part = false;
      for (const auto& user : entry.value("users", nlohmann::json::array())) {
        takes_part = takes_part || user == "1";
      }
      if (takes_part) mine.push_back(entry);
    }
    return mine;
  }
  std::multiset<std::string> SimDetails() const {
    std::multiset<std::string> details;
    for (const nlohmann::json& entry : SimSchedules()) details.insert(entry.value("detail", ""));
    return details;
  }
  bool NothingWasSent() const {
    return std::find(last_sync_methods_.begin(), last_sync_methods_.end(), "schedule.sync") ==
           last_sync_methods_.end();
  }
  // Moves the clocks of both sides on, so that an edit made now is newer than the last run.
  void Later(int minutes) {
    clock_.Advance(std::chrono::minutes(minutes));
    store_clock_.Advance(std::chrono::minutes(minutes));
    sim_.Admin("POST", "/_sim/config", {{"fixed_time", platform::ToEpochSeconds(clock_.Now())}});
  }

  // Outlook's side of the first sync: one of each form the rules carry.
  void FillStore() {
    auto store = Store();
    Add(*store, "Outlook 打合せ", {2026, 12, 15, 10, 0, 0}, {2026, 12, 15, 11, 30, 0})->Save();
    Add(*store, "Outlook 終日", {2026, 12, 17, 0, 0, 0}, {2026, 12, 17, 0, 0, 0})->Save();
    Add(*store, "Outlook 出張", {2026, 12, 21, 0, 0, 0}, {2026, 12, 24, 0, 0, 0}, true)->Save();
    Add(*store, "Outlook 夜間作業", {2026, 12, 18, 22, 0, 0}, {2026, 12, 19, 0, 0, 0})->Save();
    auto secret = Add(*store, "Outlook 私用", {2026, 12, 16, 12, 0, 0}, {2026, 12, 16, 13, 0, 0});
    secret->SetSensitivity(2);
    secret->SetBody("一行目\r\n二行目");
    secret->Save();
    auto weekly = Add(*store, "Outlook 朝会", {2026, 12, 14, 9, 0, 0}, {2026, 12, 14, 9, 30, 0});
    auto pattern = weekly->GetRecurrencePattern();
    pattern->SetRecurrenceType(outlook::kRecursWeekly);
    pattern->SetInterval(1);
    pattern->SetDayOfWeekMask((1 << 1) | (1 << 3));
    pattern->SetPatternEndDate({2027, 2, 24, 0, 0, 0});
    weekly->Save();
    weekly->GetRecurrencePattern()->GetOccurrence({2026, 12, 16, 9, 0, 0})->Delete();
    // A moved occurrence: an entry of its own on the groupware.
    auto moved = weekly->GetRecurrencePattern()->GetOccurrence({2026, 12, 21, 9, 0, 0});
    moved->SetStart({2026, 12, 21, 11, 0, 0});
    moved->SetEnd({2026, 12, 21, 11, 30, 0});
    moved->Save();
    // Participants and a facility from the groupware's lists.
    auto meeting =
        Add(*store, "Outlook 会議室予約", {2026, 12, 22, 15, 0, 0}, {2026, 12, 22, 16, 0, 0});
    meeting->SetRequiredAttendees("山田 太郎; 佐藤 一郎");
    meeting->SetLocation("第一会議室");
    meeting->Save();
    // Every other day, until the end of the year.
    auto daily = Add(*store, "Outlook 隔日点検", {2026, 12, 14, 8, 0, 0}, {2026, 12, 14, 8, 15, 0});
    auto every_other = daily->GetRecurrencePattern();
    every_other->SetRecurrenceType(outlook::kRecursDaily);
    every_other->SetInterval(2);
    every_other->SetPatternEndDate({2026, 12, 31, 0, 0, 0});
    daily->Save();
    // The second Tuesday of every month.
    auto nth = Add(*store, "Outlook 第二火曜", {2026, 12, 8, 13, 0, 0}, {2026, 12, 8, 14, 0, 0});
    auto second_tuesday = nth->GetRecurrencePattern();
    second_tuesday->SetRecurrenceType(outlook::kRecursMonthNth);
    second_tuesday->SetInstance(2);
    second_tuesday->SetDayOfWeekMask(1 << 2);
    nth->Save();
    // Two forms the groupware cannot hold as they are: a yearly series (kept as a monthly
    // one with exception dates) and one every three weeks (kept as every other week).
    auto yearly =
        Add(*store, "Outlook 記念日", {2026, 12, 20, 0, 0, 0}, {2026, 12, 21, 0, 0, 0}, true);
    yearly->GetRecurrencePattern()->SetRecurrenceType(outlook::kRecursYearly);
    yearly->Save();
    auto third = Add(*store, "Outlook 三週毎", {2026, 12, 17, 16, 0, 0}, {2026, 12, 17, 17, 0, 0});
    auto every_third = third->GetRecurrencePattern();
    every_third->SetRecurrenceType(outlook::kRecursWeekly);
    every_third->SetInterval(3);
    every_third->SetDayOfWeekMask(1 << 4);
    third->Save();
    auto monthly =
        Add(*store, "Outlook 月末締め", {2026, 12, 31, 17, 0, 0}, {2026, 12, 31, 18, 0, 0});
    auto month_end = monthly->GetRecurrencePattern();
    month_end->SetRecurrenceType(outlook::kRecursMonthNth);
    month_end->SetInstance(5);
    month_end->SetDayOfWeekMask(127);
    monthly->Save();
  }

  TempFolder temp_;
  platform::FixedClock clock_{Now()};
  platform::FixedClock store_clock_{Now()};
  volatile std::sig_atomic_t cancel_ = 0;
  GroupwareSim sim_;
  std::vector<std::string> last_sync_methods_;
};

constexpr const char* kOutlookTitles[] = {
    "Outlook 打合せ",   "Outlook 終日",     "Outlook 出張",     "Outlook 夜間作業",
    "Outlook 私用",     "Outlook 朝会",     "Outlook 月末締め", "Outlook 会議室予約",
    "Outlook 隔日点検", "Outlook 第二火曜", "Outlook 記念日",   "Outlook 三週毎"};

// How many groupware entries an Outlook item becomes: the weekly series on two weekdays is one
// per weekday, plus its moved occurrence.
size_t GroupwareEntriesOf(std::string_view title) { return title == "Outlook 朝会" ? 3 : 1; }

TEST_F(ScheduleSyncTest, FirstSyncBothWaysThenASecondSyncWritesNothing) {
  FillStore();
  std::multiset<std::string> groupware_before = SimDetails();
  std::string first = Sync();
  EXPECT_THAT(first, HasSubstr("Schedules: Outlook "));
  EXPECT_FALSE(NothingWasSent());

  // Every groupware entry is in the store, every Outlook item on the groupware, once each.
  std::multiset<std::string> subjects = StoreSubjects();
  for (const std::string& detail : groupware_before) {
    EXPECT_EQ(subjects.count(detail), 1u) << detail;
  }
  std::multiset<std::string> details = SimDetails();
  for (const char* title : kOutlookTitles) {
    EXPECT_EQ(details.count(title), GroupwareEntriesOf(title)) << title;
  }
  for (const nlohmann::json& entry : SimSchedules()) {
    std::string detail = entry.value("detail", "");
    if (detail == "Outlook 私用") {
      EXPECT_EQ(entry["private"], "1");
      // The server keeps line breaks as XML reads them: LF.
      EXPECT_EQ(entry["memo"], "一行目\n二行目");
    }
    if (detail == "Outlook 出張") {
      EXPECT_EQ(entry["type"], "banner");
      EXPECT_EQ(entry["setDate"], "2026-12-21");
      EXPECT_EQ(entry["endDate"], "2026-12-23");
    }
    if (detail == "Outlook 月末締め") {
      EXPECT_EQ(entry["repeatType"], "month");
      EXPECT_EQ(entry["repeatDay"], "0");
    }
    if (detail == "Outlook 朝会" && entry["type"] == "regular") {
      EXPECT_EQ(entry["limitDate"], "2027-02-24");
      std::set<std::string> exceptions(entry["exceptions"].begin(), entry["exceptions"].end());
      // The deleted occurrence and the moved one; each weekday record carries the series'
      // exception dates.
      EXPECT_TRUE(exceptions.contains("2026-12-16")) << entry.dump();
      EXPECT_TRUE(exceptions.contains("2026-12-21")) << entry.dump();
    }
    if (detail == "Outlook 朝会" && entry["type"] == "normal") {
      EXPECT_EQ(entry["setDate"], "2026-12-21");
      EXPECT_EQ(entry["setTime"], "11:00:00");
    }
    if (detail == "Outlook 会議室予約") {
      EXPECT_EQ(entry["users"], nlohmann::json::array({"1", "2"}));
      EXPECT_EQ(entry["facilities"], nlohmann::json::array({"1"}));
    }
    if (detail == "Outlook 隔日点検") {
      EXPECT_EQ(entry["repeatType"], "day");
      EXPECT_EQ(entry["exceptions"].size(), 9u) << entry.dump();  // the days in between
    }
    if (detail == "Outlook 第二火曜") {
      EXPECT_EQ(entry["repeatType"], "2ndweek");
      EXPECT_EQ(entry["repeatDay"], "2");
    }
  }

  // The second run with no edits writes nothing on either side.
  {
    std::string dry = Sync({"--dry-run"});
    std::istringstream lines(dry);
    for (std::string line; std::getline(lines, line);) {
      if (line.starts_with("would")) ADD_FAILURE() << line;
    }
  }
  std::map<std::string, Item> items = StoreItems();
  nlohmann::json state = sim_.Admin("GET", "/_sim/state")["schedules"];
  std::string second = Sync();
  EXPECT_TRUE(NothingWasSent()) << second;
  EXPECT_THAT(second, HasSubstr("Schedules: Outlook 0 created, 0 changed, 0 deleted; groupware 0 "
                                "created, 0 changed, 0 deleted"));
  std::map<std::string, Item> items_after = StoreItems();
  ASSERT_EQ(items_after.size(), items.size());
  for (const auto& [id, item] : items) {
    EXPECT_EQ(items_after[id].modified, item.modified) << item.subject;
  }
  EXPECT_EQ(sim_.Admin("GET", "/_sim/state")["schedules"], state);
  // And what a dry run sees is nothing to do.
  std::string dry = Sync({"--dry-run"});
  EXPECT_THAT(dry, Not(HasSubstr("would ")));
}

TEST_F(ScheduleSyncTest, EditsOnEachSideReachTheOtherAndTheNewerSideWins) {
  FillStore();
  Sync();
  Later(10);
  // On the groupware: a new title and time for a timed single entry.
  nlohmann::json target;
  for (const nlohmann::json& entry : SimSchedules()) {
    if (target.is_null() && entry["type"] == "normal" && entry["setTime"] != "") target = entry;
  }
  ASSERT_FALSE(target.is_null());
  std::string old_detail = target["detail"];
  sim_.Admin(
      "POST", "/_sim/edit",
      {{"kind", "schedule"},
       {"op", "change"},
       {"id", target["id"]},
       {"fields", {{"detail", "変更後の件名"}, {"setTime", "07:00:00"}, {"endTime", "07:45:00"}}}});
  // In Outlook: the subject of one item, an occurrence deleted from a series, a new series.
  {
    auto store = Store();
    auto calendar = Calendar(*store);
    for (auto item = calendar->GetFirst(); item; item = calendar->GetNext()) {
      if (item->Subject() == "Outlook 打合せ") {
        item->SetSubject("Outlook 打合せ（変更）");
        item->Save();
      }
      if (item->Subject() == "Outlook 隔日点検") {
        std::dynamic_pointer_cast<AppointmentItem>(item)
            ->GetRecurrencePattern()
            ->GetOccurrence({2026, 12, 18, 8, 0, 0})
            ->Delete();
      }
    }
    auto fresh =
        Add(*store, "Outlook 新しい定例", {2026, 12, 18, 17, 0, 0}, {2026, 12, 18, 17, 30, 0});
    auto pattern = fresh->GetRecurrencePattern();
    pattern->SetRecurrenceType(outlook::kRecursWeekly);
    pattern->SetDayOfWeekMask(1 << 5);
    fresh->Save();
  }
  Sync();
  bool moved = false;
  for (const auto& [id, item] : StoreItems()) {
    if (item.subject == "変更後の件名") moved = item.start.hour == 7 && item.end.minute == 45;
  }
  EXPECT_TRUE(moved);
  EXPECT_EQ(StoreSubjects().count(old_detail), 0u);
  std::multiset<std::string> details = SimDetails();
  EXPECT_EQ(details.count("Outlook 打合せ（変更）"), 1u);
  EXPECT_EQ(details.count("Outlook 打合せ"), 0u);
  EXPECT_EQ(details.count("Outlook 新しい定例"), 1u);
  for (const nlohmann::json& entry : SimSchedules()) {
    if (entry["detail"] != "Outlook 隔日点検") continue;
    std::set<std::string> exceptions(entry["exceptions"].begin(), entry["exceptions"].end());
    EXPECT_TRUE(exceptions.contains("2026-12-18")) << entry.dump();
  }
  // Nothing left to carry.
  Sync();
  EXPECT_TRUE(NothingWasSent());
}

TEST_F(ScheduleSyncTest, DeletionsFollowTheDeletionSetting) {
  FillStore();
  Sync();
  const nlohmann::json gone = SimSchedules().front();
  std::string gone_detail = gone["detail"];
  ASSERT_EQ(StoreSubjects().count(gone_detail), 1u);

  // Without deletion sync a deleted groupware entry comes back from Outlook.
  sim_.Admin("POST", "/_sim/edit", {{"kind", "schedule"}, {"op", "delete"}, {"id", gone["id"]}});
  Sync();
  EXPECT_EQ(SimDetails().count(gone_detail), 1u);

  // With deletion sync it is deleted in Outlook, and the restore brings it back.
  Set("Option", "Delete.sync", "Yes");
  std::string id_again;
  for (const nlohmann::json& entry : SimSchedules()) {
    if (entry["detail"] == gone_detail) id_again = entry["id"];
  }
  sim_.Admin("POST", "/_sim/edit", {{"kind", "schedule"}, {"op", "delete"}, {"id", id_again}});
  Sync();
  EXPECT_EQ(StoreSubjects().count(gone_detail), 0u);
  Sync({"--restore", "outlook"});
  EXPECT_EQ(StoreSubjects().count(gone_detail), 1u);

  // An Outlook item deleted with deletion sync on goes on the groupware too.
  Sync();  // pairs the restored item again (it goes to the groupware as a new entry)
  {
    auto store = Store();
    auto calendar = Calendar(*store);
    for (auto item = calendar->GetFirst(); item; item = calendar->GetNext()) {
      if (item->Subject() == "Outlook 打合せ") item->Delete();
    }
  }
  Sync();
  EXPECT_EQ(SimDetails().count("Outlook 打合せ"), 0u);
  Sync();
  EXPECT_TRUE(NothingWasSent());

  // A later run (another process) that deletes on the Outlook side only keeps what the earlier
  // one deleted from the groupware: it can still be restored.
  std::string other = SimSchedules().front()["id"];
  sim_.Admin("POST", "/_sim/edit", {{"kind", "schedule"}, {"op", "delete"}, {"id", other}});
  Sync();
  Sync({"--restore", "office"});
  EXPECT_EQ(SimDetails().count("Outlook 打合せ"), 1u);
}

TEST_F(ScheduleSyncTest, ARestoreWritesBackWhatWasChosenWhateverTheSwitchesSay) {
  FillStore();
  Sync();
  Set("Option", "Delete.sync", "Yes");
  const nlohmann::json gone = SimSchedules().front();
  const std::string gone_detail = gone["detail"];
  sim_.Admin("POST", "/_sim/edit", {{"kind", "schedule"}, {"op", "delete"}, {"id", gone["id"]}});
  Sync();
  ASSERT_EQ(StoreSubjects().count(gone_detail), 0u);

  // Schedules switched off since: the restore still writes them back to Outlook.
  Set("Option", "Schedule", "No");
  Sync({"--restore", "outlook"});
  EXPECT_EQ(StoreSubjects().count(gone_detail), 1u);

  // One-way from the groupware: a restore to the groupware is written all the same.
  Set("Option", "Schedule", "Yes");
  Sync();  // the restored item goes to the groupware as a new entry
  Sync();
  EXPECT_TRUE(NothingWasSent());
  std::string outlook_only;
  {
    auto store = Store();
    auto calendar = Calendar(*store);
    for (auto item = calendar->GetFirst(); item; item = calendar->GetNext()) {
      if (item->Subject() == "Outlook 打合せ") {
        outlook_only = item->Subject();
        item->Delete();
      }
    }
  }
  ASSERT_FALSE(outlook_only.empty());
  Sync();
  ASSERT_EQ(SimDetails().count(outlook_only), 0u);
  Set("Option", "Schedule.out", "Yes");
  Sync({"--restore", "office"});
  EXPECT_EQ(SimDetails().count(outlook_only), 1u);
}

TEST_F(ScheduleSyncTest, TheGuardStopsARunThatWouldDeleteEverything) {
  FillStore();
  Sync();
  Set("Option", "Delete.sync", "Yes");
  Set("Option", "Delete.Warning", "2");
  size_t groupware_count = SimSchedules().size();
  // Outlook's calendar emptied (a lost profile, say).
  {
    auto store = Store();
    auto calendar = Calendar(*store);
    std::vector<std::shared_ptr<outlook::Item>> all;
    for (auto item = calendar->GetFirst(); item; item = calendar->GetNext()) all.push_back(item);
    for (auto& item : all) item->Delete();
  }
  Result stopped = Run({});
  EXPECT_EQ(stopped.code, cli::kSyncInterrupted) << stopped.out;
  EXPECT_EQ(SimSchedules().size(), groupware_count);
  // With the question instead, --yes alone does not confirm it.
  Set("Option", "Delete.Warning", "1");
  Result refused = Run({"--yes"});
  EXPECT_EQ(refused.code, cli::kSyncInterrupted) << refused.out;
  EXPECT_EQ(SimSchedules().size(), groupware_count);
}

TEST_F(ScheduleSyncTest, ARunKilledBetweenWritesDuplicatesNothing) {
  FillStore();
  std::multiset<std::string> groupware_before = SimDetails();
  // Each call of the server takes a while, so that the run can be killed after it has written
  // to Outlook and sent some, not all, of Outlook's items to the groupware.
  sim_.Admin("POST", "/_sim/faults", {{"kind", "delay"}, {"seconds", 0.3}, {"count", 1000}});
  // The process runs on the real clock; so does the server meanwhile.
  sim_.Admin("POST", "/_sim/config", {{"fixed_time", nullptr}});
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::string profile = temp_.path() + "profile", store = StorePath();
    execl(MELDO_SYNC, MELDO_SYNC, "--profile", profile.c_str(), "--store", store.c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  bool sent = false;
  for (int i = 0; i < 600 && !sent; ++i) {
    usleep(50'000);
    for (const nlohmann::json& request : SimRequests()) {
      sent = sent || request["method"] == "schedule.sync";
    }
  }
  kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(sent) << "the run never reached the groupware writes";
  size_t sent_before_kill = 0;
  for (const nlohmann::json& request : SimRequests()) {
    sent_before_kill += request["method"] == "schedule.sync";
  }
  ASSERT_LT(sent_before_kill, 8u) << "the run was not cut short";
  sim_.Admin("POST", "/_sim/faults", {{"kind", "none"}});
  sim_.Admin("POST", "/_sim/config", {{"fixed_time", platform::ToEpochSeconds(Now())}});

  // The next run pairs what the killed run wrote instead of writing it again.
  Sync();
  std::multiset<std::string> subjects = StoreSubjects(), details = SimDetails();
  for (const std::string& detail : groupware_before)
    EXPECT_EQ(subjects.count(detail), 1u) << detail;
  for (const char* title : kOutlookTitles) {
    EXPECT_EQ(subjects.count(title), 1u) << title;
    EXPECT_EQ(details.count(title), GroupwareEntriesOf(title)) << title;
  }
  Sync();
  EXPECT_TRUE(NothingWasSent());
}

TEST_F(ScheduleSyncTest, OneWaySendsNothingToTheGroupware) {
  Set("Option", "Schedule.out", "Yes");
  FillStore();
  std::multiset<std::string> groupware_before = SimDetails();
  Sync();
  EXPECT_TRUE(NothingWasSent());
  EXPECT_EQ(SimDetails(), groupware_before);
  std::multiset<std::string> subjects = StoreSubjects();
  for (const std::string& detail : groupware_before) EXPECT_EQ(subjects.count(detail), 1u);
}

TEST_F(ScheduleSyncTest, AnImportWritesTheSavedAnswerToBothSides) {
  // A saved exchange: the trace of a run against another server, which holds the call and
  // the answer of its schedule query.
  GroupwareSim other({"--seed-number", "11", "--today", "2026-12-12", "--schedules", "4", "--todos",
                      "0", "--addresses", "0"},
                     {"--fixed-time", std::to_string(platform::ToEpochSeconds(Now()))});
  std::string other_profile = temp_.path() + "other";
  auto other_run = [&](std::vector<std::string> args) {
    args.insert(args.begin(), {"--profile", other_profile});
    std::ostringstream out, err;
    return cli::RunMeldoSync(args, out, err, clock_, &cancel_);
  };
  for (std::vector<std::string> set :
       std::vector<std::vector<std::string>>{{"Office7", "URL", other.Url()},
                                             {"Office7", "ID", "1"},
                                             {"Office7", "PassWord", "secret"},
                                             {"Office7", "User", "yamada"},
                                             {"Window", "debug", "11"},
                                             {"Option", "ToDO", "No"},
                                             {"Option", "Address", "No"}}) {
    set.insert(set.begin(), "set");
    ASSERT_EQ(other_run(set), cli::kSyncOk);
  }
  ASSERT_EQ(other_run({"--store", temp_.path() + "other.db", "--dry-run"}), cli::kSyncOk);
  std::string trace = other_profile + "/Orvane Sync for サイボウズ Office 7/Log/meldo.txt";
  ASSERT_TRUE(platform::FileExists(trace));
  std::multiset<std::string> imported;
  const nlohmann::json state = other.Admin("GET", "/_sim/state");
  for (const nlohmann::json& entry : state["schedules"]) {
    imported.insert(entry.value("detail", ""));
  }

  std::multiset<std::string> groupware_before = SimDetails();
  std::string out = Sync({"--yes", "--import", trace, "--import-to", "both"});
  EXPECT_THAT(out, HasSubstr("4 件のデータを読み込みました。"));
  std::multiset<std::string> subjects = StoreSubjects(), details = SimDetails();
  for (const std::string& detail : imported) {
    EXPECT_EQ(subjects.count(detail), 1u) << detail;
    EXPECT_EQ(details.count(detail), groupware_before.count(detail) + 1) << detail;
  }
}

}  // namespace
