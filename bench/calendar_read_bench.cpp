// The Outlook calendar reader on a busy profile: 10,000 appointments in the sync window of the
// local PIM store (three in five single, one in ten all-day, the rest series: weekly on three
// days with a deleted and a moved occurrence, every other day with an end, monthly, yearly,
// weekly with a changed occurrence), read into schedule records as a run reads them. Reports
// entries (appointments) per CPU second, the records made and the peak resident memory.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/log.h"
#include "outlook/localstore/local_store.h"
#include "platform/shell.h"
#include "schedule/calendar_reader.h"

namespace {

using namespace outlook;

constexpr int kAppointments = 10000;
const platform::TimePoint kNow = platform::FromEpochSeconds(1'800'000'000);  // 2027-01-15

double PeakMegabytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// The console of a run without a window: what it is handed is counted, not kept.
class CountingHost : public core::Host {
 public:
  int ShowMessageBox(std::string_view, std::string_view, unsigned) override { return 1; }
  void StatusLine(std::string_view text) override { bytes += text.size(); }
  void ConsoleText(std::string_view text) override { bytes += text.size(); }
  int ProcessMessages(int, bool) override { return 0; }
  void ShowPageElement(std::string_view, bool) override {}
  void CallPage(std::string_view) override {}
  void SetTrayIcon(int) override {}
  void ShowOutlookError() override {}
  void RunOutlookRecovery() override {}
  int RunCredentialsDialog(core::CredentialsDialog&) override { return 2; }
  std::size_t bytes = 0;
};

class QuietRun : public schedule::CalendarReadRun {
 public:
  bool Aborted() override { return false; }
  void SetError(std::string) override {}
  void Warn(std::string) override {}
};

std::shared_ptr<AppointmentItem> NewAppointment(Application& app, int i, const DateTime& start,
                                                int minutes) {
  auto item = std::dynamic_pointer_cast<AppointmentItem>(app.CreateItem(kAppointmentItem));
  item->SetStart(start);
  item->SetEnd(start.AddSeconds(minutes * 60));
  item->SetSubject("会議:定例会議 " + std::to_string(i));
  item->SetBody("議題：売上報告\r\n資料は共有フォルダを参照");
  item->SetLocation("第一会議室");
  item->SetRequiredAttendees("山田 太郎; 鈴木 花子");
  item->SetCategories("会議");
  return item;
}

void Fill(Application& app) {
  for (int i = 0; i < kAppointments; ++i) {
    DateTime start = DateTime{2026, 10, 20, 9, 0, 0}.AddDays(i % 170).AddSeconds(i % 8 * 3600);
    const int kind = i % 20;
    if (kind < 12) {
      NewAppointment(app, i, start, 60)->Save();
    } else if (kind < 14) {
      auto item = NewAppointment(app, i, start.Date(), 1440 * (1 + i % 3));
      item->SetAllDayEvent(true);
      item->Save();
    } else {
      auto item = NewAppointment(app, i, start, 60);
      auto pattern = item->GetRecurrencePattern();
      if (kind < 16) {
        pattern->SetRecurrenceType(kRecursWeekly);
        pattern->SetDayOfWeekMask(2 | 8 | 32);
        pattern->SetPatternEndDate(start.AddDays(7 * 20));
      } else if (kind == 16) {
        pattern->SetRecurrenceType(kRecursDaily);
        pattern->SetInterval(2);
        pattern->SetPatternEndDate(start.AddDays(30));
      } else if (kind == 17) {
        pattern->SetRecurrenceType(kRecursMonthly);
      } else if (kind == 18) {
        pattern->SetRecurrenceType(kRecursYearly);
      } else {
        pattern->SetRecurrenceType(kRecursWeekly);
      }
      item->Save();
      DateTime first = item->Start();
      if (kind < 16) {
        pattern->GetOccurrence(first.AddDays(7))->Delete();
        auto moved = pattern->GetOccurrence(first.AddDays(14));
        moved->SetStart(first.AddDays(14).AddSeconds(1800));
        moved->Save();
      } else if (kind == 19) {
        auto changed = pattern->GetOccurrence(first.AddDays(7));
        changed->SetSubject("会議:定例会議(変更)");
        changed->Save();
      }
    }
  }
}

const std::string& StorePath() {
  static const std::string path = [] {
    char pattern[] = "/tmp/calendar-bench-XXXXXX";
    const char* made = mkdtemp(pattern);
    std::string file = std::string(made ? made : "/tmp") + "/store.db";
    // Filled by a child process, so that the peak memory reported is the reading's alone.
    pid_t child = fork();
    if (child == 0) {
      platform::FixedClock clock(kNow);
      Fill(*localstore::OpenLocalStore(file, clock));
      _exit(0);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || status != 0) std::abort();
    return file;
  }();
  return path;
}

void BM_ReadCalendar(benchmark::State& state) {
  setenv("TZ", "Asia/Tokyo", 1);
  const std::string& path = StorePath();
  platform::FixedClock clock(kNow);
  auto app = localstore::OpenLocalStore(path, clock);
  platform::NullShell shell;
  core::Log log(clock, std::filesystem::path(path).parent_path().string() + "/log/", shell);
  CountingHost host;
  QuietRun run;
  schedule::CalendarReadOptions options;
  options.read.today = {2027, 1, 15};
  options.categoryPrefix = true;
  std::size_t records = 0;
  for (auto _ : state) {
    schedule::CalendarReader reader(*app, host, log, run, options);
    std::vector<schedule::COfficeSchedule> out;
    if (reader.ReadCalendar(out) != schedule::kCalendarRead) state.SkipWithError("read failed");
    records = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * kAppointments);
  state.counters["records"] = static_cast<double>(records);
  state.counters["peak_MB"] = PeakMegabytes();
}
BENCHMARK(BM_ReadCalendar)->Unit(benchmark::kMillisecond);

}  // namespace
