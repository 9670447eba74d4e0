// Reading a large schedule answer: CP932 body to records, the way every getDatas answer is
// read. Reports bytes of CP932 body per second and structs per second.
#include <benchmark/benchmark.h>

#include <array>
#include <string>
#include <vector>

#include "groupware/answer_reader.h"
#include "groupware/request_builder.h"
#include "platform/cp932.h"

namespace {

// The members a schedule entry arrives with.
struct ScheduleFields {
  // Every field keeps the member's text as read. isPrivate is filled from the member named
  // "private", as kFields maps it.
  std::string id, timestamp, date, type, setDate, setTime, endDate, endTime, exceptions, repeatType,
      repeatDay, isPrivate, users, facilities, event, detail, memo, companyName, url, limitDate;
};

// This is the name-to-field table handed to ReadStructsAt. It has twenty pairs, one for each field
// of ScheduleFields, so each member name in an entry can land in its own field.
constexpr std::array<groupware::MemberField<ScheduleFields>, 20> kFields = {{
    {"id", &ScheduleFields::id},
    {"timestamp", &ScheduleFields::timestamp},
    {"date", &ScheduleFields::date},
    {"type", &ScheduleFields::type},
    {"setDate", &ScheduleFields::setDate},
    {"setTime", &ScheduleFields::setTime},
    {"endDate", &ScheduleFields::endDate},
    {"endTime", &ScheduleFields::endTime},
    {"exceptions", &ScheduleFields::exceptions},
    {"repeatType", &ScheduleFields::repeatType},
    {"repeatDay", &ScheduleFields::repeatDay},
    {"private", &ScheduleFields::isPrivate},
    {"users", &ScheduleFields::users},
    {"facilities", &ScheduleFields::facilities},
    {"event", &ScheduleFields::event},
    {"detail", &ScheduleFields::detail},
    {"memo", &ScheduleFields::memo},
    {"companyName", &ScheduleFields::companyName},
    {"url", &ScheduleFields::url},
    {"limitDate", &ScheduleFields::limitDate},
}};

// Each member is built by the request builder's own string formatter, with its last argument set
// to true, so the test answer uses the same member layout the library writes.
std::string Member(const char* name, const std::string& value) {
  return groupware::FormatStringMember(name, value, true);
}

// A schedule answer of `count` entries, as CP932 bytes.
std::string ScheduleAnswer(int count) {
  // The header runs up to the opening of the array's data. Lines end in CRLF throughout.
  std::string text =
      "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\r\n<methodResponse>\r\n<params>\r\n"
      "<param>\r\n<value>\r\n<array>\r\n<data>\r\n";
  // Each entry writes a member for every field except exceptions, which no entry carries.
  for (int i = 0; i < count; ++i) {
    std::string n = std::to_string(i);
    text += "<value>\r\n<struct>\r\n";
    text += Member("id", n);
    // The timestamp steps by one per entry, so no two entries share one.
    text += Member("timestamp", std::to_string(1282273445 + i));
    text += Member("date", "2010-08-20");
    // Every seventh entry (i = 0, 7, 14, …) is a weekly series on repeat day 3. The others are
    // single entries with empty repeat members.
    text += Member("type", i % 7 == 0 ? "regular" : "normal");
    text += Member("setDate", "2010-08-20");
    text += Member("setTime", "10:00:00");
    text += Member("endDate", "2010-08-20");
    text += Member("endTime", "11:30:00");
    text += Member("repeatType", i % 7 == 0 ? "week" : "");
    text += Member("repeatDay", i % 7 == 0 ? "3" : "");
    text += Member("private", "0");
    // users is written by hand as an array of two strings, not as a string member. This gives the
    // reader a nested value inside a struct member.
    text +=
        "<member><name>users</name><value>\r\n<array><data>\r\n"
        "<value><string>山田 太郎</string></value>\r\n"
        "<value><string>鈴木 花子</string></value>\r\n</data></array></value></member>\r\n";
    text += Member("facilities", "第一会議室");
    text += Member("event", "会議");
    // Each entry carries non-ASCII text with an ampersand, and memo adds a CRLF and backslashes
    // inside a value. detail also differs per entry.
    text += Member("detail", "定例会議（営業部）第" + n + "回 & 報告");
    text += Member("memo", "議題：売上報告\r\n資料は共有フォルダ C:\\共有\\資料 を参照");
    text += Member("companyName", "");
    text += Member("url", "");
    text += Member("limitDate", "");
    text += "</struct>\r\n</value>\r\n";
  }
  text += "</data>\r\n</array>\r\n</value>\r\n</param>\r\n</params>\r\n</methodResponse>\r\n";
  // The answer is built as UTF-8 and converted once, so the timed loop starts from CP932 bytes.
  return platform::Utf8ToCp932(text);
}

void BM_ReadScheduleAnswer(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  // The body is made once, outside the timed loop. Every iteration decodes it and reads it again.
  const std::string body = ScheduleAnswer(count);
  for (auto _ : state) {
    std::string text = platform::Cp932ToUtf8(body);
    std::vector<ScheduleFields> records;
    bool ok = groupware::ReadStructsAt<ScheduleFields>(text, groupware::kSyncResultPath, kFields,
                                                       records);
    // If the read is refused or the record count differs from count, the run stops with an error
    // instead of reporting a rate for work not done.
    if (!ok || records.size() != static_cast<size_t>(count)) {
      state.SkipWithError("answer not read");
      break;
    }
    // This keeps the records in use so the read cannot be optimized away.
    benchmark::DoNotOptimize(records.data());
  }
  // Bytes are counted on the CP932 body, not on the decoded UTF-8. Items are the structs read.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * count));
  // body_MB uses decimal megabytes (1e6 bytes) and does not depend on the iteration count.
  state.counters["body_MB"] = static_cast<double>(body.size()) / 1e6;
}
BENCHMARK(BM_ReadScheduleAnswer)->Arg(50000)->Unit(benchmark::kMillisecond);

// ParseFault is timed alone over a 50,000-entry answer whose text has no fault element.
void BM_ParseFaultOnScheduleAnswer(benchmark::State& state) {
  // Decoding happens outside the loop, so bytes here are counted in UTF-8, unlike in
  // BM_ReadScheduleAnswer.
  const std::string text = platform::Cp932ToUtf8(ScheduleAnswer(50000));
  for (auto _ : state) benchmark::DoNotOptimize(groupware::ParseFault(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseFaultOnScheduleAnswer)->Unit(benchmark::kMillisecond);

}  // namespace
