/*
 * Drives SyncEngine through whole runs with doubles for the groupware, each kind of data, the
 * notices and the host. The tests check the order of calls, the status lines, the host transcript,
 * the trace file, and the saved settings and ID maps. Each double's call goes through the shared
 * Script, which records a prefixed event name and returns the result scripted for it, so a test
 * can fail, abort or hook any single step. Run() enters at ConnectOutlook and SyncRun directly,
 * while SyncRequest goes through the gate with its busy look, boxes and end handling.
 */
#include "core/sync_engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "mock/scripted_host.h"
#include "mock/temp_folder.h"
#include "platform/cp932.h"
#include "platform/shell.h"

namespace core {
namespace {

using testing_support::HostCall;
using testing_support::ScriptedHost;
using testing_support::TempFolder;
using Events = std::vector<std::string>;

// Reports version 16.0, which the status lines of the all-kinds-off test expect; it has no
// namespace and creates no items.
class FakeApplication : public outlook::Application {
 public:
  std::string Version() override { return "16.0"; }
  std::shared_ptr<outlook::Namespace> GetNamespace(std::string_view) override { return nullptr; }
  std::shared_ptr<outlook::Item> CreateItem(int) override { return nullptr; }
};

// Every call of the doubles goes into one list of events, in order; a step's result comes
// from `results` ("S:ReadOutlook" -> -3), and `on_step` may act when a step runs.
struct Script {
  Events events;
  std::map<std::string, int> results;
  std::function<void(const std::string&)> on_step;

  // Records the step before the hook runs, so a hook that requests an abort sees its own step
  // already in events. Unlisted steps return 0: with results {"S:ReadOutlook": -3}, only that step
  // returns -3.
  int Step(const std::string& name) {
    events.push_back(name);
    if (on_step) on_step(name);
    auto found = results.find(name);
    return found == results.end() ? 0 : found->second;
  }
};

// The version fields are always "7.1.1 3", which reappear in the status line and the trace;
// configured keeps the last settings handed to Configure, and time_difference is what
// TimeDifference reports.
class FakeGroupware : public GroupwareSession {
 public:
  explicit FakeGroupware(Script& script) : script_(script) {}
  void Configure(const RunSettings& settings) override {
    configured = settings;
    script_.Step("G:Configure");
  }
  int QueryVersion(std::string* fields) override {
    *fields = "7.1.1 3";
    return script_.Step("G:QueryVersion");
  }
  int LoadFacilities() override { return script_.Step("G:LoadFacilities"); }
  int LoadUsers() override { return script_.Step("G:LoadUsers"); }
  std::int64_t TimeDifference() const override { return time_difference; }
  RunSettings configured;
  std::int64_t time_difference = 0;

 private:
  Script& script_;
};

// Sets the collected flag and runs on_notice before passing the box on to the host, so a hook sees
// the engine as it is while the box would be open.
class FakeNotices : public Notices {
 public:
  explicit FakeNotices(Host& host) : host_(host) {}
  int NoticeBox(std::string_view text, std::string_view caption, unsigned style) override {
    collected_ = true;
    if (on_notice) on_notice();
    return host_.ShowMessageBox(text, caption, style);
  }
  bool HasCollected() const override { return collected_; }
  void ClearCollected() override { collected_ = false; }
  // Called while a notice is up, as the user interface's own loop would call back.
  std::function<void()> on_notice;

 private:
  Host& host_;
  bool collected_ = false;
};

// Stands for one kind of data; every event carries the prefix ("S:", "T:" or "A:"), so KindEvents
// can split the one shared list per kind. The public fields set what the kind reports and record
// what the engine handed it.
class FakeKind : public KindSync {
 public:
  FakeKind(Script& script, std::string prefix) : script_(script), prefix_(std::move(prefix)) {}
  int ReadGroupware() override { return Step("ReadGroupware"); }
  int ReadOutlook() override { return Step("ReadOutlook"); }
  int Reconcile(IdMap& id_map) override {
    reconciled_with = id_map;
    return Step("Reconcile");
  }
  int WriteOutlook() override { return Step("WriteOutlook"); }
  int WriteGroupware() override { return Step("WriteGroupware"); }
  // Replaces the whole map with bank; the dry-run test relies on an empty map to show that Bank
  // never ran.
  void Bank(IdMap& id_map) override {
    id_map = bank;
    Step("Bank");
  }
  void KeepWrites(IdMap& id_map) override {
    // Merges the kept pairs over the map, replacing equal keys: {g1:o1, g2:o2} with kept {g3:o3,
    // g2:o2new} gives {g1:o1, g2:o2new, g3:o3}.
    for (const auto& [g, o] : kept) id_map[g] = o;
    Step("KeepWrites");
  }
  std::vector<std::string> PlannedWrites() const override { return {prefix_ + "plan"}; }
  void PrepareRestore(bool to_outlook, bool to_groupware) override {
    Step("PrepareRestore(" + Bits(to_outlook, to_groupware) + ")");
  }
  void ForgetRestored(bool to_outlook, bool to_groupware) override {
    Step("ForgetRestored(" + Bits(to_outlook, to_groupware) + ")");
  }
  void PrepareImport(bool to_outlook, bool to_groupware) override {
    Step("PrepareImport(" + Bits(to_outlook, to_groupware) + ")");
  }
  void DropImport() override { Step("DropImport"); }
  size_t GroupwareCount() const override { return groupware_count; }
  size_t OutlookCount() const override { return outlook_count; }
  std::pair<int, int> PartnerGoneCounts() const override { return gone; }
  // Logs each state file it is asked about, so a test can see which account's file the engine
  // chose.
  std::pair<size_t, size_t> DeletedCounts(const std::string& state_file) const override {
    counted_in.push_back(state_file);
    return deleted;
  }

