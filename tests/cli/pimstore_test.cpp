/*
 * Tests the pimstore command line, mostly in-process through cli::RunPimstore with a fixed clock
 * and a store file in a temporary folder, and checks each result by reopening that store with the
 * local store engine rather than through pimstore itself. Child runs the built program as a
 * separate process, for what needs a real process: a second writer, signals, the version and the
 * default store path. Exit codes seen here are 0 for success, 1 when the store cannot be opened or
 * is missing, 2 for bad usage or a bad import file, 3 for an unknown EntryID or occurrence, and
 * kPimstoreInterrupted after Ctrl-C. PimstoreImportTest adds a large import file to show that an
 * import lands whole or not at all.
 */
#include "cli/pimstore.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "mock/temp_folder.h"
#include "outlook/localstore/local_store.h"
#include "outlook/outlook.h"
#include "platform/files.h"

// Passed to posix_spawn so that each child gets the test's current environment, including
// variables such as XDG_DATA_HOME that a test sets just before spawning.
extern char** environ;

namespace {

using outlook::DateTime;
using testing::HasSubstr;
using testing_support::ReadFile;
using testing_support::TempFolder;
using testing_support::WriteFile;
using Json = nlohmann::ordered_json;

// Exit code and the captured standard output and standard error of one in-process run.
struct Result {
  int code;
  std::string out, err;
};

// Dereferences the parse result without a check, so the text must be a date the parser accepts;
// callers pass only fixed literals.
DateTime At(const char* text) { return *DateTime::Parse(text); }

// Throws instead of returning null, so an item of the wrong class fails the test with an exception
// rather than a null dereference a line later.
template <typename T>
std::shared_ptr<T> As(const std::shared_ptr<outlook::Item>& item) {
  auto typed = std::dynamic_pointer_cast<T>(item);
  if (!typed) throw std::runtime_error("the item lacks the expected interface");
  return typed;
}

// Every test starts with an empty temporary folder and a clock that stands still until a test
// advances it, so LastModificationTime and "today" are predictable.
class PimstoreTest : public testing::Test {
 protected:
  // Wednesday 2024-05-01 09:00 in the test time zone.
  PimstoreTest() : clock_(platform::FromLocalTime({2024, 5, 1, 9, 0, 0})) {}

  // Puts "--store <path>" before the caller's arguments; pimstore also accepts options after the
  // command, so the order does not matter.
  Result RunOn(const std::string& store, std::vector<std::string> args) {
    args.insert(args.begin(), {"--store", store});
    return RunBare(args);
  }
  // Runs against the fixture's own store, which is not created until a command writes to it.
  Result Run(std::vector<std::string> args) { return RunOn(store_, std::move(args)); }
  // Passes the arguments untouched, for tests that must run without --store, such as help or a
  // store named by the environment.
  Result RunBare(const std::vector<std::string>& args) {
    std::ostringstream out, err;
    // The fixed clock goes in here, which is why LastModificationTime equals the clock time and a
    // completed task without a date gets the clock's day.
    int code = cli::RunPimstore(args, out, err, clock_);
    return {code, out.str(), err.str()};
  }
  // Runs a command that must succeed and gives its output without the final line break.
  std::string Ok(std::vector<std::string> args) {
    Result r = Run(std::move(args));
    EXPECT_EQ(r.code, 0) << r.err;
    // Removes only the one trailing line break, so a single-line answer such as a new EntryID
    // compares directly and a multi-line list keeps its inner breaks.
    if (!r.out.empty() && r.out.back() == '\n') r.out.pop_back();
    return r.out;
  }

  // The store as the engine sees it, to check what pimstore wrote without pimstore.
  std::shared_ptr<outlook::Namespace> Mapi(const std::string& store) {
    // Reopens the store on each call, so it sees what earlier pimstore runs wrote; the application
    // is kept in app_ so it outlives the returned namespace, and the previous one is released.
    app_ = outlook::localstore::OpenLocalStore(store, clock_);
    return app_->GetNamespace("MAPI");
  }
  // Reads through the engine, so a missing EntryID surfaces as outlook::ComError, as the delete
  // test expects.
  std::shared_ptr<outlook::Item> Fetch(const std::string& id) {
    return Mapi(store_)->GetItemFromID(id);
  }

