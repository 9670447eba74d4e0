/*
 * Turns the two deleted-record lists into text and back: a header line, then an "[outlook]" and a
 * "[groupware]" section with one tab-separated line per record. The member-pointer tables kTexts
 * and kNumbers fix the field order; AppendRecord and ParseRecord walk them in the same order and
 * then add filteredOut, unmappable and notCarried, so a field added to one side must be added to
 * the other as well. Parsing is all or nothing: one bad line leaves both lists empty. Loading
 * treats a missing or malformed file as empty lists, and saving replaces the file atomically.
 */
#include "schedule/record_file.h"

#include <cstdint>

#include "core/record_text.h"
#include "platform/files.h"

namespace schedule {

namespace {

// The first line of every file; ParseRecordSections is given it to recognise the format.
constexpr std::string_view kHeader = "meldo-schedule-records 1";

// The text fields in declaration order, then the numbers.
std::string COfficeSchedule::*const kTexts[] = {
    &COfficeSchedule::id,
    &COfficeSchedule::timestamp,
    &COfficeSchedule::date,
    &COfficeSchedule::type,
    &COfficeSchedule::setDate,
    &COfficeSchedule::setTime,
    &COfficeSchedule::endDate,
    &COfficeSchedule::endTime,
    &COfficeSchedule::exceptionsMember,
    &COfficeSchedule::exceptionDates,
    &COfficeSchedule::repeatType,
    &COfficeSchedule::repeatDay,
    &COfficeSchedule::private_,
    &COfficeSchedule::users,
    &COfficeSchedule::facilities,
    &COfficeSchedule::event,
    &COfficeSchedule::detail,
    &COfficeSchedule::memo,
    &COfficeSchedule::companyName,
    &COfficeSchedule::companyZip,
    &COfficeSchedule::companyAddress,
    &COfficeSchedule::companyRoutePath,
    &COfficeSchedule::companyRouteTime,
    &COfficeSchedule::companyRouteFare,
    &COfficeSchedule::companyTel,
    &COfficeSchedule::url,
    &COfficeSchedule::limitDate,
    &COfficeSchedule::partnerId,
    &COfficeSchedule::gonePartnerId,
};
std::int32_t COfficeSchedule::*const kNumbers[] = {
    &COfficeSchedule::pending, &COfficeSchedule::partnerGone, &COfficeSchedule::seriesTouched,
    &COfficeSchedule::yearly, &COfficeSchedule::writeStatus};
// The three extra fields are filteredOut, unmappable and notCarried, written after the numbers: 29
// texts + 5 numbers + 3 = 37 fields per line.
constexpr size_t kFieldCount = std::size(kTexts) + std::size(kNumbers) + 3;

void AppendRecord(const COfficeSchedule& r, std::string& out) {
  for (auto field : kTexts) {
    core::EscapeField(r.*field, out);
    out += '\t';
  }
  // The numbers are written as decimal text, which ParseRecord reads back with ParseNumberField.
  for (auto field : kNumbers) out += std::to_string(r.*field) + '\t';
  out += r.filteredOut ? "1\t" : "0\t";
  out += r.unmappable ? "1\t" : "0\t";
  // The last field gets no trailing tab, so a line holds one tab fewer than its field count.
  out += std::to_string(r.notCarried);
  out += '\n';
}

bool ParseRecord(std::string_view line, COfficeSchedule* r) {
  std::vector<std::string_view> fields = core::SplitFields(line);
  // A line with any other field count is rejected, and with it the whole file.
  if (fields.size() != kFieldCount) return false;
  size_t i = 0;
  for (auto field : kTexts) r->*field = core::UnescapeField(fields[i++]);
  std::int64_t value = 0;
  for (auto field : kNumbers) {
    if (!core::ParseNumberField(fields[i++], &value)) return false;
    r->*field = static_cast<std::int32_t>(value);
  }
  for (bool COfficeSchedule::*flag :
       {&COfficeSchedule::filteredOut, &COfficeSchedule::unmappable}) {
    if (!core::ParseNumberField(fields[i++], &value)) return false;
    r->*flag = value != 0;
  }
  // The size check above guarantees this last index, kFieldCount - 1, is present.
  if (!core::ParseNumberField(fields[i], &value)) return false;
  r->notCarried = static_cast<unsigned>(value);
  return true;
}

}  // namespace

std::string SerializeDeletedRecords(const DeletedRecords& records) {
  std::string out(kHeader);
  out += "\n[outlook]\n";
  for (const COfficeSchedule& r : records.from_outlook) AppendRecord(r, out);
  out += "[groupware]\n";
  for (const COfficeSchedule& r : records.from_groupware) AppendRecord(r, out);
  return out;
}

bool ParseDeletedRecords(std::string_view text, DeletedRecords* records) {
  *records = {};
  // Parsing goes into a local so that a failure part way through leaves `records` empty rather
  // than half filled.
  DeletedRecords read;
  bool parsed = core::ParseRecordSections(text, kHeader, [&](bool outlook, std::string_view line) {
    COfficeSchedule record;
    if (!ParseRecord(line, &record)) return false;
    (outlook ? read.from_outlook : read.from_groupware).push_back(std::move(record));
    return true;
  });
  if (parsed) *records = std::move(read);
  return parsed;
}

std::string DeletedRecordsPath(const std::string& state_file) { return state_file + ".deleted"; }

DeletedRecords LoadDeletedRecords(const std::string& path) {
  DeletedRecords records;
  if (std::optional<std::string> text = platform::ReadWholeFile(path)) {
    // The result is ignored: on failure ParseDeletedRecords has already left the lists empty,
    // which is what an unreadable file should give.
    ParseDeletedRecords(*text, &records);
  }
  return records;
}

bool SaveDeletedRecords(const std::string& path, const DeletedRecords& records) {
  return platform::ReplaceFileAtomically(path, SerializeDeletedRecords(records));
}

}  // namespace schedule
