// The Outlook side of the schedule kind inside a whole run: the calendar of the local store, the
// pairs of the account's state file and the groupware answer the session hands out.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "mock/engine_doubles.h"
#include "mock/outlook_faults.h"
#include "mock/scripted_host.h"
#include "mock/temp_folder.h"
#include "outlook/localstore/local_store.h"
#include "platform/shell.h"
#include "schedule/calendar_reader.h"
#include "schedule/schedule_kind.h"

namespace schedule {
namespace {

using testing_support::NoNotices;

using outlook::AppointmentItem;
using outlook::DateTime;

// Answers every session call with 0 and gives FetchWindowed's caller the prepared parts unchanged;
// time_difference is the server clock offset in seconds that TimeDifference reports.
class FakeSession : public core::GroupwareSession {
 public:
  void Configure(const core::RunSettings&) override {}
  int QueryVersion(std::string* fields) override {
    *fields = "7.1.1 3";
    return 0;
  }
  int LoadFacilities() override { return 0; }
  int LoadUsers() override { return 0; }
  std::int64_t TimeDifference() const override { return time_difference; }
  int FetchWindowed(int, bool, std::vector<std::string>* out) override {
    *out = parts;
    return 0;
  }
  std::vector<std::string> parts;
  std::int64_t time_difference = 0;
};

// A weekly groupware entry for each id.
std::string Answer(const std::vector<std::string>& ids) {
  // Builds an XML-RPC methodResponse with one struct per id, each carrying type regular, a weekly
  // repeat on day 1 and equal set and end dates; the id is pasted in as is.
  std::string text = "<methodResponse><params><param><value><array><data>";
  for (const std::string& id : ids) {
    text += "<value><struct><member><name>id</name><value><string>" + id +
            "</string></value></member><member><name>type</name><value><string>regular</string>"
            "</value></member><member><name>repeatType</name><value><string>week</string>"
            "</value></member><member><name>repeatDay</name><value><string>1</string>"
            "</value></member><member><name>setDate</name><value><string>2026-06-01</string>"
            "</value></member><member><name>endDate</name><value><string>2026-06-01</string>"
            "</value></member></struct></value>";
  }
  return text + "</data></array></value></param></params></methodResponse>";
}

// Notes what the Outlook list held when the pairing began.
class ProbedKind : public ScheduleKind {
 public:
  using ScheduleKind::ScheduleKind;
  // Copies the ids of outlook_list as pairing starts, then runs the real Reconcile, so a test can
  // see whether pairing ran and which Outlook records had been read by then.
  int Reconcile(core::IdMap& id_map) override {
    reconciled = true;
    ids_at_pairing.clear();
    for (const COfficeSchedule& r : outlook_list()) ids_at_pairing.push_back(r.id);
    return ScheduleKind::Reconcile(id_map);
  }
  bool reconciled = false;
  std::vector<std::string> ids_at_pairing;
};

// Runs a real SyncEngine over a local store in a temp folder, with a fixed clock, a fake session,
// a scripted host and a wrapper that can fail named Outlook calls. Members are declared in the
// order they are built, since later ones take earlier ones in their constructors.
class ScheduleKindOutlookTest : public ::testing::Test {
 protected:
  testing_support::TempFolder temp_;
  platform::FixedClock clock_{platform::FromEpochSeconds(1'800'000'000)};  // 2027-01-15
  core::SettingsStore settings_{temp_.path()};
  platform::NullShell shell_;
  core::Log log_{clock_, temp_.path() + "log/", shell_};
  testing_support::ScriptedHost host_;
  FakeSession session_;
  NoNotices notices_;
  std::shared_ptr<outlook::Application> store_ =
      outlook::localstore::OpenLocalStore(temp_.path() + "store.db", clock_);
  std::shared_ptr<testing_support::OutlookFaults> faults_ =
      std::make_shared<testing_support::OutlookFaults>();
  // The engine opens Outlook through this factory, so its store calls pass through the failure
  // wrapper.
  core::SyncEngine engine_{host_, clock_, settings_, log_, session_, notices_, [this] {
                             return testing_support::WrapWithFaults(store_, faults_);
                           }};
  ProbedKind kind_{engine_, session_, host_, log_, clock_};

  ScheduleKindOutlookTest() {
    settings_.PutString("Office7", "URL", "http://127.0.0.1:8080/scripts/cbag/ag.exe");
    settings_.PutString("Office7", "ID", "7");
    settings_.PutString("Option", "ToDO", "No");
    settings_.PutString("Option", "Address", "No");
    // These runs are about reading Outlook; the fake server takes no writes.
    settings_.PutString("Option", "Schedule.out", "Yes");
    // The probed kind takes the schedule kind's place in the engine, so the tests observe its
    // Reconcile.
    engine_.SetKind(core::DataKind::kSchedule, &kind_);
  }

  // Saves a one-hour weekly appointment and returns it, so a test can move it or pair it by
  // EntryID.
  std::shared_ptr<AppointmentItem> AddWeekly(const std::string& subject, DateTime start) {
    auto item =
        std::dynamic_pointer_cast<AppointmentItem>(store_->CreateItem(outlook::kAppointmentItem));
    item->SetSubject(subject);
    item->SetStart(start);
    item->SetEnd(start.AddSeconds(3600));
    item->GetRecurrencePattern()->SetRecurrenceType(outlook::kRecursWeekly);
    item->Save();
    return item;
  }

  // The pairs the last run saved for this account.
  void SavePairs(const core::IdMap& pairs) {
    // The path is built from the same URL, user id and login name the run reads, so the run takes
    // these pairs as the previous run's.
    core::RunSettings run = core::ReadRunSettings(settings_, core::ReadWindowOptions(settings_));
    std::string path = core::StateFilePath(settings_.SettingsFolder(), core::DataKind::kSchedule,
                                           core::RequestUrl(run.url), run.user_id, run.login_name);
    ASSERT_TRUE(core::SaveIdMap(path, pairs));
  }

  int Run() {
    // Outlook is connected before the sync run reads from it.
    engine_.ConnectOutlook();
    return engine_.SyncRun();
  }
};

// One paired series is moved to months before the fixed clock after saving, and the other begins
// long before it, so neither falls in the normal read window. The unpaired old series must stay
// unread, so the list at pairing holds exactly the two paired ids.
TEST_F(ScheduleKindOutlookTest, PairedSeriesOutsideTheWindowAreReadBeforePairing) {
  // (a) Moved months back by the user; (b) begun more than the window before today.
  auto moved = AddWeekly("移動した定例", DateTime{2027, 1, 18, 10, 0, 0});
  moved->SetStart(DateTime{2026, 6, 1, 10, 0, 0});
  moved->Save();
  auto old = AddWeekly("古い定例", DateTime{2026, 8, 4, 10, 0, 0});
  AddWeekly("対のない古い定例", DateTime{2026, 8, 5, 10, 0, 0});  // read by neither pass
  SavePairs({{"gw-moved", moved->EntryID()}, {"gw-old", old->EntryID()}});
  session_.parts = {Answer({"gw-moved", "gw-old"})};
  // The 90 second server offset must reach every record's timestamp as the fixed clock's epoch
  // seconds plus 90.
  session_.time_difference = 90;

  EXPECT_EQ(Run(), 1);
  EXPECT_TRUE(engine_.run_errors().empty());
  ASSERT_TRUE(kind_.reconciled);
  ASSERT_EQ(kind_.GroupwareCount(), 2u);
  std::vector<std::string> ids = kind_.ids_at_pairing;
  std::sort(ids.begin(), ids.end());
  std::vector<std::string> expected = {moved->EntryID(), old->EntryID()};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(ids, expected);
  // Timestamps count in the server's clock.
  for (const COfficeSchedule& r : kind_.outlook_list()) {
    EXPECT_EQ(r.timestamp, std::to_string(1'800'000'000 + 90)) << r.id;
  }
}

// Instance 1 with the Monday to Friday mask is a first-weekday series the groupware cannot hold.
// The run still finishes with one warning made of start date, subject and reason, and the record
// stays listed but marked unmappable.
TEST_F(ScheduleKindOutlookTest, UnsupportedSeriesWarnsAfterTheRun) {
  auto item =
      std::dynamic_pointer_cast<AppointmentItem>(store_->CreateItem(outlook::kAppointmentItem));
  item->SetSubject("第一営業日");
  item->SetStart(DateTime{2027, 2, 1, 9, 0, 0});
  item->SetEnd(DateTime{2027, 2, 1, 10, 0, 0});
  auto pattern = item->GetRecurrencePattern();
  pattern->SetRecurrenceType(outlook::kRecursMonthNth);
  pattern->SetInstance(1);
  pattern->SetDayOfWeekMask(62);
  item->Save();
  EXPECT_EQ(Run(), 1);
  ASSERT_EQ(engine_.run_warnings().size(), 1u);
  EXPECT_EQ(engine_.run_warnings()[0].title, "この指定は変換できません。");
  EXPECT_EQ(engine_.run_warnings()[0].text,
            "2027-02-01:第一営業日\r\n→ サイボウズ Office "
            "では、毎月繰り返し週指定では最終週の「日」(月末)以外はサポートしていません。");
  ASSERT_EQ(kind_.outlook_list().size(), 1u);
  EXPECT_TRUE(kind_.outlook_list()[0].unmappable);
}

TEST_F(ScheduleKindOutlookTest, AnItemThatCannotBeReadFailsTheKindBeforePairing) {
  AddWeekly("読める", DateTime{2027, 2, 1, 10, 0, 0});
  AddWeekly("読めない", DateTime{2027, 2, 2, 10, 0, 0});
  // Failing the body read of one item aborts the whole Outlook read, so Reconcile never runs and
  // the single run error names the reading phase.
  faults_->Fail(testing_support::OutlookFault("Body").OnSubject("読めない"));
  EXPECT_EQ(Run(), 1);
  EXPECT_FALSE(kind_.reconciled);
  EXPECT_EQ(engine_.run_errors(),
            std::vector<std::string>{core::PhaseErrorMessage(
                "Outlook スケジュール 取得",
                "Outlook スケジュールの読み込み でエラーが発生しました。\n\ninjected fault")});
}

TEST_F(ScheduleKindOutlookTest, AnUnreachableCalendarStopsTheRun) {
  // Without the default calendar folder the run is interrupted before pairing, and the host shows
  // exactly one Outlook error.
  faults_->Fail(testing_support::OutlookFault("GetDefaultFolder"));
  EXPECT_EQ(Run(), 1);
  EXPECT_EQ(engine_.last_outcome(), core::RunOutcome::kInterrupted);
  EXPECT_FALSE(kind_.reconciled);
  EXPECT_EQ(host_.CallsOf(testing_support::HostCall::kOutlookError).size(), 1u);
}

}  // namespace
}  // namespace schedule