  TempFolder temp_;
  // Depends on temp_ being declared, and so constructed, first.
  std::string store_ = temp_.path() + "store.db";
  platform::FixedClock clock_;
  // Holds the store open between Mapi calls; tests reset it to release the store before a child
  // process needs it.
  std::shared_ptr<outlook::Application> app_;
};

// One appointment given every option pimstore offers, read back through the engine, then shown as
// JSON, as text and as a list line.
TEST_F(PimstoreTest, AddedAppointmentHasEveryPropertyGivenAndShowsThem) {
  std::string id = Ok({"add",
                       "appointment",
                       "--subject",
                       "会議 ～ 月次",
                       "--start",
                       "2024-05-02 10:00",
                       "--end",
                       "2024-05-02 11:30",
                       "--body",
                       "line 1\nline 2",
                       "--location",
                       "本社 3F",
                       "--attendees",
                       "佐藤; 鈴木",
                       "--categories",
                       "仕事",
                       "--private",
                       "--reminder",
                       "30",
                       "--importance",
                       "2"});
  ASSERT_FALSE(id.empty());

  auto a = As<outlook::AppointmentItem>(Fetch(id));
  EXPECT_EQ(a->Subject(), "会議 ～ 月次");
  EXPECT_EQ(a->Start(), At("2024-05-02 10:00"));
  EXPECT_EQ(a->End(), At("2024-05-02 11:30"));
  EXPECT_EQ(a->Body(), "line 1\nline 2");
  EXPECT_EQ(a->Location(), "本社 3F");
  EXPECT_EQ(a->RequiredAttendees(), "佐藤; 鈴木");
  EXPECT_EQ(a->Categories(), "仕事");
  // --private is stored as Sensitivity 2, and a --reminder value both turns the reminder on and
  // sets its minutes.
  EXPECT_EQ(a->Sensitivity(), 2);
  EXPECT_EQ(a->Importance(), 2);
  EXPECT_TRUE(a->ReminderSet());
  EXPECT_EQ(a->ReminderMinutesBeforeStart(), 30);
  EXPECT_FALSE(a->AllDayEvent());
  EXPECT_FALSE(a->IsRecurring());

  // The JSON form names properties as the engine does and writes times with seconds;
  // TraceProperties is present in it as well.
  Json shown = Json::parse(Ok({"show", id, "--json"}));
  EXPECT_EQ(shown["EntryID"], id);
  EXPECT_EQ(shown["Class"], "appointment");
  EXPECT_EQ(shown["Subject"], "会議 ～ 月次");
  EXPECT_EQ(shown["Start"], "2024-05-02 10:00:00");
  EXPECT_EQ(shown["End"], "2024-05-02 11:30:00");
  EXPECT_EQ(shown["Body"], "line 1\nline 2");
  EXPECT_EQ(shown["ReminderMinutesBeforeStart"], 30);
  EXPECT_EQ(shown["LastModificationTime"], "2024-05-01 09:00:00");
  EXPECT_TRUE(shown.contains("TraceProperties"));

  std::string text = Ok({"show", id});
  EXPECT_THAT(text, HasSubstr("Subject: 会議 ～ 月次\n"));
  // The text form writes a line break in a value as backslash-n, so each property stays on one
  // output line.
  EXPECT_THAT(text, HasSubstr("Body: line 1\\nline 2\n"));
  EXPECT_THAT(text, HasSubstr("Start: 2024-05-02 10:00:00\n"));
  EXPECT_THAT(text, HasSubstr("Sensitivity: 2\n"));

  // A list line is EntryID, class, start without seconds and subject, separated by tabs.
  EXPECT_EQ(Ok({"list", "calendar"}), id + "\tappointment\t2024-05-02 10:00\t会議 ～ 月次");
}

// With --all-day the times are dropped: the start becomes midnight of its day and the end midnight
// of the given end day, or of the next day when the end is missing or not after the start. For
// example a start on the 3rd with an end on the 6th runs from the 3rd 00:00 to the 6th 00:00,
// while start and end both on the 3rd run to the 4th 00:00.
TEST_F(PimstoreTest, AllDayAppointmentRunsFromMidnightToMidnight) {
  struct Case {
    std::vector<std::string> dates;
    const char* start;
    const char* end;
  };
  const Case cases[] = {
      {{"--start", "2024-05-03"}, "2024-05-03 00:00", "2024-05-04 00:00"},
      {{"--start", "2024-05-03 13:00"}, "2024-05-03 00:00", "2024-05-04 00:00"},
      {{"--start", "2024-05-03", "--end", "2024-05-06"}, "2024-05-03 00:00", "2024-05-06 00:00"},
      {{"--start", "2024-05-03", "--end", "2024-05-03"}, "2024-05-03 00:00", "2024-05-04 00:00"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"add", "appointment", "--subject", "休み", "--all-day"};
    args.insert(args.end(), c.dates.begin(), c.dates.end());
    auto a = As<outlook::AppointmentItem>(Fetch(Ok(args)));
    // The last date argument labels the failing case.
    EXPECT_TRUE(a->AllDayEvent()) << c.dates.back();
    EXPECT_EQ(a->Start(), At(c.start)) << c.dates.back();
    EXPECT_EQ(a->End(), At(c.end)) << c.dates.back();
  }
}

// Tasks, contacts, distribution lists and notes each land in a default folder, and list shows
// which: notes appear under tasks and distribution lists under contacts, each folder in the order
// the items were added.
TEST_F(PimstoreTest, AddsTasksContactsAndForeignItemsInTheirFolders) {
  std::string open_task = Ok({"add", "task", "--subject", "見積書", "--due", "2024-05-10 18:00",
                              "--importance", "0", "--categories", "営業", "--body", "draft"});
  std::string done_task = Ok({"add", "task", "--subject", "report", "--complete"});
  std::string dated_task =
      Ok({"add", "task", "--subject", "old", "--complete", "--completed", "2024-04-20"});
  std::string contact = Ok({"add",
                            "contact",
                            "--last",
                            "山田",
                            "--first",
                            "太郎",
                            "--yomi-last",
                            "ヤマダ",
                            "--yomi-first",
                            "タロウ",
                            "--title",
                            "課長",
                            "--mail",
                            "taro@example.jp",
                            "--business-phone",
                            "03-1111-2222",
                            "--home-phone",
                            "090-3333-4444",
                            "--body",
                            "memo"});
  std::string list = Ok({"add", "distlist", "--subject", "営業部"});
  std::string note = Ok({"add", "note", "--subject", "付箋"});

  auto t = As<outlook::TaskItem>(Fetch(open_task));
  EXPECT_EQ(t->Subject(), "見積書");
  // A due time is not kept: 18:00 on the due day reads back as midnight of that day.
  EXPECT_EQ(t->DueDate(), At("2024-05-10"));
  EXPECT_FALSE(t->Complete());
  EXPECT_EQ(t->DateCompleted(), outlook::kNoDate);
  EXPECT_EQ(t->Importance(), 0);
  EXPECT_EQ(t->Categories(), "営業");
  EXPECT_EQ(t->Body(), "draft");
  // Completed without a date: today by the clock.
  t = As<outlook::TaskItem>(Fetch(done_task));
  EXPECT_TRUE(t->Complete());
  EXPECT_EQ(t->DateCompleted(), At("2024-05-01"));
  EXPECT_EQ(t->DueDate(), outlook::kNoDate);
  t = As<outlook::TaskItem>(Fetch(dated_task));
  EXPECT_TRUE(t->Complete());
  EXPECT_EQ(t->DateCompleted(), At("2024-04-20"));

  auto c = As<outlook::ContactItem>(Fetch(contact));
  EXPECT_EQ(c->LastName(), "山田");
  EXPECT_EQ(c->FirstName(), "太郎");
  EXPECT_EQ(c->YomiLastName(), "ヤマダ");
  EXPECT_EQ(c->YomiFirstName(), "タロウ");
  EXPECT_EQ(c->JobTitle(), "課長");
  EXPECT_EQ(c->Email1Address(), "taro@example.jp");
  EXPECT_EQ(c->BusinessTelephoneNumber(), "03-1111-2222");
  EXPECT_EQ(c->HomeTelephoneNumber(), "090-3333-4444");
  EXPECT_EQ(c->Body(), "memo");
  EXPECT_EQ(Fetch(list)->Class(), outlook::ObjectClass::kDistributionList);
  EXPECT_EQ(Fetch(note)->Class(), outlook::ObjectClass::kNote);

  // A task without a due date shows "-" in the date column, even when it is complete; a contact's
  // list name is last name then first name.
  EXPECT_EQ(Ok({"list", "tasks"}), open_task + "\ttask\t2024-05-10\t見積書\n" + done_task +
                                       "\ttask\t-\treport\n" + dated_task + "\ttask\t-\told\n" +
                                       note + "\tnote\t-\t付箋");
  EXPECT_EQ(Ok({"list", "contacts"}),
            contact + "\tcontact\t-\t山田 太郎\n" + list + "\tdistlist\t-\t営業部");
  EXPECT_EQ(Ok({"list", "calendar"}), "");

  // In the JSON list a missing due date is null, not an empty string, and a completed task's date
  // carries midnight.
  Json tasks = Json::parse(Ok({"list", "tasks", "--json"}));
  ASSERT_EQ(tasks.size(), 4u);
  EXPECT_EQ(tasks[0]["DueDate"], "2024-05-10 00:00:00");
  EXPECT_EQ(tasks[1]["DateCompleted"], "2024-05-01 00:00:00");
  EXPECT_TRUE(tasks[1]["DueDate"].is_null());
  EXPECT_EQ(tasks[3]["Class"], "note");
  EXPECT_EQ(tasks[3]["Subject"], "付箋");

  // add with --json prints the whole new item instead of only its EntryID.
  Json added = Json::parse(Ok({"add", "contact", "--first", "Anna", "--json"}));
  EXPECT_EQ(added["FirstName"], "Anna");
  EXPECT_EQ(Fetch(added["EntryID"].get<std::string>())->Class(), outlook::ObjectClass::kContact);
}

// An edit leaves every property that was not named as it was, and stamps the modification time
// from the clock.
TEST_F(PimstoreTest, EditChangesOnlyTheGivenProperties) {
  std::string id = Ok({"add", "appointment", "--subject", "打合せ", "--start", "2024-05-02 10:00",
                       "--end", "2024-05-02 11:00", "--location", "A", "--reminder", "10"});
  // Five minutes later, so the edit's new modification time differs from the creation time.
  clock_.Advance(std::chrono::minutes(5));

  Ok({"edit", id, "--subject", "打合せ（変更）"});
  auto a = As<outlook::AppointmentItem>(Fetch(id));
  EXPECT_EQ(a->Subject(), "打合せ（変更）");
  EXPECT_EQ(a->Location(), "A");
  EXPECT_EQ(a->Start(), At("2024-05-02 10:00"));
  EXPECT_EQ(a->End(), At("2024-05-02 11:00"));
  EXPECT_EQ(a->ReminderMinutesBeforeStart(), 10);
  EXPECT_EQ(a->LastModificationTime(), At("2024-05-01 09:05"));

  // A new start alone keeps the length; an end alone keeps the start.
  Ok({"edit", id, "--start", "2024-05-03 15:30"});
  a = As<outlook::AppointmentItem>(Fetch(id));
  EXPECT_EQ(a->Start(), At("2024-05-03 15:30"));
  // The one-hour length is kept: 15:30 plus one hour gives 16:30.
  EXPECT_EQ(a->End(), At("2024-05-03 16:30"));
  // An empty --location clears the location, and --no-reminder turns the reminder off without
  // touching its minutes.
  Ok({"edit", id, "--end", "2024-05-03 18:00", "--no-reminder", "--location", ""});
  a = As<outlook::AppointmentItem>(Fetch(id));
  EXPECT_EQ(a->Start(), At("2024-05-03 15:30"));
  EXPECT_EQ(a->End(), At("2024-05-03 18:00"));
  EXPECT_FALSE(a->ReminderSet());
  EXPECT_EQ(a->Location(), "");
  EXPECT_EQ(a->Subject(), "打合せ（変更）");

  std::string task = Ok({"add", "task", "--subject", "t", "--due", "2024-05-10", "--complete"});
  // --incomplete also clears the completion date set by --complete.
  Ok({"edit", task, "--no-due", "--incomplete"});
  auto t = As<outlook::TaskItem>(Fetch(task));
  EXPECT_EQ(t->DueDate(), outlook::kNoDate);
  EXPECT_FALSE(t->Complete());
  EXPECT_EQ(t->DateCompleted(), outlook::kNoDate);
  EXPECT_EQ(t->Subject(), "t");

  std::string contact = Ok({"add", "contact", "--last", "Kato", "--mail", "a@example.jp"});
  // Only the first name changes; the last name and mail address added earlier come back unchanged.
  Json edited = Json::parse(Ok({"edit", contact, "--first", "Yui", "--json"}));
  EXPECT_EQ(edited["FirstName"], "Yui");
  EXPECT_EQ(edited["LastName"], "Kato");
  EXPECT_EQ(edited["Email1Address"], "a@example.jp");

  // Options of another kind of item, or an end before the start, change nothing.
  std::string before = Ok({"show", id, "--json"});
  // Each of these is refused with exit code 2 before anything is written: a task option or a
  // contact option on an appointment, an end before the start, a pattern option on an item that is
  // no series, and an edit naming nothing to change.
  for (std::vector<std::string> args : {std::vector<std::string>{"edit", id, "--due", "2024-05-09"},
                                        {"edit", id, "--last", "x", "--subject", "y"},
                                        {"edit", id, "--end", "2024-05-03 15:00"},
                                        {"edit", id, "--interval", "2"},
                                        {"edit", id}}) {
    Result r = Run(args);
    // args[2] is the first option of the case, which identifies it.
    EXPECT_EQ(r.code, 2) << args[2];
    EXPECT_FALSE(r.err.empty());
  }
  // The JSON before and after the refused edits must match byte for byte.
  EXPECT_EQ(Ok({"show", id, "--json"}), before);
  EXPECT_EQ(Run({"edit", contact, "--subject", "x"}).code, 2);
}

// A weekly series on Monday and Wednesday: one occurrence deleted, another moved to the next day
// with a new subject, both recorded as exceptions of the series.
TEST_F(PimstoreTest, SeriesWithADeletedAndAMovedOccurrence) {
  std::string id =
      Ok({"add", "appointment", "--subject", "定例", "--start", "2024-05-01 10:00", "--end",
          "2024-05-01 11:00", "--recur", "weekly", "--days", "mon,wed", "--until", "2024-05-31"});
  Ok({"delete", id, "--occurrence", "2024-05-08 10:00"});
  Ok({"edit", id, "--occurrence", "2024-05-13 10:00", "--start", "2024-05-14 15:00", "--subject",
      "定例（移動）"});

  auto series = As<outlook::AppointmentItem>(Fetch(id));
  ASSERT_TRUE(series->IsRecurring());
  auto pattern = series->GetRecurrencePattern();
  EXPECT_EQ(pattern->RecurrenceType(), outlook::kRecursWeekly);
  EXPECT_EQ(pattern->DayOfWeekMask(), (1 << 1) | (1 << 3));
  EXPECT_EQ(pattern->Interval(), 1);
  EXPECT_EQ(pattern->PatternEndDate(), At("2024-05-31"));
  auto exceptions = pattern->Exceptions();
  // Exceptions are numbered from 1, in the order of their original dates here.
  ASSERT_EQ(exceptions->Count(), 2);
  EXPECT_EQ(exceptions->Item(1)->OriginalDate(), At("2024-05-08 10:00"));
  EXPECT_TRUE(exceptions->Item(1)->Deleted());
  EXPECT_EQ(exceptions->Item(2)->OriginalDate(), At("2024-05-13 10:00"));
  ASSERT_FALSE(exceptions->Item(2)->Deleted());
  auto moved = exceptions->Item(2)->AppointmentItem();
  EXPECT_EQ(moved->Start(), At("2024-05-14 15:00"));
  // The moved occurrence keeps the series' one-hour length although only its start was given.
  EXPECT_EQ(moved->End(), At("2024-05-14 16:00"));
  EXPECT_EQ(moved->Subject(), "定例（移動）");
  EXPECT_EQ(series->Subject(), "定例");
  // Occurrences without an exception still take the series' subject.
  EXPECT_EQ(pattern->GetOccurrence(At("2024-05-15 10:00"))->Subject(), "定例");

  Json shown = Json::parse(Ok({"show", id, "--json"}));
  EXPECT_EQ(shown["RecurrencePattern"]["RecurrenceType"], "weekly");
  EXPECT_EQ(shown["RecurrencePattern"]["DayOfWeekMask"], Json::parse(R"(["mon","wed"])"));
  EXPECT_EQ(shown["RecurrencePattern"]["PatternEndDate"], "2024-05-31 00:00:00");
  EXPECT_EQ(shown["Exceptions"], Json::parse(R"([
      {"OriginalDate": "2024-05-08 10:00:00", "Deleted": true},
      {"OriginalDate": "2024-05-13 10:00:00", "Deleted": false, "Start": "2024-05-14 15:00:00",
       "End": "2024-05-14 16:00:00", "Subject": "定例（移動）"}])"));
  std::string text = Ok({"show", id});
  EXPECT_THAT(text, HasSubstr("RecurrencePattern:\n  RecurrenceType: weekly\n"));
  EXPECT_THAT(text, HasSubstr("  DayOfWeekMask: mon,wed\n"));
  EXPECT_THAT(text, HasSubstr("Exceptions:\n  - OriginalDate: 2024-05-08 10:00:00\n"
                              "    Deleted: true\n  - OriginalDate: 2024-05-13 10:00:00\n"));

  // Occurrences that are gone, never were, or belong to no series; and what an occurrence
  // cannot change on its own.
  EXPECT_EQ(Run({"delete", id, "--occurrence", "2024-05-08 10:00"}).code, 3);
  EXPECT_EQ(Run({"edit", id, "--occurrence", "2024-05-09 10:00", "--subject", "x"}).code, 3);
  EXPECT_EQ(Run({"edit", id, "--occurrence", "2024-05-15 10:00", "--location", "x"}).code, 2);
  EXPECT_EQ(Run({"edit", id, "--occurrence", "2024-05-15", "--subject", "x"}).code, 3);
  std::string single = Ok({"add", "appointment", "--subject", "s", "--start", "2024-05-15 10:00",
                           "--end", "2024-05-15 11:00"});
  // An --occurrence on a single appointment is code 3, and the appointment does not become a
  // series.
  EXPECT_EQ(Run({"delete", single, "--occurrence", "2024-05-15 10:00"}).code, 3);
  EXPECT_FALSE(As<outlook::AppointmentItem>(Fetch(single))->IsRecurring());
  // The refused commands added no exception: the count is still 2.
  EXPECT_EQ(As<outlook::AppointmentItem>(Fetch(id))->GetRecurrencePattern()->Exceptions()->Count(),
            2);

  // Back to a single appointment.
  Ok({"edit", id, "--no-recur"});
  EXPECT_FALSE(As<outlook::AppointmentItem>(Fetch(id))->IsRecurring());
}

// Each recurrence kind with its own options; the expected type numbers run 0, 1, 2, 3, 5 and 6 for
// daily, weekly, monthly, monthnth, yearly and yearnth.
TEST_F(PimstoreTest, EachRecurrenceKindTakesItsOptions) {
  // 2024-05-01 is the first Wednesday of May. -1: a field the kind does not use.
  struct Case {
    std::vector<std::string> options;
    int type, interval, mask, day_of_month, month, instance;
    const char* occurs;
    const char* does_not_occur;
  };
  // Worked cases: daily every 3 days from the 1st meets the 4th, not the 3rd; day 31 in a 30-day
  // month falls on the 30th; instance 5 of Friday in a month with four Fridays is the fourth, the
  // 28th; yearly interval 2 is stored as 24 months, and yearnth as 12, with day and month taken
  // from the start when not given.
  const Case cases[] = {
      {{"--recur", "daily", "--interval", "3"},
       0,
       3,
       -1,
       -1,
       -1,
       -1,
       "2024-05-04 10:00",
       "2024-05-03 10:00"},
      {{"--recur", "weekly", "--interval", "2", "--days", "fri"},
       1,
       2,
       1 << 5,
       -1,
       -1,
       -1,
       "2024-05-17 10:00",
       "2024-05-10 10:00"},
      {{"--recur", "monthly", "--day-of-month", "31"},
       2,
       1,
       -1,
       31,
       -1,
       -1,
       "2024-06-30 10:00",
       "2024-06-01 10:00"},
      {{"--recur", "monthnth", "--instance", "5", "--days", "fri"},
       3,
       1,
       1 << 5,
       -1,
       -1,
       5,
       "2024-06-28 10:00",
       "2024-06-21 10:00"},
      {{"--recur", "yearly", "--interval", "2"},
       5,
       24,
       -1,
       1,
       5,
       -1,
       "2026-05-01 10:00",
       "2025-05-01 10:00"},
      {{"--recur", "yearnth", "--month", "6", "--instance", "2", "--days", "sun"},
       6,
       12,
       1 << 0,
       -1,
       6,
       2,
       "2025-06-08 10:00",
       "2025-06-01 10:00"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"add",   "appointment",     "--subject",
                                     "r",     "--start",         "2024-05-01 10:00",
                                     "--end", "2024-05-01 11:00"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    SCOPED_TRACE(c.options[1]);
    std::string id = Ok(args);
    // Ok has already recorded the failure through its EXPECT, so the checks on a missing item are
    // skipped.
    if (id.empty()) continue;  // the failure is reported already
    auto a = As<outlook::AppointmentItem>(Fetch(id));
    ASSERT_TRUE(a->IsRecurring());
    auto p = a->GetRecurrencePattern();
    EXPECT_EQ(p->RecurrenceType(), c.type);
    EXPECT_EQ(p->Interval(), c.interval);
    // Only fields the case sets (0 or more) are compared; -1 marks a field the kind ignores.
    for (auto [expected, actual] : {std::pair{c.mask, p->DayOfWeekMask()},
                                    {c.day_of_month, p->DayOfMonth()},
                                    {c.month, p->MonthOfYear()},
                                    {c.instance, p->Instance()}}) {
      if (expected >= 0) {
        EXPECT_EQ(actual, expected);
      }
    }
    // Without --until a series has no end date.
    EXPECT_EQ(p->PatternEndDate(), outlook::kNoEndDate);
    EXPECT_NO_THROW(p->GetOccurrence(At(c.occurs)));
    // GetOccurrence throws outlook::ComError for a time the pattern does not meet, which is how a
    // wrong pattern shows.
    EXPECT_THROW(p->GetOccurrence(At(c.does_not_occur)), outlook::ComError);
  }

  // Pattern options on an existing series change that series only where given.
  std::string id = Ok({"add", "appointment", "--subject", "w", "--start", "2024-05-01 10:00",
                       "--end", "2024-05-01 11:00", "--recur", "weekly"});
  Ok({"edit", id, "--interval", "2", "--until", "2024-06-30"});
  auto p = As<outlook::AppointmentItem>(Fetch(id))->GetRecurrencePattern();
  // Weekly without --days takes the start's weekday, a Wednesday, bit 3 with Sunday as bit 0.
  EXPECT_EQ(p->DayOfWeekMask(), 1 << 3);
  EXPECT_EQ(p->Interval(), 2);
  EXPECT_EQ(p->PatternEndDate(), At("2024-06-30"));
  // "none" removes the end date again.
  Ok({"edit", id, "--until", "none"});
  EXPECT_EQ(As<outlook::AppointmentItem>(Fetch(id))->GetRecurrencePattern()->PatternEndDate(),
            outlook::kNoEndDate);
}

// A deleted item can no longer be fetched, the other task is untouched, and any command on an
// EntryID the store does not hold exits with 3.
TEST_F(PimstoreTest, DeleteRemovesTheItemAndUnknownEntryIdsGiveThree) {
  std::string keep = Ok({"add", "task", "--subject", "keep"});
  std::string gone = Ok({"add", "task", "--subject", "gone"});
  Ok({"delete", gone});
  EXPECT_THROW(Fetch(gone), outlook::ComError);
  EXPECT_EQ(Fetch(keep)->Subject(), "keep");
  EXPECT_EQ(Ok({"list", "tasks"}), keep + "\ttask\t-\tkeep");

  // A deleted EntryID, a well-formed one that was never issued and a malformed one must all give 3
  // and be named in the message.
  for (const std::string& missing : {gone, std::string("0123456789ABCDEF"), std::string("zz")}) {
    for (std::vector<std::string> args :
         {std::vector<std::string>{"show", missing},
          {"edit", missing, "--subject", "x"},
          {"delete", missing},
          {"delete", missing, "--occurrence", "2024-05-01 10:00"}}) {
      Result r = Run(args);
      EXPECT_EQ(r.code, 3) << args[0] << " " << missing;
      EXPECT_THAT(r.err, HasSubstr(missing));
    }
  }
}

// Every kind of item, including a series with a deleted and a moved occurrence, is exported,
// imported into a second store and exported again; apart from EntryID and modification time the
// two exports must be equal.
TEST_F(PimstoreTest, ExportImportedIntoAnotherStoreGivesTheSameItems) {
  Ok({"add",
      "appointment",
      "--subject",
      "会議",
      "--start",
      "2024-05-02 10:00",
      "--end",
      "2024-05-02 11:30",
      "--body",
      "a\nb",
      "--location",
      "L",
      "--attendees",
      "A",
      "--categories",
      "C",
      "--private",
      "--reminder",
      "5",
      "--importance",
      "0"});
  Ok({"add", "appointment", "--subject", "休暇", "--start", "2024-05-03", "--all-day",
      "--no-reminder"});
  std::string series = Ok({"add", "appointment", "--subject", "定例", "--start", "2024-05-01 10:00",
                           "--end", "2024-05-01 11:00", "--recur", "monthnth", "--days", "wed",
                           "--instance", "1", "--until", "2024-12-31"});
  Ok({"delete", series, "--occurrence", "2024-06-05 10:00"});
  Ok({"edit", series, "--occurrence", "2024-07-03 10:00", "--start", "2024-07-04 13:00", "--end",
      "2024-07-04 15:00", "--subject", "移動"});
  Ok({"add", "task", "--subject", "t1", "--due", "2024-05-10", "--complete", "--completed",
      "2024-05-09", "--importance", "2"});
  Ok({"add", "task", "--subject", "t2"});
  Ok({"add", "note", "--subject", "n"});
  Ok({"add", "contact", "--last", "山田", "--first", "花子", "--yomi-last", "ヤマダ", "--mail",
      "h@example.jp", "--title", "部長", "--business-phone", "1", "--home-phone", "2"});
  Ok({"add", "distlist", "--subject", "全員"});

  std::string exported = Ok({"export"});
  // Plain export and --json give the same text, so the export is always JSON.
  EXPECT_EQ(Ok({"export", "--json"}), exported);
  WriteFile(temp_.path() + "export.json", exported);
  std::string other = temp_.path() + "other.db";
  Result imported = RunOn(other, {"import", temp_.path() + "export.json"});
  ASSERT_EQ(imported.code, 0) << imported.err;

  Result again = RunOn(other, {"export"});
  ASSERT_EQ(again.code, 0);
  Json before = Json::parse(exported);
  Json after = Json::parse(again.out);
  std::string new_ids;
  for (const char* folder : {"calendar", "tasks", "contacts"}) {
    // Both exports are stripped of the fields that differ between stores; the pointer test picks
    // out the second export, whose EntryIDs are collected before they are erased.
    for (Json* list : {&before[folder], &after[folder]}) {
      for (Json& item : *list) {
        if (list == &after[folder]) new_ids += item["EntryID"].get<std::string>() + "\n";
        item.erase("EntryID");
        item.erase("LastModificationTime");
      }
    }
  }
  EXPECT_EQ(after, before);
  // Three calendar items, three tasks (two tasks and the note) and two contacts (the contact and
  // the distribution list).
  EXPECT_EQ(before["calendar"].size(), 3u);
  EXPECT_EQ(before["calendar"][2]["Exceptions"].size(), 2u);
  EXPECT_EQ(before["tasks"].size(), 3u);
  EXPECT_EQ(before["contacts"].size(), 2u);
  // The import printed the new EntryIDs, in the order of the file.
  EXPECT_EQ(imported.out, new_ids);

  // A hand-written list of items seeds a store too.
  WriteFile(temp_.path() + "seed.json", R"([
      {"Class": "task", "Subject": "seeded", "DueDate": "2024-06-01 00:00:00"},
      {"Class": "appointment", "Subject": "s", "Start": "2024-06-01 09:00:00",
       "End": "2024-06-01 09:30:00",
       "RecurrencePattern": {"RecurrenceType": "daily", "Interval": 2},
       "Exceptions": [{"OriginalDate": "2024-06-03 09:00:00", "Deleted": true}]}])");
  std::string seeded = temp_.path() + "seeded.db";
  Result seed = RunOn(seeded, {"import", temp_.path() + "seed.json"});
  ASSERT_EQ(seed.code, 0) << seed.err;
  auto ns = Mapi(seeded);
  auto task =
      As<outlook::TaskItem>(ns->GetDefaultFolder(outlook::kFolderTasks)->Items()->GetFirst());
  EXPECT_EQ(task->Subject(), "seeded");
  EXPECT_EQ(task->DueDate(), At("2024-06-01"));
  auto daily = As<outlook::AppointmentItem>(
      ns->GetDefaultFolder(outlook::kFolderCalendar)->Items()->GetFirst());
  EXPECT_EQ(daily->GetRecurrencePattern()->Interval(), 2);
  // The deleted exception takes that day out of the daily series; two days further on it still
  // occurs.
  EXPECT_THROW(daily->GetRecurrencePattern()->GetOccurrence(At("2024-06-03 09:00")),
               outlook::ComError);
  EXPECT_NO_THROW(daily->GetRecurrencePattern()->GetOccurrence(At("2024-06-05 09:00")));
}

// Each malformed file, whether in syntax, shape, classes, properties, types, dates, folders or
// recurrence, is refused with code 2 and a message naming the import.
TEST_F(PimstoreTest, BadImportFilesAddNothing) {
  const std::pair<const char*, const char*> files[] = {
      {"not json", "{\"calendar\": ["},
      {"neither list nor export", "\"text\""},
      {"unknown folder", R"({"journal": []})"},
      {"unknown class", R"([{"Class": "journal", "Subject": "x"}])"},
      {"unknown property", R"([{"Class": "task", "Subject": "x", "Colour": "red"}])"},
      {"wrong type", R"([{"Class": "task", "Subject": 5}])"},
      {"bad date", R"([{"Class": "task", "Subject": "x", "DueDate": "2024-02-30"}])"},
      {"no start", R"([{"Class": "appointment", "Subject": "x"}])"},
      {"end before start",
       R"([{"Class": "appointment", "Start": "2024-05-02 10:00:00", "End": "2024-05-02 09:00:00"}])"},
      {"wrong folder", R"({"contacts": [{"Class": "task", "Subject": "x"}]})"},
      {"bad recurrence",
       R"([{"Class": "appointment", "Start": "2024-05-02 10:00:00", "End": "2024-05-02 11:00:00",
            "RecurrencePattern": {"RecurrenceType": "hourly"}}])"},
      // The good first item must not be added either.
      {"bad second item",
       R"([{"Class": "task", "Subject": "fine"}, {"Class": "task", "Importance": 7}])"},
  };
  std::string path = temp_.path() + "in.json";
  // The same path is overwritten for each case; since none succeeds, the store is never opened for
  // writing.
  for (const auto& [what, text] : files) {
    WriteFile(path, text);
    Result r = Run({"import", path});
    EXPECT_EQ(r.code, 2) << what;
    EXPECT_THAT(r.err, HasSubstr("import")) << what;
  }
  // A missing import file is also a usage error, not a store error.
  EXPECT_EQ(Run({"import", temp_.path() + "missing.json"}).code, 2);
  // After all the refused imports the store file does not exist, so every check runs before the
  // store is created.
  EXPECT_FALSE(platform::FileExists(store_));
}

