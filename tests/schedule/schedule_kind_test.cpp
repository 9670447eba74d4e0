/*
 * Tests that ScheduleKind reads the groupware's windowed schedule fetch, reconciles it against
 * Outlook, and fills its lists for import and restore. FakeSession hands back canned XML-RPC
 * answers built by Answer. The fixture wires a real SyncEngine to a scripted host, a fixed clock,
 * a settings store and a local store file in a temporary folder, and kind_ shares these with the
 * engine. Each test drives kind_ and then checks the groupware list, the counts, the engine's last
 * error, the host's status lines or a stored deleted-records file.
 */
#include "schedule/schedule_kind.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "groupware/request_builder.h"
#include "mock/engine_doubles.h"
#include "mock/scripted_host.h"
#include "mock/temp_folder.h"
#include "outlook/localstore/local_store.h"
#include "platform/shell.h"
#include "schedule/groupware_reader.h"
#include "schedule/record_file.h"

namespace schedule {
namespace {

using testing_support::NoNotices;

using testing::HasSubstr;
using testing_support::HostCall;

// Hands out the parts it was given, or fails with `outcome`.
class FakeSession : public testing_support::NoSession {
 public:
  // Records the method and range flag so a test can check which request was made. It copies parts
  // into out only when outcome is zero, so a failing fetch leaves out untouched and returns the
  // nonzero code unchanged.
  int FetchWindowed(int method, bool with_date_range, std::vector<std::string>* out) override {
    fetched_method = method;
    fetched_with_range = with_date_range;
    if (outcome == 0) *out = parts;
    return outcome;
  }
  std::vector<std::string> parts;
  // Zero means success; any other value becomes the fetch's result.
  int outcome = 0;
  // Stays -1 and false until a fetch happens, so a test can tell that no fetch was made.
  int fetched_method = -1;
  bool fetched_with_range = false;
};

// Builds one methodResponse array with one struct per id, all sharing the same type, setDate and
// endDate members; Answer({"1", "2"}) gives two structs whose id members are "1" and "2".
std::string Answer(std::initializer_list<const char*> ids) {
  std::string text = "<methodResponse><params><param><value><array><data>";
  for (const char* id : ids) {
    text += "<value><struct><member><name>id</name><value><string>";
    text += id;
    text +=
        "</string></value></member><member><name>type</name><value><string>normal</string>"
        "</value></member><member><name>setDate</name><value><string>2026-12-20</string>"
        "</value></member><member><name>endDate</name><value><string>2026-12-20</string>"
        "</value></member></struct></value>";
  }
  return text + "</data></array></value></param></params></methodResponse>";
}

class ScheduleKindTest : public ::testing::Test {
 protected:
  testing_support::TempFolder temp_;
  // A fixed clock keeps today constant, so the date-window filtering gives the same result on
  // every run.
  platform::FixedClock clock_{platform::FromEpochSeconds(1'800'000'000)};
  core::SettingsStore settings_{temp_.path()};
  platform::NullShell shell_;
  core::Log log_{clock_, temp_.path() + "log/", shell_};
  testing_support::ScriptedHost host_;
  FakeSession session_;
  NoNotices notices_;
  // The engine gets its Outlook store from this factory, which opens a store file inside this
  // test's temp folder.
  core::SyncEngine engine_{host_, clock_, settings_, log_, session_, notices_, [this] {
                             return outlook::localstore::OpenLocalStore(temp_.path() + "store.db",
                                                                        clock_);
                           }};
  // Members are built in declaration order, so kind_ must stay below every member it takes.
  ScheduleKind kind_{engine_, session_, host_, log_, clock_};

  // Collects the ids in list order, so whole-list comparisons also check ordering.
  std::vector<std::string> Ids() const {
    std::vector<std::string> ids;
    for (const COfficeSchedule& r : kind_.groupware_list()) ids.push_back(r.id);
    return ids;
  }
};

TEST_F(ScheduleKindTest, ReadsEveryPartOfTheWindowedFetch) {
  // The two parts overlap on id "2", yet three ids come back: an id met again in a later part is
  // not added twice, and the order follows first appearance.
  session_.parts = {Answer({"1", "2"}), Answer({"2", "3"})};
  EXPECT_EQ(kind_.ReadGroupware(), 0);
  EXPECT_EQ(session_.fetched_method, groupware::method::kScheduleGetDatas);
  EXPECT_TRUE(session_.fetched_with_range);
  EXPECT_EQ(Ids(), (std::vector<std::string>{"1", "2", "3"}));
  EXPECT_EQ(kind_.GroupwareCount(), 3u);
  // A second read starts from an empty list.
  session_.parts = {Answer({"4"})};
  EXPECT_EQ(kind_.ReadGroupware(), 0);
  EXPECT_EQ(Ids(), std::vector<std::string>{"4"});
}

TEST_F(ScheduleKindTest, AFailedFetchFailsTheRead) {
  // Negative and positive codes alike come back from ReadGroupware unchanged, and each leaves the
  // list empty.
  for (int outcome : {-1, 401, 999, 11209}) {
    session_.outcome = outcome;
    EXPECT_EQ(kind_.ReadGroupware(), outcome);
    EXPECT_EQ(kind_.GroupwareCount(), 0u);
  }
}

TEST_F(ScheduleKindTest, AnUnreadablePartFailsTheReadAfterTheOthersAreRead) {
  // The middle part is not XML-RPC. The part after it is still read, so "2" is listed, and only
  // then does the read report kGroupwareAnswerUnreadable.
  session_.parts = {Answer({"1"}), "<html>busy</html>", Answer({"2"})};
  EXPECT_EQ(kind_.ReadGroupware(), core::kGroupwareAnswerUnreadable);
  EXPECT_EQ(Ids(), (std::vector<std::string>{"1", "2"}));
  EXPECT_EQ(engine_.last_error(), kUnreadableAnswerText);
  bool reported = false;
  // The message must also reach the host as a status line; finding it as a substring of any status
  // line is enough.
  for (const HostCall& call : host_.CallsOf(HostCall::kStatusLine)) {
    reported |= call.text.find(kUnreadableAnswerText) != std::string::npos;
  }
  EXPECT_TRUE(reported);
}

TEST_F(ScheduleKindTest, ACancelEndsTheRead) {
  session_.parts = {Answer({"1", "2", "3"})};
  // With the host set to cancel while processing messages, the read returns kReadAborted, and the
  // record read before the cancel stays in the list.
  host_.CancelOnProcessMessages({0, 1});
  EXPECT_EQ(kind_.ReadGroupware(), core::kReadAborted);
  EXPECT_EQ(Ids(), std::vector<std::string>{"1"});
}

TEST_F(ScheduleKindTest, TheBankHoldsThePairsTheListsCarry) {
  session_.parts = {Answer({"1", "2"})};
  ASSERT_EQ(kind_.ReadGroupware(), 0);
  engine_.ConnectOutlook();
  ASSERT_EQ(kind_.ReadOutlook(), 0);
  // Id 1 has a groupware record; id 9 has a record on neither side.
  const core::IdMap loaded = {{"1", "OUTLOOK-1"}, {"9", "OUTLOOK-9"}};
  core::IdMap map = loaded;
  EXPECT_EQ(kind_.Reconcile(map), 0);
  // Entry 1 lies before today (filtered out): its missing Outlook partner is no deletion, and
  // it is not created anew either.
  const COfficeSchedule& past = kind_.groupware_list()[0];
  ASSERT_TRUE(past.filteredOut);
  EXPECT_EQ(past.partnerGone, 0);
  EXPECT_EQ(past.pending, 0);
  // The only record whose partner is missing is filtered out, so neither count moves.
  EXPECT_EQ(kind_.PartnerGoneCounts(), (std::pair<int, int>{0, 0}));
  // After a failed write, nothing written: the loaded pairs stay as they were.
  core::IdMap kept = loaded;
  // KeepWrites works on a copy of the loaded pairs; with no record written, no pair is added or
  // dropped.
  kind_.KeepWrites(kept);
  EXPECT_EQ(kept, loaded);
  // A whole run banks what the records carry: neither pair has its two records any more.
  kind_.Bank(map);
  EXPECT_TRUE(map.empty());
}

TEST_F(ScheduleKindTest, ImportAndRestoreFillTheListsTheWritersWrite) {
  kind_.import_list().resize(2);
  kind_.PrepareImport(true, false);
  EXPECT_EQ(kind_.GroupwareCount(), 2u);  // to be written to Outlook
  EXPECT_EQ(kind_.OutlookCount(), 0u);
  kind_.PrepareImport(false, true);
  EXPECT_EQ(kind_.GroupwareCount(), 0u);
  EXPECT_EQ(kind_.OutlookCount(), 2u);  // to be written to the groupware
  kind_.DropImport();
  kind_.PrepareImport(true, true);
  EXPECT_EQ(kind_.GroupwareCount() + kind_.OutlookCount(), 0u);

  session_.parts = {Answer({"1"})};
  ASSERT_EQ(kind_.ReadGroupware(), 0);
  kind_.PrepareRestore(true, true);  // nothing was deleted yet
  EXPECT_EQ(kind_.GroupwareCount() + kind_.OutlookCount(), 0u);
}

TEST_F(ScheduleKindTest, DeletedCountsAreThoseOfTheStoredAccountsFile) {
  // The run's URL and user id come from these settings, and the state-file path below is derived
  // from them.
  settings_.PutString("Office7", "URL", "http://127.0.0.1:8080/scripts/cbag/ag.exe");
  settings_.PutString("Office7", "ID", "7");
  // Registering the kind lets the engine answer DeletedCounts for kSchedule; with no file saved
  // yet, both counts are zero.
  engine_.SetKind(core::DataKind::kSchedule, &kind_);
  using Counts = std::pair<size_t, size_t>;
  EXPECT_EQ(engine_.DeletedCounts(core::DataKind::kSchedule), (Counts{0, 0}));

  core::RunSettings run = core::ReadRunSettings(settings_, core::ReadWindowOptions(settings_));
  DeletedRecords records;
  records.from_outlook.resize(2);
  records.from_groupware.resize(1);
  // Builds the path the way the engine does: a state-file path from the settings folder, kind,
  // request URL, user id and login name, then passed through DeletedRecordsPath.
  ASSERT_TRUE(SaveDeletedRecords(DeletedRecordsPath(core::StateFilePath(
                                     settings_.SettingsFolder(), core::DataKind::kSchedule,
                                     core::RequestUrl(run.url), run.user_id, run.login_name)),
                                 records));
  // The pair is {from_groupware size, from_outlook size}: one record and two give {1, 2}.
  EXPECT_EQ(engine_.DeletedCounts(core::DataKind::kSchedule), (Counts{1, 2}));
}

}  // namespace
}  // namespace schedule
