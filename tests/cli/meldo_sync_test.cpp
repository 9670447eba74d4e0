// meldo-sync on the command line, and whole runs against the groupware simulator.
#include "cli/meldo_sync.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <sstream>

#include "core/run_settings.h"
#include "core/settings_store.h"
#include "core/state_files.h"
#include "core/stored_credentials.h"
#include "core/support_file.h"
#include "core/sync_engine.h"
#include "mock/local_time.h"
#include "mock/temp_folder.h"
#include "outlook/localstore/local_store.h"
#include "platform/cp932.h"
#include "platform/files.h"
#include "platform/run_lock.h"
#include "transport/test_peers.h"

namespace cli {
namespace {

using testing::HasSubstr;
using testing::Not;
using testing_support::GroupwareSim;
using testing_support::TempFolder;

struct Result {
  int code;
  std::string out, err;
};

// Saturday 2026-12-12 10:00 in the test time zone.
platform::TimePoint Now() { return testing_support::LocalTime(2026, 12, 12, 10); }

class MeldoSyncTest : public ::testing::Test {
 protected:
  ~MeldoSyncTest() override { unsetenv("XDG_CONFIG_HOME"); }

  Result Run(std::vector<std::string> args, std::sig_atomic_t cancel = 0) {
    std::vector<std::string> full = {"--profile", Profile(), "--store", temp_.path() + "store.db"};
    full.insert(full.end(), args.begin(), args.end());
    if (!args.empty() && (args[0] == "set" || args[0] == "get"))
      full.erase(full.begin() + 2, full.begin() + 4);
    std::ostringstream out, err;
    cancel_ = cancel;
    int code = RunMeldoSync(full, out, err, clock_, &cancel_);
    return {code, out.str(), err.str()};
  }
  std::string Profile() const { return temp_.path() + "profile"; }
  std::string SettingsFolder() const { return Profile() + "/Orvane Sync for サイボウズ Office 7/"; }
  void PointAt(const GroupwareSim& sim) {
    for (auto [key, value] : std::vector<std::pair<std::string, std::string>>{
             {"URL", sim.Url()}, {"ID", "1"}, {"PassWord", "secret"}, {"User", "yamada"}}) {
      ASSERT_EQ(Run({"set", "Office7", key, value}).code, kSyncOk);
    }
  }
  std::vector<std::string> SimMethods(const GroupwareSim& sim) const {
    std::vector<std::string> methods;
    for (const auto& request : sim.Admin("GET", "/_sim/requests")) {
      methods.push_back(request["method"].is_null() ? "-" : std::string(request["method"]));
    }
    return methods;
  }

  TempFolder temp_;
  platform::FixedClock clock_{Now()};
  volatile std::sig_atomic_t cancel_ = 0;
};

TEST_F(MeldoSyncTest, CommandLineIsCheckedBeforeAnythingRuns) {
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"--bogus"},
           {"--store"},
           {"--server-user"},
           {"set", "Office7", "URL"},
           {"get", "Office7"},
           {"get", "Office7", "URL", "extra"},
           {"--import", "saved.txt"},
           {"--import-to", "both"},
           {"--import", "saved.txt", "--import-to", "all"},
           {"--restore", "everything"},
           {"--dry-run", "--restore", "both"},
           {"--import", "f", "--import-to", "office", "--restore", "outlook"}}) {
    Result result = Run(args);
    EXPECT_EQ(result.code, kSyncUsage) << args[0];
    // One line that says what is wrong, not the whole usage.
    EXPECT_THAT(result.err, HasSubstr("(see --help)\n"));
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
  }
  EXPECT_EQ(Run({"--bogus"}).err, "meldo-sync: unknown argument: --bogus (see --help)\n");
  Result help = Run({"--help"});
  EXPECT_EQ(help.code, kSyncOk);
  EXPECT_THAT(help.out, HasSubstr("--confirm-mass-deletion"));
  Result version = Run({"--version"});
  EXPECT_EQ(version.code, kSyncOk);
  EXPECT_EQ(version.out, "meldo-sync (OrvaneSync) " + std::string(core::ProgramVersion()) + "\n");
}