// Each of these is a usage error, exit code 2, with a message on standard error and nothing on
// standard output.
TEST_F(PimstoreTest, BadUsageGivesTwoAndLeavesTheStoreAlone) {
  // The cases cover missing and unknown commands, folders and classes, missing values, bad dates
  // and ranges, options of the wrong kind or clashing options, a repeated option, a non-UTF-8
  // byte, a value on a flag and --occurrence where it does not apply.
  const std::vector<std::string> cases[] = {
      {},
      {"frobnicate"},
      {"list"},
      {"list", "journal"},
      {"list", "calendar", "extra"},
      {"list", "calendar", "--bogus"},
      {"list", "calendar", "-x"},
      {"show"},
      {"add", "journal", "--subject", "x"},
      {"add", "appointment", "--subject", "x", "--start", "2024-05-02 10:00"},
      {"add", "appointment", "--subject", "x", "--start", "2024-05-32 10:00", "--end",
       "2024-06-01"},
      {"add", "appointment", "--subject", "x", "--start", "tomorrow", "--end", "2024-06-01"},
      {"add", "appointment", "--start", "2024-05-02 10:00", "--end", "2024-05-02 11:00"},
      {"add", "appointment", "--subject", "x", "--start", "2024-05-02 10:00", "--end",
       "2024-05-02 09:00"},
      {"add", "appointment", "--subject", "x", "--start", "2024-05-02 10:00", "--end",
       "2024-05-02 11:00", "--interval", "2"},
      {"add", "appointment", "--subject", "x", "--start", "2024-05-02 10:00", "--end",
       "2024-05-02 11:00", "--recur", "hourly"},
      {"add", "appointment", "--subject", "x", "--start", "2024-05-02 10:00", "--end",
       "2024-05-02 11:00", "--recur", "weekly", "--days", "mon,funday"},
      {"add", "appointment", "--subject", "x", "--start", "2024-05-02 10:00", "--end",
       "2024-05-02 11:00", "--recur", "monthnth", "--instance", "6"},
      {"add", "appointment", "--subject", "x", "--start", "2024-05-02 10:00", "--end",
       "2024-05-02 11:00", "--reminder", "-5"},
      {"add", "appointment", "--subject", "x", "--start", "2024-05-02 10:00", "--end",
       "2024-05-02 11:00", "--recur", "weekly", "--no-recur"},
      {"add", "task", "--subject", "x", "--start", "2024-05-02 10:00"},
      {"add", "task", "--subject", "x", "--importance", "3"},
      {"add", "task", "--subject", "x", "--complete", "--incomplete"},
      {"add", "task", "--subject"},
      {"add", "task", "--subject", "x", "--subject", "y"},
      {"add", "task", "--subject", "bad \xff byte"},
      {"add", "task", "--subject", "x", "--complete=yes"},
      {"add", "contact", "--mail", "a@example.jp"},
      {"add", "contact", "--last", "x", "--subject", "y"},
      {"add", "note", "--subject", "x", "--occurrence", "2024-05-02 10:00"},
      {"edit", "0123", "--subject", "x", "--occurrence", "someday"},
      {"delete"},
      {"delete", "0123", "--json"},
      {"import"},
      {"export", "--subject", "x"},
  };
  for (const std::vector<std::string>& args : cases) {
    Result r = Run(args);
    // Labels each case by its command and first argument, or "(none)" for an empty command line.
    std::string shown = args.empty() ? "(none)" : args[0] + " " + (args.size() > 1 ? args[1] : "");
    EXPECT_EQ(r.code, 2) << shown << " ... " << (args.empty() ? "" : args.back());
    EXPECT_FALSE(r.err.empty()) << shown;
    EXPECT_TRUE(r.out.empty()) << shown;
  }
  // Refused before the store was opened, so none was made.
  EXPECT_FALSE(platform::FileExists(store_));

  // "--name=value" is the same as "--name value".
  std::string id = Ok({"add", "task", "--subject=a=b", "--due=2024-05-02"});
  EXPECT_EQ(Fetch(id)->Subject(), "a=b");
}

