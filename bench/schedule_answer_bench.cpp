// Reading a large "schedule.getDatas" answer into schedule records the way a run reads it: the
// CP932 body scanned, then every entry decoded on its own and read, reduced, filtered, checked
// for repeats and logged. Reports entries per CPU second and, from separate child processes,
// the resident memory with the answer's body held, the peak of reading it, and for comparison
// the peak of decoding it whole and loading it as one document tree instead.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "core/entry_log.h"
#include "groupware/xml_document.h"
#include "platform/cp932.h"
#include "schedule/groupware_reader.h"

namespace {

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

std::string Member(const std::string& name, const std::string& value) {
  return "<member><name>" + name + "</name><value><string>" + value +
         "</string></value></member>\r\n";
}

std::string Structs(const char* id_name, const std::vector<std::pair<std::string, int>>& items) {
  std::string text = "<value><array><data>\r\n";
  for (const auto& [name, id] : items) {
    text += "<value><struct>\r\n" + Member("name", name) + Member(id_name, std::to_string(id)) +
            "</struct></value>\r\n";
  }
  return text + "</data></array></value>";
}

// An answer of `count` entries in the simulator's layout, as the CP932 bytes a server sends:
// singles, series with exception dates, banners; participants with a group, facilities.
std::string AnswerBody(int count) {
  std::string text =
      "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\r\n<methodResponse>\r\n<params>\r\n"
      "<param>\r\n<value><array><data>\r\n";
  for (int i = 0; i < count; ++i) {
    const int kind = i % 10;
    const std::string day =
        "2027-0" + std::to_string(1 + i % 6) + "-" + std::to_string(10 + i % 18);
    const bool regular = kind >= 7;
    text += "<value><struct>\r\n";
    text += Member("id", std::to_string(1000 + i));
    text += Member("timestamp", std::to_string(1795000000 + i));
    text += Member("date", day);
    text += Member("type", regular ? "regular" : kind == 6 ? "banner" : "normal");
    text += Member("setDate", day);
    text += Member("setTime", kind == 6 ? "" : "10:00:00");
    text += Member("endDate", day);
    text += Member("endTime", kind == 6 ? "" : i % 2 ? "11:30:00" : "24:00:00");
    text += Member("repeatType", regular ? "week" : "");
    text += Member("repeatDay", regular ? std::to_string(i % 7) : "");
    text += Member("limitDate", regular ? "2027-12-31" : "");
    text += "<member><name>exceptions</name>";
    text += regular ? "<value><array><data>\r\n<value><string>2027-02-01</string></value>\r\n"
                      "<value><string>2027-03-01</string></value>\r\n</data></array></value>"
                    : "<value><array><data>\r\n</data></array></value>";
    text += "</member>\r\n";
    text += Member("private", std::to_string(i % 2));
    text += "<member><name>users</name>";
    text += Structs("uid", {{"山田 太郎", 1}, {"鈴木 花子", 12}}) + "\r\n";
    text += Structs("gid", {{"営業部", 3}});
    text += "</member>\r\n<member><name>facilities</name>";
    text += Structs("fid", {{"第一会議室", 1}});
    text += "</member>\r\n";
    text += Member("event", i % 25 == 0 ? "祝日" : "会議");
    text += Member("detail", "定例会議（営業部）第" + std::to_string(i) + "回 &amp; 報告");
    text += Member("memo", "議題：売上報告\r\n資料は共有フォルダ C:&yen;共有&yen;資料 を参照");
    for (const char* name : {"companyName", "companyZip", "companyAddress", "companyRoutePath",
                             "companyRouteTime", "companyRouteFare", "companyTel", "url"}) {
      text += Member(name, "");
    }
    text += "</struct></value>\r\n";
  }
  text += "</data></array></value>\r\n</param>\r\n</params>\r\n</methodResponse>\r\n";
  return platform::Utf8ToCp932(text);
}

schedule::ReadOptions Options() {
  schedule::ReadOptions options;
  options.today = {2027, 1, 15};
  options.excluded_words = {"祝日"};
  return options;
}

// Reads the answer's CP932 body into records; the number read.
size_t ReadAnswer(const std::string& body, std::vector<schedule::COfficeSchedule>& records) {
  CountingHost host;
  core::EntryCounterLog log(host);
  schedule::GroupwareScheduleReader reader(
      records, Options(), log, [] { return false; }, [](std::string_view) {});
  if (reader.ReadCp932(body) != schedule::AnswerRead::kRead) return 0;
  return records.size();
}

// A figure of /proc/self/status ("VmHWM", "VmRSS") in megabytes; -1 when not found.
double StatusMegabytes(const std::string& key) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with(key + ":")) return std::atof(line.c_str() + key.size() + 1) / 1024.0;
  }
  return -1;
}

enum class Work { kRead, kWholeDocument };

struct Peak {
  double base = -1;     // resident with the answer's body held, before the work
  double decoded = -1;  // resident once the body is decoded (the tree only)
  double peak = -1;     // the highest resident size during the work
};

// Peak memory of decoding an answer of `count` entries and doing `work` with it, measured in a
// child process: its peak is reset once the body (as the server sent it) is made, so the
// making does not count, but holding the body does.
Peak ChildPeak(int count, Work work) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  pid_t child = fork();
  if (child == 0) {
    close(fds[0]);
    std::string body = AnswerBody(count);
    malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";  // resets VmHWM
    Peak peak;
    peak.base = StatusMegabytes("VmRSS");
    bool ok;
    if (work == Work::kRead) {
      std::vector<schedule::COfficeSchedule> records;
      ok = ReadAnswer(body, records) == static_cast<size_t>(count);
    } else {
      std::string text = platform::Cp932ToUtf8(body);
      peak.decoded = StatusMegabytes("VmRSS");
      groupware::XmlDocument doc;
      ok = doc.Load(text) && doc.SelectNodes(
                                    "/methodResponse/params/param/value/array/data/"
                                    "value/struct")
                                     .size() == static_cast<size_t>(count);
    }
    if (ok) peak.peak = StatusMegabytes("VmHWM");
    ssize_t written = write(fds[1], &peak, sizeof peak);
    _exit(written == sizeof peak ? 0 : 1);
  }
  close(fds[1]);
  Peak peak;
  if (child < 0 || read(fds[0], &peak, sizeof peak) != sizeof peak) peak = {};
  close(fds[0]);
  if (child > 0) waitpid(child, nullptr, 0);
  return peak;
}

void BM_ReadScheduleAnswer(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  // Measured before this process holds an answer of its own, which the children would share.
  const Peak read = ChildPeak(count, Work::kRead);
  const Peak tree = ChildPeak(count, Work::kWholeDocument);
  const std::string body = AnswerBody(count);
  for (auto _ : state) {
    std::vector<schedule::COfficeSchedule> records;
    if (ReadAnswer(body, records) != static_cast<size_t>(count)) {
      state.SkipWithError("answer not read");
      break;
    }
    benchmark::DoNotOptimize(records.data());
  }
  state.SetItemsProcessed(state.iterations() * count);
  state.counters["body_MB"] = static_cast<double>(body.size()) / 1e6;
  state.counters["rss_with_body_MB"] = read.base;
  state.counters["rss_decoded_MB"] = tree.decoded;
  state.counters["peak_read_MB"] = read.peak;
  state.counters["peak_tree_MB"] = tree.peak;
}
BENCHMARK(BM_ReadScheduleAnswer)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond);

}  // namespace
