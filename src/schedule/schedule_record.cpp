/*
 * Fills a COfficeSchedule from groupware answer members and prepares it for comparison and
 * logging. SetField finds the target string through a table of member pointers, and routes
 * "exceptions" to the record's exception-date text, which only grows when exceptions are on.
 * Normalise tidies the users list, the memo's line breaks and the event before records are
 * compared. LogLine joins the main fields with commas for the trace, and MakeReadOptions with
 * IsExcludedEvent decide which events a read leaves out.
 */
#include "schedule/schedule_record.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <iterator>

#include "platform/text.h"

namespace schedule {
namespace {

// One table row: a groupware member name and the COfficeSchedule string member it fills.
struct Field {
  std::string_view member;
  std::string COfficeSchedule::*field;
};

// The fields that a groupware member of the same name fills; "exceptions" is handled apart,
// and `exceptionsMember` and `partnerId` are ours.
constexpr std::array<Field, 25> kFields = {{
    {"id", &COfficeSchedule::id},
    {"timestamp", &COfficeSchedule::timestamp},
    {"date", &COfficeSchedule::date},
    {"type", &COfficeSchedule::type},
    {"setDate", &COfficeSchedule::setDate},
    {"setTime", &COfficeSchedule::setTime},
    {"endDate", &COfficeSchedule::endDate},
    {"endTime", &COfficeSchedule::endTime},
    {"repeatType", &COfficeSchedule::repeatType},
    {"repeatDay", &COfficeSchedule::repeatDay},
    {"private", &COfficeSchedule::private_},
    {"users", &COfficeSchedule::users},
    {"facilities", &COfficeSchedule::facilities},
    {"event", &COfficeSchedule::event},
    {"detail", &COfficeSchedule::detail},
    {"memo", &COfficeSchedule::memo},
    {"companyName", &COfficeSchedule::companyName},
    {"companyZip", &COfficeSchedule::companyZip},
    {"companyAddress", &COfficeSchedule::companyAddress},
    {"companyRoutePath", &COfficeSchedule::companyRoutePath},
    {"companyRouteTime", &COfficeSchedule::companyRouteTime},
    {"companyRouteFare", &COfficeSchedule::companyRouteFare},
    {"companyTel", &COfficeSchedule::companyTel},
    {"url", &COfficeSchedule::url},
    {"limitDate", &COfficeSchedule::limitDate},
}};

// Every `from` in `text` replaced by `to`, in one pass from the front.
void ReplaceAll(std::string& text, std::string_view from, std::string_view to) {
  // With no match the text is left as it is and no copy is built.
  if (text.find(from) == std::string::npos) return;
  std::string out;
  out.reserve(text.size());
  size_t start = 0;
  // The search resumes just after each match, so text that was already replaced is never searched
  // again.
  for (size_t at; (at = text.find(from, start)) != std::string::npos; start = at + from.size()) {
    out.append(text, start, at - start);
    out.append(to);
  }
  out.append(text, start);
  text.swap(out);
}

}  // namespace

bool SetField(COfficeSchedule& record, std::string_view member, std::string value,
              bool exceptions_on) {
  // The member counts as known even when exceptions are off, but its value is then dropped.
  if (member == "exceptions") {
    if (exceptions_on) {
      // The tab ends this value so that dates appended by later calls stay apart.
      value.push_back('\t');
      AppendExceptionDates(record, value, exceptions_on);
      // This covers the whole accumulated text, not only the new value, so blanks between dates
      // become tabs as well.
      std::replace(record.exceptionDates.begin(), record.exceptionDates.end(), ' ', '\t');
    }
    return true;
  }
  for (const Field& f : kFields) {
    if (f.member == member) {
      // The value is moved into the field, and the first matching row wins.
      record.*f.field = std::move(value);
      return true;
    }
  }
  // False tells the caller that the member fills no field.
  return false;
}

void AppendExceptionsMember(COfficeSchedule& record, std::string_view text, bool exceptions_on) {
  if (exceptions_on) record.exceptionsMember.append(text);
}

void AppendExceptionDates(COfficeSchedule& record, std::string_view text, bool exceptions_on) {
  if (exceptions_on) record.exceptionDates.append(text);
}

void NormaliseUsers(std::string& users) {
  // Repeated until none is left, so that two blanks beside a ";" go as well as one.
  for (size_t size = std::string::npos; size != users.size();) {
    size = users.size();
    ReplaceAll(users, "; ", ";");
    ReplaceAll(users, " ;", ";");
  }
  users = std::string(platform::TrimBlanks(users));
}

void Normalise(COfficeSchedule& record) {
  NormaliseUsers(record.users);
  NormaliseLineBreaks(record.memo);
  record.event = std::string(platform::TrimBlanks(record.event));
}

std::string LogLine(const COfficeSchedule& r) {
  const std::string* fields[] = {
      &r.timestamp, &r.date,   &r.setDate,    &r.setTime,   &r.endDate,   &r.endTime,
      &r.limitDate, &r.type,   &r.repeatType, &r.repeatDay, &r.private_,  &r.users,
      &r.event,     &r.detail, &r.memo,       &r.id,        &r.partnerId,
  };
  // Sized once: a line grown field by field reallocates several times, for every record of a run.
  size_t size = std::size(fields) - 1;
  // The size starts at one less than the field count, which leaves room for the commas.
  for (const std::string* field : fields) size += field->size();
  std::string line;
  line.reserve(size);
  for (const std::string* field : fields) {
    // The first field is found by its address, so only that field goes without a comma in front.
    if (field != fields[0]) line.push_back(',');
    line.append(*field);
  }
  return line;
}

ReadOptions MakeReadOptions(const core::RunSettings& settings, const core::CalendarDate& today) {
  ReadOptions options;
  options.exceptions_on = settings.exceptions;
  options.limit_on = settings.window.limit;
  // Without location sync the list stays empty, so IsExcludedEvent is never true.
  if (settings.window.location_sync) options.excluded_words = settings.window.location_sync_words;
  options.today = today;
  return options;
}

bool IsExcludedEvent(const ReadOptions& options, std::string_view event) {
  // Only the event is trimmed, so each word must match it exactly, down to letter case.
  event = platform::TrimBlanks(event);
  return std::find(options.excluded_words.begin(), options.excluded_words.end(), event) !=
         options.excluded_words.end();
}

}  // namespace schedule