// Every help form exits 0 and prints the usage, with the recurrence kinds, on standard output.
TEST_F(PimstoreTest, HelpGoesToStandardOutput) {
  for (std::vector<std::string> args :
       {std::vector<std::string>{"--help"}, {"help"}, {"-h"}, {"list", "--help"}}) {
    Result r = RunBare(args);
    EXPECT_EQ(r.code, 0) << args[0];
    EXPECT_THAT(r.out, HasSubstr("usage: pimstore"));
    EXPECT_THAT(r.out, HasSubstr("--recur daily|weekly|monthly|monthnth|yearly|yearnth"));
    EXPECT_TRUE(r.err.empty());
  }
  // No arguments at all is a usage error and the usage goes to standard error.
  Result none = RunBare({});
  EXPECT_EQ(none.code, 2);
  EXPECT_THAT(none.err, HasSubstr("usage: pimstore"));
}

// A file at the store path that is not a store makes each command exit 1, naming the path, and
// leaves the file's bytes and the folder contents exactly as they were, with no side files beside
// it.
TEST_F(PimstoreTest, AFileThatIsNotAStoreGivesOneAndStaysAsItWas) {
  std::string bytes = "this is a text file, not a store\n";
  bytes += std::string(5000, 'x');
  WriteFile(store_, bytes);
  for (std::vector<std::string> args : {std::vector<std::string>{"list", "calendar"},
                                        {"add", "task", "--subject", "x"},
                                        {"export"}}) {
    Result r = Run(args);
    EXPECT_EQ(r.code, 1) << args[0];
    EXPECT_THAT(r.err, HasSubstr(store_)) << args[0];
    EXPECT_TRUE(r.out.empty()) << args[0];
  }
  EXPECT_EQ(ReadFile(store_), bytes);
  EXPECT_EQ(testing_support::ListFolder(temp_.path()), std::vector<std::string>{"store.db"});

  // A folder where the store should be cannot be one either.
  EXPECT_EQ(RunOn(temp_.path(), {"list", "tasks"}).code, 1);
}