TEST_F(MeldoSyncTest, OptionsMayFollowTheCommand) {
  ASSERT_EQ(Run({"set", "Office7", "URL", "http://127.0.0.1:1/x"}).code, kSyncOk);
  std::ostringstream out, err;
  EXPECT_EQ(
      RunMeldoSync({"get", "Office7", "URL", "--profile", Profile()}, out, err, clock_, &cancel_),
      kSyncOk)
      << err.str();
  EXPECT_EQ(out.str(), "http://127.0.0.1:1/x\n");
  // "--" ends the options: a value may then start with a dash.
  ASSERT_EQ(Run({"set", "Office7", "User2", "--", "--odd"}).code, kSyncOk);
  EXPECT_EQ(Run({"get", "Office7", "User2"}).out, "--odd\n");
  ASSERT_EQ(Run({"set", "Option", "Date.start", "-1"}).code, kSyncOk);
}

TEST_F(MeldoSyncTest, OnlyKnownSettingsAreWrittenUnlessForced) {
  Result refused = Run({"set", "Office7", "Passwort", "x"});
  EXPECT_EQ(refused.code, kSyncUsage);
  EXPECT_THAT(refused.err, HasSubstr("unknown setting Office7 Passwort"));
  EXPECT_THAT(refused.err, HasSubstr(" PassWord"));
  EXPECT_THAT(refused.err, HasSubstr("--force"));
  EXPECT_FALSE(platform::FileExists(SettingsFolder() + "meldo.cfg"));
  EXPECT_EQ(Run({"set", "Office7", "Passwort", "x", "--force"}).code, kSyncOk);
  Result unknown = Run({"get", "Office7", "Passwort"});
  EXPECT_EQ(unknown.code, kSyncUsage);
  EXPECT_EQ(unknown.out, "");
  // Section and key are matched without case, as the settings file does.
  EXPECT_EQ(Run({"get", "option", "date.stop"}).out, "3\n");
}

TEST_F(MeldoSyncTest, SecretsStayOutOfArgumentsAndOutput) {
  std::istringstream typed("pa55 word\n");
  std::ostringstream out, err;
  ASSERT_EQ(RunMeldoSync({"--profile", Profile(), "set", "Office7", "PassWord", "-"}, typed, out,
                         err, clock_, &cancel_),
            kSyncOk)
      << err.str();
  Result hidden = Run({"get", "Office7", "PassWord"});
  EXPECT_EQ(hidden.code, kSyncUsage);
  EXPECT_EQ(hidden.out, "");
  EXPECT_THAT(hidden.err, HasSubstr("--show-secret"));
  EXPECT_EQ(Run({"get", "Office7", "PassWord", "--show-secret"}).out, "pa55 word\n");
}

TEST_F(MeldoSyncTest, ReadingASettingCreatesNothing) {
  Result result = Run({"get", "Option", "Date.stop"});
  EXPECT_EQ(result.out, "3\n");
  EXPECT_FALSE(platform::FileExists(Profile()));
}

TEST_F(MeldoSyncTest, ARelativeProfileIsMadeAbsolute) {
  char* before = getcwd(nullptr, 0);
  ASSERT_EQ(chdir(temp_.path().c_str()), 0);
  std::ostringstream out, err;
  int code = RunMeldoSync({"--profile", "relative", "set", "Option", "Date.start", "2"}, out, err,
                          clock_, &cancel_);
  ASSERT_EQ(chdir(before), 0);
  free(before);
  EXPECT_EQ(code, kSyncOk) << err.str();
  EXPECT_EQ(std::string(getenv("XDG_CONFIG_HOME")), temp_.path() + "relative/");
  EXPECT_TRUE(platform::FileExists(temp_.path() + "relative/Orvane Sync for サイボウズ Office 7/"
                                                  "meldo.cfg"));
}

