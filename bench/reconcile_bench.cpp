// Reconciliation of two schedule lists of the same size: four fifths single entries, one fifth
// weekly series split per weekday with changed occurrences, all paired by the ID map, some
// changed on one side, a few deleted on one side, some new on each side.
#include <benchmark/benchmark.h>

#include <string>

#include "schedule/reconcile.h"

namespace {

struct Fixture {
  schedule::ScheduleList groupware;
  schedule::ScheduleList outlook;
  core::IdMap map;
};

schedule::COfficeSchedule Record(std::string id, int n, bool series) {
  schedule::COfficeSchedule r;
  r.id = std::move(id);
  r.type = series ? "regular" : "normal";
  r.date = r.setDate = r.endDate = "2010-08-" + std::to_string(10 + n % 19);
  r.setTime = "10:00:00";
  r.endTime = "11:00:00";
  r.detail = "予定 " + std::to_string(n);
  r.event = "会議";
  r.memo = "メモ\r\n二行目";
  r.users = "山田 太郎;佐藤 花子";
  r.timestamp = std::to_string(1282273000 + n % 97);
  if (series) {
    r.repeatType = "week";
    r.repeatDay = std::to_string(1 + n % 5);
    r.exceptionDates = "2010-08-18\t2010-08-25\t";
  }
  return r;
}

Fixture Make(int size) {
  Fixture f;
  int n = 0;
  while (static_cast<int>(f.groupware.size()) < size) {
    std::string entry = "0000000000ABCDEF" + std::to_string(1000000 + n);
    if (n % 5 == 0) {
      // A series on two weekdays with one changed occurrence: three records a side.
      for (const char* part : {".1", ".3"}) {
        auto g = Record(std::to_string(n) + part, n, true);
        auto o = Record(entry + part, n, true);
        f.map[g.id] = o.id;
        f.groupware.push_back(std::move(g));
        f.outlook.push_back(std::move(o));
      }
      auto g = Record(std::to_string(n) + ":", n, false);
      auto o = Record(entry + ":2010-08-11", n, false);
      f.map[g.id] = o.id;
      f.groupware.push_back(std::move(g));
      f.outlook.push_back(std::move(o));
    } else {
      auto g = Record(std::to_string(n), n, false);
      auto o = Record(entry, n, false);
      if (n % 7 == 0) o.detail += "（変更）";
      if (n % 11 == 0) o.timestamp = "1282279999";
      if (n % 53 != 0) f.map[g.id] = o.id;  // a few are new on both sides
      f.groupware.push_back(std::move(g));
      if (n % 101 != 0) f.outlook.push_back(std::move(o));  // a few deleted in Outlook
    }
    ++n;
  }
  return f;
}

void BM_Reconcile(benchmark::State& state) {
  const Fixture fixture = Make(static_cast<int>(state.range(0)));
  schedule::ReconcileOptions options;
  options.delete_sync = true;
  options.facility_names = {"第一会議室"};
  Fixture f;
  for (auto _ : state) {
    // The copy, and the release of the last one, stay outside the time.
    state.PauseTiming();
    f = fixture;
    state.ResumeTiming();
    schedule::PartnerGoneCounts gone = schedule::Reconcile(f.groupware, f.outlook, f.map, options);
    benchmark::DoNotOptimize(gone);
  }
  state.counters["records_per_side"] = static_cast<double>(fixture.groupware.size());
  state.SetItemsProcessed(state.iterations() * state.range(0) * 2);
}
BENCHMARK(BM_Reconcile)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

}  // namespace