// With no --store, MELDO_PIM_STORE names the store; it is unset straight after the run so later
// tests in the process do not inherit it.
TEST_F(PimstoreTest, WithoutStoreOptionTheEnvironmentNamesTheStore) {
  std::string path = temp_.path() + "from-env.db";
  ASSERT_EQ(setenv("MELDO_PIM_STORE", path.c_str(), 1), 0);
  Result r = RunBare({"add", "task", "--subject", "env"});
  unsetenv("MELDO_PIM_STORE");
  ASSERT_EQ(r.code, 0) << r.err;
  // Drops the line break after the printed EntryID.
  r.out.pop_back();
  EXPECT_EQ(Mapi(path)->GetItemFromID(r.out)->Subject(), "env");
  EXPECT_FALSE(platform::FileExists(store_));
}

// The pimstore program as a second process, with its output in files of `folder`.
class Child {
 public:
  Child(const std::vector<std::string>& args, const std::string& folder)
      : out_(folder + "child.out"), err_(folder + "child.err") {
    std::vector<char*> argv;
    std::string program = MELDO_PIMSTORE;
    argv.push_back(program.data());
    // argv needs mutable char pointers, so they point into this local copy, which lives until
    // posix_spawn has returned.
    std::vector<std::string> copy = args;
    for (std::string& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    // Descriptors 1 and 2 are opened in the child, truncating output left by an earlier Child in
    // the same folder.
    posix_spawn_file_actions_addopen(&files, 1, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&files, 2, err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (posix_spawn(&pid_, program.c_str(), &files, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&files);
  }

  // A child never waited for is killed and reaped, so a failing test does not leave a process
  // running or a zombie behind.
  ~Child() {
    if (pid_ > 0 && !ended_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }

  // The exit code, or -1 when the program did not end within `limit` (it is then killed) or
  // was ended by a signal (see signal()).
  int Wait(std::chrono::seconds limit) {
    if (pid_ <= 0) return -1;
    auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    // Polls every 20 ms without blocking, so the time limit can be kept.
    while (waitpid(pid_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
        ended_ = true;
        return -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ended_ = true;
    // A normal exit records signal 0; a signal ends with -1 from Wait and the signal number in
    // signal_.
    signal_ = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // True until the program has ended (it is not reaped here).
  bool Running() const {
    // Zeroed first because with WNOHANG and no state change waitid may leave the struct untouched,
    // and si_pid 0 then means still running; WNOWAIT leaves an ended child unreaped for Wait.
    siginfo_t info{};
    return pid_ > 0 && !ended_ && waitid(P_PID, pid_, &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == 0;
  }

  // Sends `sig` once the program handles it (as its start-up arranges), so that the signal
  // meets the program's own handling and not the default one. True when it was sent or the
  // program has ended already; false when it never came to handle it.
  bool SignalWhenHandled(int sig, std::chrono::seconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    // Polls every millisecond, since the handler is installed early in the program's start-up.
    while (Running() && !Handles(sig)) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // A program that has already ended counts as success without a signal.
    return !Running() || kill(pid_, sig) == 0;
  }

  // Sends `sig` now, wherever the program is (nothing once it has been waited for).
  void Signal(int sig) {
    // kill is skipped once Wait has reaped the child, since the pid could by then belong to
    // another process.
    if (pid_ > 0 && !ended_) kill(pid_, sig);
  }

  // Both read the files the child wrote to, so they are complete only after Wait.
  std::string Out() const { return ReadFile(out_); }
  std::string Err() const { return ReadFile(err_); }
  int signal() const { return signal_; }  // the signal that ended the program, else 0

 private:
  // True when /proc shows a handler of `sig` ("SigCgt", a hexadecimal mask of bit sig - 1).
  bool Handles(int sig) const {
    // Linux-only: SigCgt lists the caught signals as a hexadecimal mask. For SIGINT, 2, a line
    // "SigCgt:\t0000000000000002" parses to 2, and shifting right by 1 leaves bit 0 set, so it is
    // handled.
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    std::string line;
    while (std::getline(status, line)) {
      if (line.rfind("SigCgt:", 0) == 0) {
        return (std::stoull(line.substr(7), nullptr, 16) >> (sig - 1)) & 1;
      }
    }
    // A process that has gone, with no status file left, also gives false.
    return false;
  }

  std::string out_, err_;
  pid_t pid_ = -1;
  bool ended_ = false;
  int signal_ = 0;
};

// The lines of `text`.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Six appointments on consecutive days; this process walks the calendar, and between its third and
// fourth step a second process edits an item already passed and one still to come.
TEST_F(PimstoreTest, SecondProcessEditsWhileThisOneWalksTheCalendar) {
  auto ns = Mapi(store_);
  auto items = ns->GetDefaultFolder(outlook::kFolderCalendar)->Items();
  std::vector<std::string> ids;
  for (int i = 0; i < 6; ++i) {
    auto a = As<outlook::AppointmentItem>(items->Add(outlook::kAppointmentItem));
    a->SetSubject("item " + std::to_string(i));
    a->SetStart(At("2024-05-02 10:00").AddDays(i));
    a->SetEnd(At("2024-05-02 11:00").AddDays(i));
    a->Save();
    ids.push_back(a->EntryID());
  }

  // Half-way through the walk, another process edits an item the walk has passed and one it
  // has still to come to.
  std::vector<std::string> walked;
  auto walk = ns->GetDefaultFolder(outlook::kFolderCalendar)->Items();
  // After three items the step stays on nullptr instead of calling GetNext, so the walk's position
  // rests after the third item while the children run.
  for (auto item = walk->GetFirst(); item; item = walked.size() < 3 ? walk->GetNext() : nullptr) {
    walked.push_back(item->EntryID());
  }
  ASSERT_EQ(walked.size(), 3u);
  // Each child is waited for before the next starts, so the two edits do not overlap.
  for (const std::string& id : {ids[1], ids[4]}) {
    Child child(
        {"--store", store_, "edit", id, "--subject", "他のプロセス", "--start", "2024-06-01 09:00"},
        temp_.path());
    int code = child.Wait(std::chrono::seconds(30));
    EXPECT_EQ(code, 0) << child.Err();
  }
  for (auto item = walk->GetNext(); item; item = walk->GetNext()) walked.push_back(item->EntryID());
  // The walk still gives each of the six EntryIDs once, in the order they were added, although
  // both edited items now start a month later.
  EXPECT_EQ(walked, ids);

  for (const std::string& id : {ids[1], ids[4]}) {
    auto a = As<outlook::AppointmentItem>(ns->GetItemFromID(id));
    EXPECT_EQ(a->Subject(), "他のプロセス");
    EXPECT_EQ(a->Start(), At("2024-06-01 09:00"));
    // The moved items keep their one-hour length.
    EXPECT_EQ(a->End(), At("2024-06-01 10:00"));
  }
  EXPECT_EQ(ns->GetItemFromID(ids[0])->Subject(), "item 0");
}

// MELDO_EXPECTED_VERSION is a string literal joined to the expected text at compile time.
TEST_F(PimstoreTest, VersionNamesTheProgramAndTheBuiltVersion) {
  Child child({"--version"}, temp_.path());
  EXPECT_EQ(child.Wait(std::chrono::seconds(30)), 0);
  EXPECT_EQ(child.Out(), "pimstore (OrvaneSync) " MELDO_EXPECTED_VERSION "\n");
  EXPECT_EQ(child.Err(), "");
}

// Reading and changing commands on a store that does not exist exit 1 with one line naming the
// path, and create neither the store nor its folder.
TEST_F(PimstoreTest, CommandsOnAMissingStoreSayThereIsNoneAndCreateNothing) {
  const std::string folder = temp_.path() + "profile/";
  const std::string store = folder + "store.db";
  const std::string id = "0123456789ABCDEF";
  for (std::vector<std::string> args : {std::vector<std::string>{"list", "calendar"},
                                        {"list", "tasks", "--json"},
                                        {"show", id},
                                        {"export"},
                                        {"edit", id, "--subject", "x"},
                                        {"delete", id}}) {
    Result r = RunOn(store, args);
    EXPECT_EQ(r.code, 1) << args[0];
    EXPECT_EQ(r.out, "") << args[0];
    EXPECT_EQ(Lines(r.err).size(), 1u) << r.err;
    EXPECT_THAT(r.err, HasSubstr(store)) << args[0];
  }
  // Not even the profile folder was made.
  EXPECT_EQ(testing_support::ListFolder(temp_.path()), std::vector<std::string>{});

  // The program on its default store, under a data folder that has no store yet.
  const std::string data = temp_.path() + "data";
  // Set only around the spawn: the child copies the environment when it starts, so unsetting it at
  // once does not affect that child.
  ASSERT_EQ(setenv("XDG_DATA_HOME", data.c_str(), 1), 0);
  Child child({"list", "contacts"}, temp_.path());
  unsetenv("XDG_DATA_HOME");
  EXPECT_EQ(child.Wait(std::chrono::seconds(30)), 1);
  EXPECT_EQ(child.Out(), "");
  EXPECT_EQ(Lines(child.Err()).size(), 1u) << child.Err();
  // Listing does not create the default data folder either.
  EXPECT_FALSE(platform::FileExists(data));

  // What makes items makes the store.
  EXPECT_EQ(RunOn(store, {"add", "task", "--subject", "first"}).code, 0);
  EXPECT_EQ(Lines(RunOn(store, {"list", "tasks"}).out).size(), 1u);
}

// The store with one task in it, and an import file of kCount tasks and appointments.
class PimstoreImportTest : public PimstoreTest {
 protected:
  void SetUp() override {
    AddFirstTask();
    Json items = Json::array();
    for (int i = 0; i < kCount; ++i) {
      std::string n = std::to_string(i);
      if (i % 2 == 0) {
        items.push_back({{"Class", "task"}, {"Subject", "task " + n}});
      } else {
        char day[16];
        // The day runs through 01 to 28, so each date is valid; for example i = 29 gives 29 % 28 +
        // 1 = 2, the 2nd.
        std::snprintf(day, sizeof day, "2024-06-%02d", i % 28 + 1);
        items.push_back({{"Class", "appointment"},
                         {"Subject", "appointment " + n},
                         {"Start", std::string(day) + " 10:00:00"},
                         {"End", std::string(day) + " 11:00:00"}});
      }
    }
    WriteFile(file_, items.dump());
  }

  // Keeps the EntryID so the checks can tell the first task from imported items.
  void AddFirstTask() { before_ = Ok({"add", "task", "--subject", "before the import"}); }

  // Every EntryID of the store's tasks and calendar, sorted.
  std::vector<std::string> StoreIds() {
    auto ns = Mapi(store_);
    std::vector<std::string> ids;
    for (int folder : {outlook::kFolderTasks, outlook::kFolderCalendar}) {
      auto items = ns->GetDefaultFolder(folder)->Items();
      for (auto item = items->GetFirst(); item; item = items->GetNext()) {
        ids.push_back(item->EntryID());
      }
    }
    app_.reset();
    std::sort(ids.begin(), ids.end());
    return ids;
  }

  // The import left the store as it was, and printed no EntryID.
  void ExpectNothingImported(const std::string& out) {
    // The store holds only the first task, and nothing was printed.
    EXPECT_EQ(StoreIds(), std::vector<std::string>{before_});
    EXPECT_EQ(out, "");
  }

  // The import added every item, and printed the EntryID of each.
  void ExpectEverythingImported(const std::string& out) {
    std::vector<std::string> printed = Lines(out);
    // One printed line per item, and the store holds exactly those EntryIDs plus the first task.
    EXPECT_EQ(printed.size(), static_cast<size_t>(kCount));
    printed.push_back(before_);
    std::sort(printed.begin(), printed.end());
    EXPECT_EQ(StoreIds(), printed);
  }

  static constexpr int kCount = 6000;
  std::string before_;
  std::string file_ = temp_.path() + "import.json";
};

// Each item reads well, so only the store can refuse the third; the first two must then be undone
// too.
TEST_F(PimstoreImportTest, AnItemTheStoreRefusesPartWayLeavesTheStoreAsItWas) {
  // Each item reads well; the store refuses the third, a deleted occurrence on a day the
  // series does not meet (every other day from 06-01: not 06-04).
  WriteFile(file_, R"([
      {"Class": "task", "Subject": "fine"},
      {"Class": "appointment", "Subject": "fine too", "Start": "2024-06-01 09:00:00",
       "End": "2024-06-01 09:30:00"},
      {"Class": "appointment", "Subject": "series", "Start": "2024-06-01 09:00:00",
       "End": "2024-06-01 09:30:00",
       "RecurrencePattern": {"RecurrenceType": "daily", "Interval": 2},
       "Exceptions": [{"OriginalDate": "2024-06-04 09:00:00", "Deleted": true}]},
      {"Class": "task", "Subject": "never reached"}])");
  Result r = Run({"import", file_});
  EXPECT_NE(r.code, 0);
  EXPECT_THAT(r.err, HasSubstr("nothing was imported"));
  ExpectNothingImported(r.out);

  // The store is not left locked or half-written: a good file goes in after it.
  WriteFile(file_, R"([{"Class": "task", "Subject": "after"}])");
  // A good import afterwards succeeds and prints one EntryID that belongs to the new task.
  Result good = Run({"import", file_});
  ASSERT_EQ(good.code, 0) << good.err;
  EXPECT_EQ(Fetch(Lines(good.out).at(0))->Subject(), "after");
}

// The run without interruption sets the standard the interrupted runs are measured against.
TEST_F(PimstoreImportTest, WithoutInterruptionEveryItemIsImportedAndPrinted) {
  Child child({"--store", store_, "import", file_}, temp_.path());
  ASSERT_EQ(child.Wait(std::chrono::seconds(120)), 0) << child.Err();
  ExpectEverythingImported(child.Out());
}

// The lock is released only after SIGINT has been sent to a program that handles it, so the
// interruption must win; it must end with kPimstoreInterrupted, one error line and nothing
// imported.
TEST_F(PimstoreImportTest, CtrlCBeforeTheImportIsDoneImportsNothing) {
  // Another program holds the store's write lock until Ctrl-C has reached the import, so the
  // import cannot have finished before it.
  app_ = outlook::localstore::OpenLocalStore(store_, clock_);
  auto holder = std::make_unique<outlook::localstore::StoreTransaction>(*app_);
  Child child({"--store", store_, "import", file_}, temp_.path());
  ASSERT_TRUE(child.SignalWhenHandled(SIGINT, std::chrono::seconds(30)));
  holder.reset();
  // Releasing the application too leaves the store wholly to the child.
  app_.reset();
  EXPECT_EQ(child.Wait(std::chrono::seconds(120)), cli::kPimstoreInterrupted) << child.Err();
  EXPECT_EQ(Lines(child.Err()).size(), 1u) << child.Err();
  ExpectNothingImported(child.Out());
}

// Ctrl-C may come before or after the import commits, so either exit code is accepted, but the
// store must then hold all items or none of them.
TEST_F(PimstoreImportTest, CtrlCAtAnyMomentImportsEverythingOrNothing) {
  // Ctrl-C as a user presses it: when the import has opened the store (its write-ahead log
  // appears), or once it prints EntryIDs.
  const std::string out = temp_.path() + "child.out";
  const std::pair<const char*, std::function<bool()>> moments[] = {
      {"store opened", [&] { return platform::FileExists(store_ + "-wal"); }},
      {"EntryIDs printed", [&] {
         struct stat st;
         return stat(out.c_str(), &st) == 0 && st.st_size > 0;
       }}};
  for (const auto& [moment, reached] : moments) {
    SCOPED_TRACE(moment);
    // A store of its own for each moment, as the fixture made the first.
    store_ = temp_.path() + moment + ".db";
    AddFirstTask();
    // The first task's run left no write-ahead log, so the log's appearance comes from the child.
    ASSERT_FALSE(platform::FileExists(store_ + "-wal"));
    Child child({"--store", store_, "import", file_}, temp_.path());
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    // Spins until the moment comes, the child ends, or the deadline passes; SIGINT is sent in
    // every case, after it ends as well, to cover the last moment too.
    while (child.Running() && !reached() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::yield();
    }
    child.Signal(SIGINT);
    int code = child.Wait(std::chrono::seconds(120));
    std::string printed = child.Out();
    // A zero exit means the import finished before the signal took effect.
    if (code == 0) {
      ExpectEverythingImported(printed);
    } else {
      EXPECT_EQ(code, cli::kPimstoreInterrupted) << child.Err();
      ExpectNothingImported(printed);
    }
  }
}

}  // namespace