  size_t groupware_count = 5;
  size_t outlook_count = 5;
  std::pair<int, int> gone = {0, 0};
  IdMap reconciled_with;  // the ID map the last reconciliation was handed
  IdMap bank;             // what the bank makes of the records
  IdMap kept;             // the pairs of the writes done before a failure
  std::pair<size_t, size_t> deleted = {0, 0};
  mutable std::vector<std::string> counted_in;  // the state files DeletedCounts was given

 private:
  // Writes "O" or "-" for Outlook, then "G" or "-" for the groupware; for example, (true, false)
  // gives "O-".
  static std::string Bits(bool a, bool b) { return std::string(a ? "O" : "-") + (b ? "G" : "-"); }
  int Step(const std::string& name) { return script_.Step(prefix_ + name); }
  Script& script_;
  std::string prefix_;
};

// Members are built in declaration order, so everything the engine holds a reference to is
// declared before engine_. The kinds come after it and are attached in the constructor. The
// connect callback counts each connection and yields no application while outlook_available_ is
// false.
class SyncEngineTest : public ::testing::Test {
 protected:
  TempFolder temp_;
  // A fixed clock makes the start time written to the trace predictable; the request-gate test
  // expects the time it yields.
  platform::FixedClock clock_{platform::FromEpochSeconds(1'800'000'000)};
  SettingsStore settings_{temp_.path()};
  platform::NullShell shell_;
  Log log_{clock_, temp_.path() + "log/", shell_};
  ScriptedHost host_;
  Script script_;
  FakeGroupware groupware_{script_};
  FakeNotices notices_{host_};
  int connects_ = 0;
  bool outlook_available_ = true;
  SyncEngine engine_{host_, clock_, settings_, log_, groupware_, notices_, [this] {
                       ++connects_;
                       return outlook_available_ ? std::make_shared<FakeApplication>() : nullptr;
                     }};
  FakeKind schedule_{script_, "S:"};
  FakeKind todo_{script_, "T:"};
  FakeKind address_{script_, "A:"};

  SyncEngineTest() {
    log_.set_support_level("11");
    engine_.SetKind(Kind::kSchedule, &schedule_);
    engine_.SetKind(Kind::kToDo, &todo_);
    engine_.SetKind(Kind::kAddress, &address_);
  }
  // Writes into the Option section, from which the engine takes the kind switches and the run
  // options in these tests.
  void Set(std::string_view key, std::string_view value) {
    settings_.PutString("Option", key, value);
  }
  std::vector<std::string> Statuses() const {
    std::vector<std::string> lines;
    for (const HostCall& call : host_.CallsOf(HostCall::kStatusLine)) lines.push_back(call.text);
    return lines;
  }
  // Returns the events of one kind in order with the prefix removed, so "S:Bank" becomes "Bank"
  // for the prefix "S:".
  Events KindEvents(const std::string& prefix) const {
    Events found;
    for (const std::string& e : script_.events) {
      if (e.starts_with(prefix)) found.push_back(e.substr(prefix.size()));
    }
    return found;
  }
  // The trace is read as CP932 and converted, so it can be searched with the UTF-8 literals of the
  // tests.
  std::string Trace() const {
    return platform::Cp932ToUtf8(testing_support::ReadFile(log_.TraceFilePath()));
  }
  // Connects and runs directly, leaving out the request gate that SyncRequest adds.
  int Run() {
    engine_.ConnectOutlook();
    return engine_.SyncRun();
  }
};

// The six steps a two-way kind takes in a normal run, in this order.
const Events kNormalRun = {"ReadGroupware", "ReadOutlook",    "Reconcile",
                           "WriteOutlook",  "WriteGroupware", "Bank"};

// Three spellings of no switch every kind off. The run still checks the groupware, loads its
// lists, reports the versions in order and stores the program's version line in the Office7
// section.
TEST_F(SyncEngineTest, AllKindsOffRunsTheChecksAndTheListsOnly) {
  Set("Schedule", "No");
  Set("ToDO", "no");
  Set("Address", "NO");
  EXPECT_EQ(Run(), 1);
  EXPECT_EQ(script_.events,
            (Events{"G:Configure", "G:QueryVersion", "G:LoadFacilities", "G:LoadUsers"}));
  EXPECT_EQ(
      Statuses(),
      (std::vector<std::string>{
          "サイボウズ Ofiice 確認中…", "Outlook Version 16.0", "サイボウズ Office Version 7.1.1 3",
          "OrvaneSync Version " + std::string(ProgramVersion()), "【シンク終了】"}));
  EXPECT_EQ(settings_.GetString("Office7", "Version"),
            "OrvaneSync Version " + std::string(ProgramVersion()));
  EXPECT_NE(Trace().find("サイボウズ Office Version 7.1.1 3"), std::string::npos);
}

TEST_F(SyncEngineTest, NormalRunGoesThroughEveryKindInOrder) {
  settings_.PutString("Office7", "URL", "http://gw/ag.cgi");
  EXPECT_EQ(Run(), 1);
  EXPECT_EQ(KindEvents("S:"), kNormalRun);
  EXPECT_EQ(KindEvents("T:"), kNormalRun);
  EXPECT_EQ(KindEvents("A:"), kNormalRun);
  EXPECT_EQ(groupware_.configured.url, "http://gw/ag.cgi");
  std::string trace = Trace();
  size_t schedule = trace.find("≪スケジュール≫");
  size_t todo = trace.find("≪ＴｏＤＯ≫");
  size_t address = trace.find("≪アドレス≫");
  EXPECT_LT(schedule, todo);
  EXPECT_LT(todo, address);
  EXPECT_NE(address, std::string::npos);
  EXPECT_NE(trace.find("PUT:サイボウズ Office Address\n"), std::string::npos);
  EXPECT_EQ(engine_.run_state(), kRunIdle);
}

TEST_F(SyncEngineTest, FailingStepEndsOnlyItsKindAndBanksNothingOfIt) {
  // A failed write keeps the pairs of the writes done, but no bank of the whole run.
  struct Case {
    // The step to fail, optionally followed by "=code"; without a code, the step returns 1.
    const char* failing;
    // The schedule's expected events: a failed write ends with KeepWrites where a normal run would
    // bank.
    Events schedule;
  } cases[] = {
      {"S:ReadGroupware", {"ReadGroupware"}},
      {"S:ReadOutlook", {"ReadGroupware", "ReadOutlook"}},
      {"S:Reconcile", {"ReadGroupware", "ReadOutlook", "Reconcile"}},
      {"S:WriteOutlook",
       {"ReadGroupware", "ReadOutlook", "Reconcile", "WriteOutlook", "KeepWrites"}},
      // Outlook's folder gone while writing: the kind ends, the run goes on.
      {"S:WriteOutlook=-2",
       {"ReadGroupware", "ReadOutlook", "Reconcile", "WriteOutlook", "KeepWrites"}},
      {"S:WriteGroupware",
       {"ReadGroupware", "ReadOutlook", "Reconcile", "WriteOutlook", "WriteGroupware",
        "KeepWrites"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failing);
    // Each case starts from an empty script, while the engine, settings and host carry over
    // between cases.
    script_ = Script{};
    std::string step = c.failing;
    int result = 1;
    // Splits "S:WriteOutlook=-2" into the step "S:WriteOutlook" and the result -2.
    if (size_t eq = step.find('='); eq != std::string::npos) {
      result = std::stoi(step.substr(eq + 1));
      step.resize(eq);
    }
    script_.results[step] = result;
    EXPECT_EQ(Run(), 1);
    EXPECT_EQ(KindEvents("S:"), c.schedule);
    EXPECT_EQ(KindEvents("T:"), kNormalRun);
  }
  // The folder message comes from the -2 write case; it is traced, yet no Outlook error call
  // reaches the host, unlike an unreadable calendar.
  EXPECT_NE(Trace().find("Outlook のスケジュールフォルダにアクセスできませんでした。"),
            std::string::npos);
  EXPECT_TRUE(host_.CallsOf(HostCall::kOutlookError).empty());
}

TEST_F(SyncEngineTest, ADryRunReadsAndReconcilesButWritesAndSavesNothing) {
  engine_.set_dry_run(true);
  // Bank would put {g: o} into every kind's map, so the empty map checked below shows that no kind
  // banked.
  schedule_.bank = todo_.bank = address_.bank = {{"g", "o"}};
  EXPECT_EQ(Run(), 1);
  const Events read = {"ReadGroupware", "ReadOutlook", "Reconcile"};
  for (const char* kind : {"S:", "T:", "A:"}) EXPECT_EQ(KindEvents(kind), read) << kind;
  // Each kind's PlannedWrites are gathered in kind order.
  EXPECT_EQ(engine_.planned_writes(), (std::vector<std::string>{"S:plan", "T:plan", "A:plan"}));
  EXPECT_TRUE(engine_.id_map(Kind::kSchedule).empty());
  // The next run starts with no plan of its own.
  engine_.set_dry_run(false);
  EXPECT_EQ(Run(), 1);
  EXPECT_TRUE(engine_.planned_writes().empty());
}

TEST_F(SyncEngineTest, OneWayKindsWriteNothingToTheGroupwareButSaveTheirState) {
  Set("Schedule.out", "Yes");
  Set("Address.out", "yes");
  EXPECT_EQ(Run(), 1);
  // A ".out" switch, read without letter case, makes the kind skip WriteGroupware while still
  // banking its pairs.
  Events one_way = {"ReadGroupware", "ReadOutlook", "Reconcile", "WriteOutlook", "Bank"};
  EXPECT_EQ(KindEvents("S:"), one_way);
  EXPECT_EQ(KindEvents("T:"), kNormalRun);
  EXPECT_EQ(KindEvents("A:"), one_way);
}

TEST_F(SyncEngineTest, UnreadableOutlookCalendarStopsTheRun) {
  for (int code : {kOutlookDataUnreachable, kOutlookFolderUnreachable}) {
    script_ = Script{};
    script_.results["S:ReadOutlook"] = code;
    EXPECT_EQ(Run(), 1);
    EXPECT_TRUE(KindEvents("T:").empty());
    auto statuses = Statuses();
    EXPECT_EQ(statuses.back(), "【シンク終了】");
    EXPECT_EQ(statuses[statuses.size() - 2], "オペレーションにより中断しました。");
    EXPECT_EQ(statuses[statuses.size() - 3],
              code == kOutlookDataUnreachable
                  ? "Outlook のデータにアクセスできませんでした。"
                  : "Outlook のスケジュールフォルダにアクセスできませんでした。");
  }
  EXPECT_EQ(host_.CallsOf(HostCall::kOutlookError).size(), 2u);
}

TEST_F(SyncEngineTest, AbortIsHonouredAtEachAbortTest) {
  struct Case {
    const char* abort_during;
    const char* last_event;
  } cases[] = {
      {"G:QueryVersion", "G:QueryVersion"}, {"G:LoadFacilities", "G:LoadFacilities"},
      {"G:LoadUsers", "G:LoadUsers"},       {"S:WriteOutlook", "S:Bank"},
      {"T:ReadGroupware", "T:Bank"},        {"A:Bank", "A:Bank"},
  };
  // An abort during the groupware checks stops right after that step. An abort inside a kind lets
  // that kind finish through Bank before the run ends, as each last_event shows.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.abort_during);
    script_ = Script{};
    std::string when = c.abort_during;
    script_.on_step = [&](const std::string& step) {
      if (step == when) engine_.RequestAbort();
      // A positive state does not clear a requested abort.
      engine_.SetRunState(3);
    };
    // A fresh host per case keeps the statuses of earlier cases out of the checks below.
    host_ = ScriptedHost{};
    EXPECT_EQ(Run(), 1);
    EXPECT_EQ(script_.events.back(), c.last_event);
    auto statuses = Statuses();
    ASSERT_GE(statuses.size(), 2u);
    EXPECT_EQ(statuses[statuses.size() - 2], "オペレーションにより中断しました。");
    EXPECT_EQ(engine_.run_state(), kRunIdle);
    EXPECT_EQ(engine_.last_outcome(), RunOutcome::kInterrupted);
  }
  EXPECT_NE(Trace().find("オペレーションにより中断しました。\n"), std::string::npos);
}

TEST_F(SyncEngineTest, AStepEndedByACancelIsNoError) {
  for (const char* step : {"S:ReadGroupware", "S:ReadOutlook", "T:WriteGroupware"}) {
    SCOPED_TRACE(step);
    script_ = Script{};
    // A step that returns -2 after an abort was requested counts as a cancel, so no run error is
    // recorded and the outcome is interrupted.
    script_.results[step] = -2;
    std::string when = step;
    script_.on_step = [&](const std::string& name) {
      if (name == when) engine_.RequestAbort();
    };
    EXPECT_EQ(Run(), 1);
    // Nothing after the step but keeping the pairs of what a writer did.
    auto at = std::find(script_.events.begin(), script_.events.end(), when);
    ASSERT_NE(at, script_.events.end());
    Events after(at + 1, script_.events.end());
    if (!after.empty()) {
      EXPECT_EQ(after, Events{"T:KeepWrites"});
    }
    EXPECT_TRUE(engine_.run_errors().empty());
    EXPECT_EQ(engine_.last_outcome(), RunOutcome::kInterrupted);
  }
}

TEST_F(SyncEngineTest, ConfirmedCancelDuringIdleProcessingRequestsTheAbort) {
  // The host is scripted so that the first processing sees no cancel and the second a confirmed
  // one.
  host_.CancelOnProcessMessages({0, 1});
  EXPECT_EQ(engine_.ProcessMessages(0), 0);
  EXPECT_FALSE(engine_.AbortRequested());
  EXPECT_EQ(engine_.ProcessMessages(0), 1);
  EXPECT_TRUE(engine_.AbortRequested());
  // The host reports the cancel once; the idle processing goes on saying so while the abort
  // stands, so that a network wait begun later ends at once too.
  EXPECT_EQ(engine_.ProcessMessages(0), 1);
  // While the abort stands, another state set becomes kRunAbort; setting kRunIdle clears it, after
  // which processing reports 0 again.
  engine_.SetRunState(10);
  EXPECT_EQ(engine_.run_state(), kRunAbort);
  engine_.SetRunState(kRunIdle);
  EXPECT_EQ(engine_.run_state(), kRunIdle);
  EXPECT_EQ(engine_.ProcessMessages(0), 0);
}

TEST_F(SyncEngineTest, RestoreWithOneBitReadsNothingAndWritesOneKindBack) {
  engine_.set_restore_selection(restore::kToDoToOutlook);
  EXPECT_EQ(Run(), 1);
  EXPECT_EQ(KindEvents("S:"),
            (Events{"PrepareRestore(--)", "WriteOutlook", "WriteGroupware", "ForgetRestored(--)"}));
  EXPECT_EQ(KindEvents("T:"),
            (Events{"PrepareRestore(O-)", "WriteOutlook", "WriteGroupware", "ForgetRestored(O-)"}));
  EXPECT_EQ(KindEvents("A:"),
            (Events{"PrepareRestore(--)", "WriteOutlook", "WriteGroupware", "ForgetRestored(--)"}));
  EXPECT_EQ(engine_.restore_selection(), 0);
  auto statuses = Statuses();
  EXPECT_NE(std::find(statuses.begin(), statuses.end(), "  ◆削除データ復旧フェーズ◆"),
            statuses.end());
  EXPECT_NE(std::find(statuses.begin(), statuses.end(), "削除ToDOの復旧"), statuses.end());
}

TEST_F(SyncEngineTest, ARestoreWritesBackWhatWasChosenWhateverTheSwitchesSay) {
  const Events kBack = {"WriteOutlook", "WriteGroupware"};
  const Events kOutlookOnly = {"WriteOutlook"};
  struct Case {
    std::string label;
    std::vector<std::pair<std::string, std::string>> options;
    // The restore flags ORed together; each case lists the Write events expected of each kind,
    // with {} for a kind that runs nothing.
    int bits;
    Events schedule, todo, address;  // the writes of each kind
  };
  const Case cases[] = {
      {"ToDOs switched off", {{"ToDO", "No"}}, restore::kToDoToOutlook, kBack, kBack, kBack},
      {"every kind switched off, two chosen",
       {{"Schedule", "No"}, {"ToDO", "No"}, {"Address", "No"}},
       restore::kScheduleToGroupware | restore::kAddressToOutlook,
       kBack,
       {},
       kBack},
      {"one-way kinds asked back to the groupware",
       {{"Schedule.out", "Yes"}, {"ToDO.out", "Yes"}, {"Address.out", "Yes"}},
       restore::kScheduleToGroupware | restore::kAddressToGroupware,
       kBack,
       kOutlookOnly,
       kBack},
      {"one-way kinds asked back to Outlook only",
       {{"Schedule.out", "Yes"}, {"ToDO.out", "Yes"}},
       restore::kScheduleToOutlook | restore::kToDoToOutlook,
       kOutlookOnly,
       kOutlookOnly,
       kBack},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Settings persist across cases, so every switch is reset to on and two-way before the case's
    // own options apply.
    for (std::string key : {"Schedule", "ToDO", "Address"}) {
      Set(key, "Yes");
      Set(key + ".out", "No");
    }
    for (const auto& [key, value] : c.options) Set(key, value);
    script_ = Script{};
    engine_.set_restore_selection(c.bits);
    EXPECT_EQ(Run(), 1);
    auto writes = [&](const std::string& prefix) {
      Events found;
      for (const std::string& e : KindEvents(prefix)) {
        if (e.starts_with("Write")) found.push_back(e);
      }
      return found;
    };
    EXPECT_EQ(writes("S:"), c.schedule);
    EXPECT_EQ(writes("T:"), c.todo);
    EXPECT_EQ(writes("A:"), c.address);
    // Every kind that ran forgets what it wrote back; nothing is read.
    for (const char* prefix : {"S:", "T:", "A:"}) {
      Events events = KindEvents(prefix);
      EXPECT_EQ(std::count_if(events.begin(), events.end(),
                              [](const std::string& e) { return e.starts_with("Read"); }),
                0);
      if (!events.empty()) {
        EXPECT_TRUE(events.back().starts_with("ForgetRestored("));
      }
    }
    EXPECT_EQ(engine_.restore_selection(), 0);
  }

  // The next normal run follows the switches again.
  Set("Schedule.out", "No");
  Set("ToDO.out", "No");
  Set("Address", "No");
  script_ = Script{};
  EXPECT_EQ(Run(), 1);
  EXPECT_EQ(KindEvents("S:"), kNormalRun);
  EXPECT_EQ(KindEvents("T:"), kNormalRun);
  EXPECT_TRUE(KindEvents("A:").empty());
}

TEST_F(SyncEngineTest, DeletedCountsAreThoseOfTheAccountTheNextRunWritesTo) {
  settings_.PutString("Office7", "URL", "http://127.0.0.1:1/a/ag.cgi");
  settings_.PutString("Office7", "ID", "1");
  EXPECT_EQ(Run(), 1);
  const std::string first_account = engine_.StateFile(Kind::kToDo);

  // Another account is stored after that run: the counts are its lists', as the restore
  // that the counts offer will write to it.
  settings_.PutString("Office7", "URL", "http://127.0.0.1:2/b/ag.cgi");
  settings_.PutString("Office7", "ID", "2");
  todo_.deleted = {3, 4};
  EXPECT_EQ(engine_.DeletedCounts(Kind::kToDo), (std::pair<size_t, size_t>{3, 4}));
  ASSERT_EQ(todo_.counted_in.size(), 1u);
  EXPECT_NE(todo_.counted_in[0], first_account);
  EXPECT_EQ(Run(), 1);
  EXPECT_EQ(todo_.counted_in[0], engine_.StateFile(Kind::kToDo));

  // A kind that is not attached counts nothing.
  engine_.SetKind(Kind::kAddress, nullptr);
  EXPECT_EQ(engine_.DeletedCounts(Kind::kAddress), (std::pair<size_t, size_t>{0, 0}));
}

TEST_F(SyncEngineTest, ImportWithBothBitsWritesBothSidesOnceAndSavesNothing) {
  engine_.set_import_mode(import_mode::kToGroupware | import_mode::kToOutlook);
  std::string office_mode;
  script_.on_step = [&](const std::string& step) {
    if (step == "S:WriteGroupware") office_mode = engine_.run_settings().office_mode;
  };
  EXPECT_EQ(Run(), 1);
  EXPECT_EQ(KindEvents("S:"),
            (Events{"PrepareImport(OG)", "WriteOutlook", "WriteGroupware", "DropImport"}));
  EXPECT_EQ(office_mode, "ALL");
  EXPECT_EQ(engine_.import_mode(), 0);
  EXPECT_EQ(KindEvents("T:"), kNormalRun);

  script_ = Script{};
  EXPECT_EQ(Run(), 1);
  EXPECT_EQ(KindEvents("S:"), kNormalRun);
}

TEST_F(SyncEngineTest, MassDeletionGuard) {
  struct Case {
    // The Delete.Mode and Delete.Warning values as stored.
    const char* mode;
    const char* warning;
    // The schedule's PartnerGoneCounts; groupware and outlook below are its entry counts.
    std::pair<int, int> gone;
    size_t groupware, outlook;
    int answer;           // 0: no question expected
    const char* message;  // start of the message shown, "" for none
    bool stopped;
  } cases[] = {
      {"1", "0", {5, 0}, 5, 0, 0, "", false},
      {"1",
       "1",
       {5, 0},
       5,
       0,
       id::kYes,
       "削除シンクで全件削除が指定されました。\n\n処理を続ける",
       false},
      {"1",
       "1",
       {0, 4},
       0,
       4,
       id::kNo,
       "削除シンクで全件削除が指定されました。\n\n処理を続ける",
       true},
      {"1", "1", {5, 0}, 5, 0, id::kCancel, "削除シンクで全件削除が指定されました。", true},
      {"1",
       "2",
       {5, 0},
       5,
       0,
       id::kOk,
       "削除シンクで全件削除が指定されました。\n\n処理を中止します。",
       true},
      // One new groupware entry beside the gone ones does not disarm it.
      {"1",
       "2",
       {5, 0},
       6,
       0,
       id::kOk,
       "削除シンクで全件削除が指定されました。\n\n処理を中止します。",
       true},
      {"1", "2", {0, 3}, 0, 40, id::kOk, "削除シンクで全件削除が指定されました。", true},
      // The other side was read: no guard.
      {"1", "2", {5, 0}, 5, 1, 0, "", false},
      {"1", "2", {0, 3}, 1, 40, 0, "", false},
      {"0", "2", {5, 0}, 5, 0, 0, "", false},
  };
  // In the table, the guard arms with mode 1 and warning 1 or 2 when the side opposite the gone
  // entries read nothing. Warning 1 asks and goes on after Yes alone; warning 2 tells and stops.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.mode) + "/" + c.warning + "/" + std::to_string(c.answer));
    script_ = Script{};
    // A fresh script and host per case, so the box count and the last event belong to this case.
    host_ = ScriptedHost{};
    Set("Delete.Mode", c.mode);
    Set("Delete.Warning", c.warning);
    schedule_.gone = c.gone;
    schedule_.groupware_count = c.groupware;
    schedule_.outlook_count = c.outlook;
    // An answer is queued only for cases that expect a box.
    if (c.answer != 0) host_.AnswerNextMessageBox(c.answer);
    EXPECT_EQ(Run(), 1);
    auto boxes = host_.CallsOf(HostCall::kMessageBox);
    if (*c.message) {
      ASSERT_EQ(boxes.size(), 1u);
      EXPECT_TRUE(boxes[0].text.starts_with(c.message)) << boxes[0].text;
      EXPECT_EQ(boxes[0].style & mb::kIconMask, mb::kIconExclamation);
    } else {
      EXPECT_TRUE(boxes.empty());
    }
    EXPECT_EQ(KindEvents("T:").empty(), c.stopped);
    EXPECT_EQ(script_.events.back() == "S:Reconcile", c.stopped);
  }
}

TEST_F(SyncEngineTest, UnauthorisedVersionQueryEndsTheRunAtOnce) {
  // A refused version query ends the run at once with the HTTP status as the last line, and the
  // restore selection, never used, stays for the next run.
  script_.results["G:QueryVersion"] = 401;
  engine_.set_restore_selection(restore::kToDoToOutlook);
  EXPECT_EQ(Run(), 1);
  EXPECT_EQ(script_.events, (Events{"G:Configure", "G:QueryVersion"}));
  EXPECT_EQ(Statuses().back(), "HTTP Error:401");
  EXPECT_EQ(engine_.last_outcome(), RunOutcome::kServerRefused);
  EXPECT_EQ(engine_.last_version_status(), 401);
  EXPECT_EQ(engine_.restore_selection(), restore::kToDoToOutlook);
}

TEST_F(SyncEngineTest, KindNotBuiltIsNamedAndSkipped) {
  engine_.SetKind(Kind::kToDo, nullptr);
  EXPECT_EQ(Run(), 1);
  auto statuses = Statuses();
  EXPECT_NE(std::find(statuses.begin(), statuses.end(),
                      "ToDOの同期は、このプログラムには組み込まれていません。"),
            statuses.end());
  EXPECT_EQ(KindEvents("A:"), kNormalRun);
}

TEST_F(SyncEngineTest, RequestGateRunsWithTheBusyLookAndCleansUp) {
  // The counter is set to 60 per minute of the interval, so 20 gives 1200.
  Set("Auto.sync.time", "20");
  engine_.SyncRequest();
  EXPECT_EQ(connects_, 1);
  EXPECT_FALSE(engine_.running());
  EXPECT_EQ(engine_.auto_sync_counter(), 1200);
  // The transcript opens with six busy-look calls (tray icon, hidden buttons, start page) and ends
  // with three that restore the window. exit_countdown stays 0 without Auto.sync.exit.
  auto transcript = host_.Transcript();
  Events head(transcript.begin(), transcript.begin() + 6);
  EXPECT_EQ(head, (Events{"tray: 148", "hide: button-auto", "hide: button-info",
                          "hide: button-delete", "hide: button-support", "page: start_message()"}));
  Events tail(transcript.end() - 3, transcript.end());
  EXPECT_EQ(tail, (Events{"page: end_message()", "tray: 128", "hide: button-info"}));
  // The start heading carries the fixed clock's time.
  EXPECT_NE(Trace().find("【シンク開始】2027-01-15 17:00:00"), std::string::npos);
  EXPECT_EQ(engine_.exit_countdown(), 0);
}

TEST_F(SyncEngineTest, FailedRunShowsTheLastErrorAndOffersRecovery) {
  // Throwing SyncInterrupt out of a step ends the run as failed. After the end status, the engine
  // shows the last error set, calls Outlook recovery and releases the application.
  script_.on_step = [&](const std::string& step) {
    if (step == "T:ReadOutlook") {
      engine_.set_last_error("予定の読み込みに失敗しました。");
      throw SyncInterrupt{7};
    }
  };
  host_.AnswerNextMessageBox(id::kOk);
  engine_.SyncRequest();
  auto transcript = host_.Transcript();
  auto at = std::find(transcript.begin(), transcript.end(), "status: 【シンク終了】");
  ASSERT_NE(at, transcript.end());
  EXPECT_EQ(Events(at + 1, at + 4),
            (Events{"status: エラーメッセージを表示...", "box: 予定の読み込みに失敗しました。",
                    "outlook recovery"}));
  EXPECT_EQ(engine_.outlook(), nullptr);  // released
  EXPECT_EQ(engine_.last_outcome(), RunOutcome::kFailed);
}

TEST_F(SyncEngineTest, GateRefusesWithoutOutlookAndDuringTheExitCountdown) {
  outlook_available_ = false;
  // The queued OK closes the connect-failure box; nothing of the groupware or the kinds runs.
  host_.AnswerNextMessageBox(id::kOk);
  engine_.SyncRequest();
  EXPECT_TRUE(script_.events.empty());
  EXPECT_EQ(host_.CallsOf(HostCall::kMessageBox).at(0).text,
            "Microsoft Outlook に接続できませんでした。Outlook のインストールを確認してください。");

  outlook_available_ = true;
  // With automatic sync and exit on, a completed run starts a countdown of 4 instead of showing
  // the end page.
  Set("Auto.sync", "Yes");
  Set("Auto.sync.exit", "yes");
  engine_.SyncRequest();
  EXPECT_EQ(engine_.exit_countdown(), 4);
  EXPECT_EQ(host_.CallsOf(HostCall::kCallPage).back().text, "start_message()");  // no end page
  size_t runs = script_.events.size();
  engine_.SyncRequest();  // during the countdown: cancels the exit instead
  EXPECT_EQ(engine_.exit_countdown(), -1);
  EXPECT_EQ(script_.events.size(), runs);
  EXPECT_EQ(host_.CallsOf(HostCall::kCallPage).back().text, "exit_message()");
}

TEST_F(SyncEngineTest, GateIsBusyWhileTheConnectFailureIsShown) {
  // A timer's request that comes in while the box is open neither connects nor opens another.
  outlook_available_ = false;
  // The hook fires once. It records whether the engine counts as running while the box is shown,
  // then sends a second request that must be turned away without connecting or opening a box.
  bool busy_while_shown = false;
  notices_.on_notice = [&] {
    busy_while_shown = engine_.running();
    notices_.on_notice = nullptr;
    engine_.SyncRequest();
  };
  host_.AnswerNextMessageBox(id::kOk);
  engine_.SyncRequest();
  EXPECT_TRUE(busy_while_shown);
  EXPECT_EQ(connects_, 1);
  EXPECT_EQ(host_.CallsOf(HostCall::kMessageBox).size(), 1u);
  EXPECT_FALSE(engine_.running());

  // And the gate opens again afterwards.
  outlook_available_ = true;
  engine_.SyncRequest();
  EXPECT_EQ(connects_, 2);
  EXPECT_EQ(engine_.last_outcome(), RunOutcome::kCompleted);
}

TEST_F(SyncEngineTest, GateAndRunTakeTheOptionsTheWindowKeeps) {
  // The file says: every kind, sync automatically every 30 minutes and end afterwards.
  Set("Auto.sync", "Yes");
  Set("Auto.sync.exit", "Yes");
  Set("Auto.sync.time", "30");
  // The window's copy differs: an import switched the automatic sync off in memory only, and
  // schedules were switched off since the file was last read.
  WindowOptions window = ReadWindowOptions(settings_);
  window.auto_sync = false;
  window.auto_sync_time = 5;
  window.sync_kind[0] = false;
  // The engine takes the window's copy through this callback. It wins over the file for the kinds,
  // the interval (5 gives 300) and the exit, while the file keeps Auto.sync.
  engine_.SetWindowOptions([&] { return window; });
  engine_.SyncRequest();
  EXPECT_TRUE(KindEvents("S:").empty());
  EXPECT_EQ(KindEvents("T:"), kNormalRun);
  EXPECT_EQ(engine_.auto_sync_counter(), 300);
  EXPECT_EQ(engine_.exit_countdown(), 0);
  EXPECT_EQ(host_.CallsOf(HostCall::kCallPage).back().text, "end_message()");
  EXPECT_FALSE(engine_.run_settings().window.auto_sync);
  EXPECT_TRUE(settings_.GetBool("Option", "Auto.sync"));
}

TEST_F(SyncEngineTest, OutlookConnectionLevelIsReadWithoutLetterCase) {
  // "Level2" in any case makes the connection anew before reading and before writing the
  // calendar, and like every level releases it after the run.
  Set("OutlookConnection", "LEVEL2");
  engine_.SyncRequest();
  // One connection at the gate plus the two extra ones gives 3.
  EXPECT_EQ(connects_, 3);
  EXPECT_EQ(engine_.outlook(), nullptr);
}

TEST_F(SyncEngineTest, IdMapsBelongToTheAccountTheyWereLoadedFor) {
  settings_.PutString("Office7", "URL", "http://gw/ag.cgi");
  settings_.PutString("Office7", "User", "yamada");
  auto use_id = [&](const char* id) { settings_.PutString("Office7", "ID", id); };
  // The first account's run leaves pairs in memory and in its state file.
  use_id("1");
  todo_.bank = {{"g1", "o1"}};
  EXPECT_EQ(Run(), 1);
  EXPECT_EQ(engine_.id_map(Kind::kToDo), (IdMap{{"g1", "o1"}}));
  // Another account in the same program starts without them: its items are not paired with
  // entries that only the first account has.
  use_id("2");
  todo_.bank = {{"g2", "o2"}};
  EXPECT_EQ(Run(), 1);
  EXPECT_TRUE(todo_.reconciled_with.empty());
  // Back on the first account, its own pairs come from its file.
  use_id("1");
  EXPECT_EQ(Run(), 1);
  EXPECT_EQ(todo_.reconciled_with, (IdMap{{"g1", "o1"}}));
  // The account is the user id; by name ("****") it is the login name.
  const std::string folder = settings_.SettingsFolder();
  // The state file is keyed by the URL with "?page=XmlRpcServer" appended; a user of "x" still
  // finds the file of id 2, which was saved while the user was yamada.
  const std::string url = "http://gw/ag.cgi?page=XmlRpcServer";
  IdMap saved;
  EXPECT_TRUE(
      LoadIdMap(StateFilePath(folder, DataKind::kToDo, url, "2", "x"), DataKind::kToDo, saved));
  EXPECT_EQ(saved, (IdMap{{"g2", "o2"}}));
  use_id("****");
  todo_.bank = {{"g3", "o3"}};
  EXPECT_EQ(Run(), 1);
  saved.clear();
  EXPECT_TRUE(LoadIdMap(StateFilePath(folder, DataKind::kToDo, url, "****", "yamada"),
                        DataKind::kToDo, saved));
  EXPECT_EQ(saved, (IdMap{{"g3", "o3"}}));
}

TEST_F(SyncEngineTest, AFailedWriteKeepsTheLoadedPairsAndThoseOfTheWritesDone) {
  settings_.PutString("Office7", "URL", "http://gw/ag.cgi");
  settings_.PutString("Office7", "ID", "1");
  const std::string state = StateFilePath(settings_.SettingsFolder(), DataKind::kSchedule,
                                          "http://gw/ag.cgi?page=XmlRpcServer", "1", "");
  for (const char* failing : {"S:WriteOutlook", "S:WriteGroupware"}) {
    SCOPED_TRACE(failing);
    // Each case first saves {g1:o1, g2:o2} as the schedule's state, so the kept pairs merge over
    // the loaded ones: g2 takes o2new, g3 is added and g1 stays.
    ASSERT_TRUE(SaveIdMap(state, {{"g1", "o1"}, {"g2", "o2"}}));
    script_ = Script{};
    script_.results[failing] = -2;
    schedule_.kept = {{"g3", "o3"}, {"g2", "o2new"}};
    EXPECT_EQ(Run(), 1);
    Events events = KindEvents("S:");
    EXPECT_EQ(events.back(), "KeepWrites");
    IdMap saved;
    ASSERT_TRUE(LoadIdMap(state, DataKind::kSchedule, saved));
    EXPECT_EQ(saved, (IdMap{{"g1", "o1"}, {"g2", "o2new"}, {"g3", "o3"}}));
  }
  // A restore keeps no pairs.
  script_ = Script{};
  script_.results["S:WriteOutlook"] = -2;
  engine_.set_restore_selection(restore::kScheduleToOutlook);
  EXPECT_EQ(Run(), 1);
  Events restored = KindEvents("S:");
  EXPECT_EQ(std::count(restored.begin(), restored.end(), "KeepWrites"), 0);
}

TEST_F(SyncEngineTest, KindThatFailsSaysSoAtTheEndOfTheRun) {
  script_.results["T:ReadGroupware"] = 11209;  // the fault itself was shown by the client
  // A write returning 1 with a last error set is reported with that error's text. A code without
  // one, like 11209, gets a fixed text with the code in brackets.
  script_.results["A:WriteOutlook"] = 1;
  script_.on_step = [&](const std::string& step) {
    if (step == "A:WriteOutlook") engine_.set_last_error("連絡先を書き込めませんでした。");
  };
  host_.AnswerNextMessageBox(id::kOk);
  engine_.SyncRequest();
  const std::vector<std::string> expected = {
      "「　サイボウズ Office ToDO 取得　」 で次のエラーが発生しました。確認してください。\n\n"
      "処理を完了できませんでした。(11209)",
      "「　Outlook アドレス帳 書込　」 で次のエラーが発生しました。確認してください。\n\n"
      "連絡先を書き込めませんでした。"};
  EXPECT_EQ(engine_.run_errors(), expected);
  auto boxes = host_.CallsOf(HostCall::kMessageBox);
  ASSERT_EQ(boxes.size(), 1u);
  // All errors of the run share one box, separated by a blank line.
  EXPECT_EQ(boxes[0].text, expected[0] + "\n\n" + expected[1]);
  EXPECT_EQ(boxes[0].style, mb::kOk | mb::kIconExclamation);
  EXPECT_EQ(KindEvents("S:"), kNormalRun);
  EXPECT_NE(Trace().find(expected[1]), std::string::npos);
  // The next run starts with no messages of its own.
  script_ = Script{};
  engine_.SyncRequest();
  EXPECT_TRUE(engine_.run_errors().empty());
  // Still one box from the first run, since the clean second run shows none.
  EXPECT_EQ(host_.CallsOf(HostCall::kMessageBox).size(), 1u);
}

TEST_F(SyncEngineTest, RunWarningsAreShownAfterTheRunOnePerTitle) {
  script_.on_step = [&](const std::string& step) {
    if (step == "S:ReadOutlook") {
      engine_.AddRunWarning(std::string(kUnconvertibleTitle), "2027-01-04:朝会\r\n→ 一");
      engine_.AddRunWarning(std::string(kUnconvertibleTitle), "2027-01-05:定例\r\n→ 二");
      engine_.AddRunWarning(std::string(kUnconvertibleTitle), "2027-01-04:朝会\r\n→ 一");
      engine_.AddRunWarning("別の題", "三");
    }
  };
  // Two boxes are expected, one per warning title, so two answers are queued.
  host_.AnswerNextMessageBox(id::kOk);
  host_.AnswerNextMessageBox(id::kOk);
  engine_.SyncRequest();
  EXPECT_EQ(engine_.last_outcome(), RunOutcome::kCompleted);
  EXPECT_EQ(engine_.run_warnings().size(), 3u);  // the repeated one is not added again
  auto boxes = host_.CallsOf(HostCall::kMessageBox);
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].caption, "この指定は変換できません。");
  // The texts of one title are joined by a blank line, in the order first added.
  EXPECT_EQ(boxes[0].text, "2027-01-04:朝会\r\n→ 一\n\n2027-01-05:定例\r\n→ 二");
  EXPECT_EQ(boxes[0].style, mb::kOk | mb::kIconExclamation);
  EXPECT_EQ(boxes[1].caption, "別の題");
  EXPECT_EQ(boxes[1].text, "三");
  // Shown after the run: the end status comes first.
  auto transcript = host_.Transcript();
  auto end = std::find(transcript.begin(), transcript.end(), "status: 【シンク終了】");
  auto box = std::find_if(transcript.begin(), transcript.end(),
                          [](const std::string& e) { return e.starts_with("box: "); });
  EXPECT_LT(end, box);

  // The next run starts without them.
  script_ = Script{};
  engine_.SyncRequest();
  EXPECT_TRUE(engine_.run_warnings().empty());
  EXPECT_EQ(host_.CallsOf(HostCall::kMessageBox).size(), 2u);
}

TEST_F(SyncEngineTest, TimeOffsetIsTheDifferenceOfThisRunsVersionQuery) {
  EXPECT_EQ(engine_.time_offset(), 0);
  std::int64_t seen_by_outlook_read = -1;
  script_.on_step = [&](const std::string& step) {
    if (step == "S:ReadOutlook") seen_by_outlook_read = engine_.time_offset();
  };
  // The groupware's time difference becomes the engine's time offset while the kinds run; here
  // -3600 is seen during the schedule's Outlook read.
  groupware_.time_difference = -3600;
  Run();
  EXPECT_EQ(seen_by_outlook_read, -3600);
  // A run whose query tells no time starts again from 0.
  groupware_.time_difference = 0;
  script_.results["G:QueryVersion"] = 401;
  Run();
  EXPECT_EQ(engine_.time_offset(), 0);
}

}  // namespace
}  // namespace core