TEST_F(MeldoSyncTest, AnOutputThatCannotBeWrittenFailsTheCommand) {
  std::ostringstream out, err;
  out.setstate(std::ios::badbit);
  EXPECT_EQ(RunMeldoSync({"--version"}, out, err, clock_, &cancel_), kSyncFailed);
  EXPECT_THAT(err.str(), HasSubstr("cannot write to standard output"));
}

TEST_F(MeldoSyncTest, SetAndGetGoThroughTheSettingsStore) {
  ASSERT_EQ(Run({"set", "Office7", "PassWord", "pa55 word"}).code, kSyncOk);
  ASSERT_EQ(Run({"set", "Option", "Date.start", "5"}).code, kSyncOk);
  EXPECT_EQ(Run({"get", "Office7", "PassWord", "--show-secret"}).out, "pa55 word\n");
  EXPECT_EQ(Run({"get", "Option", "Date.start"}).out, "5\n");
  EXPECT_EQ(Run({"get", "Option", "Date.stop"}).out, "3\n");  // the default
  std::string ini = testing_support::ReadFile(SettingsFolder() + "meldo.cfg");
  EXPECT_THAT(ini, Not(HasSubstr("pa55")));
  EXPECT_THAT(ini, HasSubstr("Date.start=5"));
}

// Whole runs against the simulator, its clock standing at the same time as ours.
class MeldoSyncSimTest : public MeldoSyncTest {
 protected:
  static std::vector<std::string> SimClock() {
    return {"--fixed-time", std::to_string(platform::ToEpochSeconds(Now()))};
  }
};

TEST_F(MeldoSyncTest, AServerThatAnswersSomethingElseFailsTheRun) {
  testing_support::HttpPeer peer;  // answers every request with 200 "OK"
  for (auto [key, value] : std::vector<std::pair<std::string, std::string>>{
           {"URL", peer.Url("/cgi-bin/cbag/ag.cgi")}, {"ID", "1"}, {"PassWord", "secret"}}) {
    ASSERT_EQ(Run({"set", "Office7", key, value}).code, kSyncOk);
  }
  ASSERT_EQ(Run({"set", "Option", "Address", "No"}).code, kSyncOk);
  Result result = Run({});
  EXPECT_EQ(result.code, kSyncFailed) << result.out;
  std::string line = "meldo-sync: not synced: the server at " + peer.Url("/cgi-bin/cbag/ag.cgi") +
                     " did not answer as the groupware does (is the URL right?); schedules (";
  EXPECT_THAT(result.err, HasSubstr(line));
  EXPECT_THAT(result.err, HasSubstr("; ToDos ("));
  EXPECT_THAT(result.err, Not(HasSubstr("addresses (")));
}

TEST_F(MeldoSyncTest, OneRunAtATimePerProfile) {
  ASSERT_EQ(Run({"set", "Office7", "URL", "http://127.0.0.1:1/x"}).code, kSyncOk);
  bool busy = false;
  auto held = platform::RunLock::TryAcquire(platform::RunLockPath(SettingsFolder()), &busy);
  ASSERT_TRUE(held);
  Result second = Run({});
  EXPECT_EQ(second.code, kSyncBusy);
  EXPECT_THAT(second.err, HasSubstr("another sync is running"));
  EXPECT_EQ(second.out, "");
  // Settings can still be read and written meanwhile.
  EXPECT_EQ(Run({"get", "Office7", "URL"}).code, kSyncOk);
  held.reset();
  EXPECT_NE(Run({}).code, kSyncBusy);
}

