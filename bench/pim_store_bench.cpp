// The local PIM store at the size of a busy profile: creating 10,000 appointments (a fifth of
// them weekly series with a deleted and a moved occurrence), 5,000 tasks and 5,000 contacts,
// then walking every folder and reading every property the sync reads. Reports items per
// second and the peak resident memory of the process.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "outlook/localstore/local_store.h"

namespace {

using namespace outlook;

// Twenty thousand items in all; this is the count BM_CreateItems reports per iteration.
constexpr int kAppointments = 10000;
constexpr int kTasks = 5000;
constexpr int kContacts = 5000;

// The folder is made once per process and shared by both benchmarks. BM_WalkAndReadEverything
// reads the store that BM_CreateItems, registered first, leaves there.
std::string StorePath() {
  static const std::string folder = [] {
    char pattern[] = "/tmp/pim-bench-XXXXXX";
    const char* made = mkdtemp(pattern);
    return std::string(made ? made : "/tmp");
  }();
  return folder + "/store.db";
}

// ru_maxrss is in kilobytes on Linux, so dividing by 1024 gives megabytes. It is the process peak
// since start, not a figure per benchmark.
double PeakMegabytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// Appointments come from CreateItem, while tasks and contacts are added through their default
// folder's Items.
void Fill(Application& app) {
  for (int i = 0; i < kAppointments; ++i) {
    auto item = std::dynamic_pointer_cast<AppointmentItem>(app.CreateItem(kAppointmentItem));
    // Starts spread over 365 days from 2026-01-05 and over eight hours from 9:00. For example, i =
    // 370 starts on 2026-01-10 (370 % 365 = 5 days later) at 11:00 (370 % 8 = 2).
    DateTime start = DateTime{2026, 1, 5, 9, 0, 0}.AddDays(i % 365).AddSeconds(i % 8 * 3600);
    item->SetStart(start);
    item->SetEnd(start.AddSeconds(3600));
    item->SetSubject("定例会議 " + std::to_string(i));
    item->SetBody("議題：売上報告\r\n資料は共有フォルダを参照");
    item->SetLocation("第一会議室");
    item->SetRequiredAttendees("山田 太郎; 鈴木 花子");
    item->SetCategories("会議");
    // Every fifth appointment (i = 0, 5, 10, …) becomes a weekly series that ends twenty weeks
    // after its start.
    if (i % 5 == 0) {
      auto pattern = item->GetRecurrencePattern();
      pattern->SetRecurrenceType(kRecursWeekly);
      pattern->SetPatternEndDate(start.AddDays(7 * 20));
      // The series is saved first. Then its second-week occurrence is deleted and its third-week
      // occurrence is moved 1800 seconds later, leaving two exceptions for ReadAppointment to
      // walk.
      item->Save();
      pattern->GetOccurrence(start.AddDays(7))->Delete();
      auto moved = pattern->GetOccurrence(start.AddDays(14));
      moved->SetStart(start.AddDays(14).AddSeconds(1800));
      moved->Save();
    } else {
      item->Save();
    }
  }
  auto tasks = app.GetNamespace("MAPI")->GetDefaultFolder(kFolderTasks)->Items();
  for (int i = 0; i < kTasks; ++i) {
    auto task = std::dynamic_pointer_cast<TaskItem>(tasks->Add(kTaskItem));
    task->SetSubject("報告書作成 " + std::to_string(i));
    // Due dates cycle through 90 days and importance through 0, 1 and 2.
    task->SetDueDate(DateTime{2026, 12, 1, 0, 0, 0}.AddDays(i % 90));
    task->SetImportance(i % 3);
    task->SetBody("先方に確認");
    task->Save();
  }
  auto contacts = app.GetNamespace("MAPI")->GetDefaultFolder(kFolderContacts)->Items();
  for (int i = 0; i < kContacts; ++i) {
    auto contact = std::dynamic_pointer_cast<ContactItem>(contacts->Add(kContactItem));
    contact->SetLastName("鈴木");
    contact->SetFirstName("一郎" + std::to_string(i));
    contact->SetYomiLastName("スズキ");
    contact->SetYomiFirstName("イチロウ");
    contact->SetEmail1Address("suzuki" + std::to_string(i) + "@example.com");
    contact->SetBusinessTelephoneNumber("03-1234-5678");
    contact->Save();
  }
}

void BM_CreateItems(benchmark::State& state) {
  platform::FixedClock clock(platform::FromEpochSeconds(1797000000));
  for (auto _ : state) {
    // Each iteration starts from an empty folder, so the store holds exactly one fill.
    std::filesystem::remove_all(std::filesystem::path(StorePath()).parent_path());
    std::filesystem::create_directories(std::filesystem::path(StorePath()).parent_path());
    auto app = localstore::OpenLocalStore(StorePath(), clock);
    Fill(*app);
  }
  state.SetItemsProcessed(state.iterations() * (kAppointments + kTasks + kContacts));
  // The peak covers building all twenty thousand items in this process.
  state.counters["peak_MB"] = PeakMegabytes();
}
// The fill runs a single time, and its time is taken from the wall clock.
BENCHMARK(BM_CreateItems)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

// An occurrence is read without looking at a pattern, as the calendar reader does.
std::size_t ReadAppointment(AppointmentItem& a, bool occurrence = false) {
  // Sizes and small field values are summed into one number, so each property read has a use and
  // cannot be dropped.
  std::size_t n = a.Subject().size() + a.Body().size() + a.Location().size() +
                  a.RequiredAttendees().size() + a.Categories().size() + a.EntryID().size();
  n += static_cast<std::size_t>(a.Start().day + a.End().day + a.Sensitivity() + a.AllDayEvent() +
                                a.LastModificationTime().second);
  // Occurrences pass occurrence = true, so an exception's own item is never asked for a pattern.
  // This stops the recursion after one level.
  if (a.IsRecurring() && !occurrence) {
    auto p = a.GetRecurrencePattern();
    n += static_cast<std::size_t>(p->RecurrenceType() + p->Interval() + p->DayOfWeekMask() +
                                  p->DayOfMonth() + p->Instance() + p->Duration() +
                                  p->PatternStartDate().day + p->PatternEndDate().day +
                                  p->StartTime().hour + p->EndTime().hour);
    auto exceptions = p->Exceptions();
    // Exceptions are indexed from 1 to Count() inclusive.
    for (int i = 1; i <= exceptions->Count(); ++i) {
      auto e = exceptions->Item(i);
      n += static_cast<std::size_t>(e->OriginalDate().day);
      // A deleted exception contributes only its original date, because it has no item to read.
      if (!e->Deleted()) n += ReadAppointment(*e->AppointmentItem(), true);
    }
  }
  return n;
}

void BM_WalkAndReadEverything(benchmark::State& state) {
  platform::FixedClock clock(platform::FromEpochSeconds(1797000000));
  // items accumulates across all iterations, so SetItemsProcessed receives the total count and the
  // rate comes out per second of run.
  std::size_t items = 0;
  for (auto _ : state) {
    // The store is reopened each iteration, so opening it is part of the time.
    auto app = localstore::OpenLocalStore(StorePath(), clock);
    auto ns = app->GetNamespace("MAPI");
    std::size_t bytes = 0;
    auto calendar = ns->GetDefaultFolder(kFolderCalendar)->Items();
    // A null item ends the walk. The comma expression counts each item visited, including the one
    // whose read follows.
    for (auto item = calendar->GetFirst(); item; item = calendar->GetNext(), ++items) {
      bytes += ReadAppointment(*std::dynamic_pointer_cast<AppointmentItem>(item));
    }
    auto tasks = ns->GetDefaultFolder(kFolderTasks)->Items();
    for (auto item = tasks->GetFirst(); item; item = tasks->GetNext(), ++items) {
      auto t = std::dynamic_pointer_cast<TaskItem>(item);
      bytes += t->Subject().size() + t->Body().size() + t->Categories().size() +
               static_cast<std::size_t>(t->DueDate().day + t->Complete() + t->DateCompleted().day +
                                        t->Importance());
    }
    auto contacts = ns->GetDefaultFolder(kFolderContacts)->Items();
    for (auto item = contacts->GetFirst(); item; item = contacts->GetNext(), ++items) {
      auto c = std::dynamic_pointer_cast<ContactItem>(item);
      bytes += c->LastName().size() + c->FirstName().size() + c->YomiLastName().size() +
               c->YomiFirstName().size() + c->JobTitle().size() + c->Email1Address().size() +
               c->BusinessTelephoneNumber().size() + c->HomeTelephoneNumber().size() +
               c->Body().size();
    }
    benchmark::DoNotOptimize(bytes);
  }
  state.SetItemsProcessed(static_cast<int64_t>(items));
  // This peak includes the earlier fill if BM_CreateItems ran in the same process.
  state.counters["peak_MB"] = PeakMegabytes();
}
BENCHMARK(BM_WalkAndReadEverything)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