TEST_F(MeldoSyncTest, AProfileWithoutServerOrAccountFailsWithItsOwnCodeAndOneLine) {
  // Its own code, apart from a failed run, a bad command line, a cancel and a busy profile.
  for (int other : {kSyncOk, kSyncFailed, kSyncUsage, kSyncInterrupted, kSyncBusy}) {
    EXPECT_NE(kSyncNotSetUp, other);
  }
  testing_support::HttpPeer peer;  // must not be asked
  struct Case {
    std::vector<std::pair<std::string, std::string>> settings;
    bool names_url, names_account;
  };
  const std::string url = peer.Url("/cgi-bin/cbag/ag.cgi");
  for (const Case& c : std::vector<Case>{
           {{}, true, true},
           {{{"User", "yamada"}, {"ID", "1"}}, true, false},
           {{{"URL", url}}, false, true},
           // "****" names no user: the account is then the login name, and there is none.
           {{{"URL", url}, {"ID", "****"}, {"PassWord", "secret"}}, false, true}}) {
    TempFolder fresh;
    std::string profile = fresh.path() + "profile";
    for (const auto& [key, value] : c.settings) {
      std::ostringstream out, err;
      ASSERT_EQ(RunMeldoSync({"--profile", profile, "set", "Office7", key, value}, out, err, clock_,
                             &cancel_),
                kSyncOk);
    }
    for (const std::vector<std::string>& mode :
         std::vector<std::vector<std::string>>{{}, {"--dry-run"}, {"--restore", "both"}}) {
      std::vector<std::string> args = {"--profile", profile, "--store", fresh.path() + "s.db"};
      args.insert(args.end(), mode.begin(), mode.end());
      std::ostringstream out, err;
      int code = RunMeldoSync(args, out, err, clock_, &cancel_);
      std::string what = (c.settings.empty() ? "empty" : c.settings[0].first) + " " +
                         (mode.empty() ? "run" : mode[0]);
      EXPECT_EQ(code, kSyncNotSetUp) << what;
      std::string line = err.str();
      EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1) << line;
      EXPECT_TRUE(line.starts_with("meldo-sync: ")) << line;
      EXPECT_EQ(line.find("URL") != std::string::npos, c.names_url) << line;
      EXPECT_EQ(line.find("User") != std::string::npos, c.names_account) << line;
      EXPECT_THAT(line, HasSubstr("meldo-sync --profile '" + profile + "' set Office7 ")) << line;
      EXPECT_FALSE(platform::FileExists(fresh.path() + "s.db")) << what;
    }
  }
  EXPECT_TRUE(peer.Requests().empty());
  // Either the id or the login name is an account.
  for (auto [key, value] : std::vector<std::pair<std::string, std::string>>{
           {"URL", url}, {"ID", "****"}, {"User", "yamada"}}) {
    ASSERT_EQ(Run({"set", "Office7", key, value}).code, kSyncOk);
  }
  Result named = Run({"--dry-run"});
  EXPECT_NE(named.code, kSyncNotSetUp) << named.err;
  EXPECT_THAT(named.err, Not(HasSubstr("not set up")));
}

TEST_F(MeldoSyncSimTest, RunChecksTheVersionLoadsTheListsAndCachesThem) {
  GroupwareSim sim({"--seed-number", "5", "--today", "2026-12-12"}, SimClock());
  PointAt(sim);
  ASSERT_EQ(Run({"set", "Option", "List.Cache", "2"}).code, kSyncOk);

  Result first = Run({});
  EXPECT_EQ(first.code, kSyncOk) << first.out << sim.Log();
  EXPECT_THAT(first.out, HasSubstr("26/12/12-10:00:00 サイボウズ Office Version 7.1.1 3\n"));
  EXPECT_THAT(first.out, HasSubstr("OrvaneSync Version "));
  EXPECT_THAT(first.out, HasSubstr("【シンク終了】"));
  // Every kind is on by default: one window of six months is one call each (the address book
  // is asked once, without a range).
  EXPECT_EQ(SimMethods(sim), (std::vector<std::string>{
                                 "system.getVersionInfo", "system.getFacilities", "system.getUsers",
                                 "schedule.getDatas", "todo.getDatas", "address.getDatas"}));
  EXPECT_TRUE(platform::FileExists(SettingsFolder() + "User.List"));
  EXPECT_TRUE(platform::FileExists(SettingsFolder() + "Facilities.List"));
  // Without a support level nothing is logged to files, and no log folder is made.
  EXPECT_FALSE(platform::FileExists(SettingsFolder() + "Log"));
  EXPECT_NE(Run({"get", "Option", "List.Cache.UserAccess"}).out, "0\n");

  // Later the same day the lists come from the cache.
  clock_.Advance(std::chrono::minutes(5));  // within the simulator's allowed skew
  EXPECT_EQ(Run({}).code, kSyncOk);
  std::vector<std::string> methods = SimMethods(sim);
  ASSERT_EQ(methods.size(), 10u);
  EXPECT_EQ(std::vector<std::string>(methods.begin() + 6, methods.end()),
            (std::vector<std::string>{"system.getVersionInfo", "schedule.getDatas", "todo.getDatas",
                                      "address.getDatas"}));
}

TEST_F(MeldoSyncSimTest, AccountIsNamedByItsUserIdOrElseByItsLoginName) {
  GroupwareSim sim({"--seed-number", "5", "--today", "2026-12-12"}, SimClock());
  testing_support::HttpPeer capture;
  PointAt(sim);
  struct Case {
    const char* id;
    const char* user;
    const char* member;  // the account member every request carries
  } cases[] = {
      // A chosen user: its id, whatever the login name says.
      {"1", "somebody", "<member><name>uid</name><value><string>1</string></value></member>"},
      // Given by name: the login name.
      {"****", "yamada",
       "<member><name>account</name><value><string>yamada</string></value></member>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    ASSERT_EQ(Run({"set", "Office7", "ID", c.id}).code, kSyncOk);
    ASSERT_EQ(Run({"set", "Office7", "User", c.user}).code, kSyncOk);
    ASSERT_EQ(Run({"set", "Office7", "URL", sim.Url()}).code, kSyncOk);
    Result accepted = Run({});
    EXPECT_EQ(accepted.code, kSyncOk) << accepted.out;
    EXPECT_THAT(accepted.out, HasSubstr("サイボウズ Office Version 7.1.1 3"));

    ASSERT_EQ(Run({"set", "Office7", "URL", capture.Url("/ag.cgi")}).code, kSyncOk);
    size_t before = capture.Requests().size();
    Run({});
    std::vector<testing_support::RecordedRequest> requests = capture.Requests();
    ASSERT_GT(requests.size(), before);
    for (size_t i = before; i < requests.size(); ++i) {
      EXPECT_THAT(requests[i].body, HasSubstr(c.member));
    }
  }
}

TEST_F(MeldoSyncSimTest, SupportLogIsPackedAtTheEndOfTheRun) {
  GroupwareSim sim({"--seed-number", "5", "--today", "2026-12-12"}, SimClock());
  PointAt(sim);
  ASSERT_EQ(Run({"set", "Window", "debug", "3333"}).code, kSyncOk);
  Result result = Run({});
  EXPECT_EQ(result.code, kSyncOk) << result.out;
  // The plain trace holds request documents and digests: only the enciphered file stays.
  EXPECT_FALSE(platform::FileExists(SettingsFolder() + "Log/meldo.txt"));
  std::optional<std::string> file = platform::ReadWholeFile(SettingsFolder() + "Log/meldo.log");
  ASSERT_TRUE(file);
  EXPECT_THAT(result.out, HasSubstr("Log/meldo.log"));
  std::optional<std::string> plain = core::DecipherSupportFile(*file);
  ASSERT_TRUE(plain);
  std::string text = platform::Cp932ToUtf8(*plain);
  EXPECT_THAT(text, HasSubstr("【シンク開始】"));
  EXPECT_THAT(text, HasSubstr("system.getVersionInfo"));
  EXPECT_THAT(text, HasSubstr("【コンソールログ】"));
  EXPECT_THAT(text, HasSubstr("サイボウズ Office Version 7.1.1 3"));
}

TEST_F(MeldoSyncSimTest, ServerAuthenticationIsAnsweredFromTheFlags) {
  std::vector<std::string> serve = SimClock();
  serve.insert(serve.end(), {"--basic-auth", "taro:pw", "--realm", "Office"});
  GroupwareSim sim({"--seed-number", "5", "--today", "2026-12-12"}, serve);
  PointAt(sim);

  Result refused = Run({});
  EXPECT_EQ(refused.code, kSyncFailed);
  EXPECT_THAT(refused.out, HasSubstr("OFFICE は、ユーザー名とパスワードが必要です。\n-> Cancel"));
  EXPECT_THAT(refused.out, HasSubstr("HTTP Error:401"));

  Result accepted = Run({"--server-user", "taro", "--server-password", "pw"});
  EXPECT_EQ(accepted.code, kSyncOk) << accepted.out;
  EXPECT_THAT(accepted.out, HasSubstr("-> OK"));
  EXPECT_THAT(accepted.out, HasSubstr("サイボウズ Office Version 7.1.1 3"));
  core::SettingsStore settings(Profile() + "/");
  EXPECT_EQ(core::DecodeStoredText(settings.GetString("Authenticate", "1")), "Rr1=taro");
  EXPECT_EQ(settings.GetString("Authenticate", "2"), "");  // not to be remembered

  // The remembered password is sent without asking.
  EXPECT_EQ(Run({"--server-user", "taro", "--server-password", "pw", "--remember-password"}).code,
            kSyncOk);
  Result unasked = Run({});
  EXPECT_EQ(unasked.code, kSyncOk) << unasked.out;
  EXPECT_THAT(unasked.out, Not(HasSubstr("ユーザー名とパスワード")));
}

TEST_F(MeldoSyncSimTest, RunReadsAndLogsBothScheduleLists) {
  GroupwareSim sim({"--seed-number", "5", "--today", "2026-12-12", "--schedules", "120"},
                   SimClock());
  PointAt(sim);
  // An untimed entry over two days with another participant, a group and a facility.
  nlohmann::json fields = {{"type", "normal"},        {"setDate", "2026-12-14"},
                           {"endDate", "2026-12-15"}, {"setTime", ""},
                           {"endTime", ""},           {"users", {"1", "2"}},
                           {"groups", {"2"}},         {"facilities", {"1"}},
                           {"event", "会議"},         {"detail", "年末 打ち合わせ"},
                           {"memo", "議題\n資料"},    {"private", "0"}};
  std::string id =
      sim.Admin("POST", "/_sim/edit",
                {{"kind", "schedule"}, {"op", "create"}, {"user", "1"}, {"fields", fields}})["id"];
  // The Outlook side: a single appointment and a weekly series on Monday and Wednesday.
  std::string single_id, series_id;
  {
    auto store = outlook::localstore::OpenLocalStore(temp_.path() + "store.db", clock_);
    auto add = [&](const std::string& subject, outlook::DateTime start, outlook::DateTime end) {
      auto item = std::dynamic_pointer_cast<outlook::AppointmentItem>(
          store->CreateItem(outlook::kAppointmentItem));
      item->SetSubject(subject);
      item->SetStart(start);
      item->SetEnd(end);
      return item;
    };
    auto single = add("Outlook 会議", {2026, 12, 15, 10, 0, 0}, {2026, 12, 15, 11, 0, 0});
    single->Save();
    auto series = add("朝会", {2026, 12, 14, 9, 0, 0}, {2026, 12, 14, 9, 30, 0});
    auto pattern = series->GetRecurrencePattern();
    pattern->SetRecurrenceType(outlook::kRecursWeekly);
    pattern->SetInterval(1);
    pattern->SetDayOfWeekMask((1 << 1) | (1 << 3));
    series->Save();
    single_id = single->EntryID();
    series_id = series->EntryID();
  }
  // The pairs of an earlier run, whose Outlook partners are not there.
  std::string state_file = core::StateFilePath(SettingsFolder(), core::DataKind::kSchedule,
                                               core::RequestUrl(sim.Url()), "1", "yamada");
  const core::IdMap saved = {{id, "OUTLOOK-1"}, {"999999", "OUTLOOK-2"}};
  ASSERT_TRUE(core::SaveIdMap(state_file, saved));
  // What the server holds before the run writes to it.
  const nlohmann::json state = sim.Admin("GET", "/_sim/state");

  Result result = Run({});
  EXPECT_EQ(result.code, kSyncOk) << result.out << sim.Log();
  EXPECT_TRUE(result.err.empty()) << result.err;
  EXPECT_THAT(result.out, HasSubstr("サイボウズ Office スケジュール 取得中・・・"));
  // The entry ends at midnight after its last day; names replace the participant structs.
  EXPECT_THAT(result.out,
              HasSubstr(std::to_string(platform::ToEpochSeconds(Now())) +
                        ",2026-12-14,2026-12-14,,2026-12-16,00:00:00,,normal,,,0,"
                        "山田 太郎;佐藤 一郎;開発部,会議,年末 打ち合わせ,議題\r\n資料," +
                        id + ","));
  // More than 49 entries: the rest came batched after the notice.
  EXPECT_THAT(result.out,
              HasSubstr("データが多いため処理を優先します・・・しばらくお待ちください。"));
  // Every entry of the account was read.
  for (const nlohmann::json& entry : state["schedules"]) {
    std::string tail = "," + std::string(entry["id"]) + ",";
    EXPECT_TRUE(result.out.find(tail + "\n") != std::string::npos ||
                result.out.find(tail + "\r\n") != std::string::npos)
        << tail;
  }
  // Both Outlook items were read, the series as one record per weekday.
  EXPECT_THAT(result.out, HasSubstr("Outlook スケジュール 取得中・・・"));
  EXPECT_THAT(result.out, HasSubstr(",2026-12-15,2026-12-15,10:00:00,2026-12-15,11:00:00,,"
                                    "normal,,,0,,,Outlook 会議,," +
                                    single_id + ","));
  EXPECT_THAT(result.out, HasSubstr(",regular,week,1,0,,,朝会,," + series_id + ".1,"));
  EXPECT_THAT(result.out, HasSubstr(",regular,week,3,0,,,朝会,," + series_id + ".3,"));
  EXPECT_THAT(SimMethods(sim), testing::Contains("schedule.getDatas"));
  EXPECT_THAT(result.out, HasSubstr("【シンク終了】"));
  // Neither old pair holds any more. Without deletion sync, the entry whose Outlook partner
  // was gone is written to Outlook again and paired with the new item.
  core::IdMap after;
  ASSERT_TRUE(core::LoadIdMap(state_file, core::DataKind::kSchedule, after));
  EXPECT_FALSE(after.contains("999999"));
  ASSERT_TRUE(after.contains(id));
  EXPECT_NE(after[id], "OUTLOOK-1");
}

TEST_F(MeldoSyncSimTest, ADryRunPrintsWhatItWouldWriteAndWritesNothing) {
  GroupwareSim sim({"--seed-number", "3", "--today", "2026-12-12", "--schedules", "5"}, SimClock());
  PointAt(sim);
  std::string store_path = temp_.path() + "store.db";
  {
    auto store = outlook::localstore::OpenLocalStore(store_path, clock_);
    auto item = std::dynamic_pointer_cast<outlook::AppointmentItem>(
        store->CreateItem(outlook::kAppointmentItem));
    item->SetSubject("Outlook だけの予定");
    item->SetStart({2026, 12, 16, 13, 0, 0});
    item->SetEnd({2026, 12, 16, 14, 0, 0});
    item->Save();
    auto task = std::dynamic_pointer_cast<outlook::TaskItem>(store->CreateItem(outlook::kTaskItem));
    task->SetSubject("Outlook だけの仕事");
    task->Save();
    auto contact =
        std::dynamic_pointer_cast<outlook::ContactItem>(store->CreateItem(outlook::kContactItem));
    contact->SetLastName("佐藤");
    contact->SetFirstName("花子");
    contact->Save();
  }
  Result result = Run({"--dry-run"});
  EXPECT_EQ(result.code, kSyncOk) << result.out << result.err;
  EXPECT_THAT(result.out,
              HasSubstr("would create in groupware: 2026-12-16 13:00 Outlook だけの予定"));
  // Every groupware entry of the window would go to Outlook.
  size_t to_outlook = 0;
  for (size_t at = result.out.find("would create in Outlook: "); at != std::string::npos;
       at = result.out.find("would create in Outlook: ", at + 1)) {
    ++to_outlook;
  }
  EXPECT_GT(to_outlook, 0u);
  EXPECT_THAT(result.out, HasSubstr("would create in groupware: (no due date) Outlook だけの仕事"));
  EXPECT_THAT(result.out, HasSubstr("would create in groupware: 佐藤 花子"));
  EXPECT_THAT(result.out, Not(HasSubstr("Schedules: ")));
  EXPECT_THAT(result.out, Not(HasSubstr("ToDos: ")));
  // Nothing was sent, stored or saved.
  std::vector<std::string> methods = SimMethods(sim);
  for (const char* method : {"schedule.sync", "todo.sync", "address.sync"}) {
    EXPECT_THAT(methods, Not(testing::Contains(method)));
  }
  auto store = outlook::localstore::OpenLocalStore(store_path, clock_);
  for (int folder : {outlook::kFolderCalendar, outlook::kFolderTasks, outlook::kFolderContacts}) {
    EXPECT_EQ(store->GetNamespace("MAPI")->GetDefaultFolder(folder)->Items()->Count(), 1);
  }
  std::string state_file = core::StateFilePath(SettingsFolder(), core::DataKind::kSchedule,
                                               core::RequestUrl(sim.Url()), "1", "yamada");
  core::IdMap saved;
  EXPECT_FALSE(core::LoadIdMap(state_file, core::DataKind::kSchedule, saved));
}

TEST_F(MeldoSyncSimTest, AnImportFileThatCannotBeReadIsAFailure) {
  GroupwareSim sim({"--seed-number", "3", "--today", "2026-12-12", "--schedules", "1"}, SimClock());
  PointAt(sim);
  std::string file = temp_.path() + "saved.txt";
  ASSERT_TRUE(platform::ReplaceFileAtomically(file, "no exchange in here"));
  for (const std::string& path : {file, temp_.path() + "absent.txt"}) {
    Result result = Run({"--yes", "--import", path, "--import-to", "both"});
    EXPECT_EQ(result.code, kSyncFailed) << result.out;
    EXPECT_THAT(result.err, HasSubstr(path));
  }
  // Without --yes the question is answered No and nothing runs.
  Result unconfirmed = Run({"--import", file, "--import-to", "outlook"});
  EXPECT_EQ(unconfirmed.code, kSyncInterrupted);
  EXPECT_THAT(SimMethods(sim), Not(testing::Contains("schedule.getDatas")));
}

TEST_F(MeldoSyncSimTest, UnreachableServerAndCancelGiveTheirExitCodes) {
  GroupwareSim sim({"--seed-number", "5", "--today", "2026-12-12"}, SimClock());
  PointAt(sim);
  Result cancelled = Run({}, 1);
  EXPECT_EQ(cancelled.code, kSyncInterrupted) << cancelled.out;
  EXPECT_THAT(cancelled.out, HasSubstr("オペレーションにより中断しました。"));

  ASSERT_EQ(Run({"set", "Office7", "URL",
                 "http://127.0.0.1:" + std::to_string(testing_support::UnusedPort()) + "/ag.cgi"})
                .code,
            kSyncOk);
  Result unreachable = Run({});
  EXPECT_EQ(unreachable.code, kSyncFailed);
  EXPECT_THAT(unreachable.out,
              HasSubstr("サイボウズ Office に接続できませんでした。ネットワーク接続できるか確認"));
  // Errors also go to standard error, one line each; status lines do not.
  EXPECT_THAT(unreachable.err,
              HasSubstr("meldo-sync: サイボウズ Office に接続できませんでした。ネットワーク接続"
                        "できるか確認してください。\n"));
  EXPECT_THAT(unreachable.err, Not(HasSubstr("確認中")));
  // The failed run left the caches of the earlier run alone (there were none) and wrote none.
  EXPECT_FALSE(platform::FileExists(SettingsFolder() + "User.List"));
}

}  // namespace
}  // namespace cli
