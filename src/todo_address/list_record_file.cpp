#include "todo_address/list_record_file.h"

#include <cstdint>
#include <optional>

#include "core/record_text.h"
#include "platform/files.h"

namespace todo_address {

namespace {

// The fields of a record in declaration order: the texts, then the numbers and flags.
template <typename Record>
struct Layout;

// Adding, removing or reordering an entry changes the file format, and files written with the old
// order will then fail the field count or misread.
template <>
struct Layout<CToDo> {
  // The header names both the kind and a format number, so a file of the other kind fails to
  // parse.
  static constexpr std::string_view kHeader = "meldo-todo-records 1";
  static constexpr std::string CToDo::*kTexts[] = {
      &CToDo::id,        &CToDo::timestamp, &CToDo::name,         &CToDo::category,
      &CToDo::limitDate, &CToDo::priority,  &CToDo::memo,         &CToDo::finish,
      &CToDo::endDate,   &CToDo::partnerId, &CToDo::gonePartnerId};
  // Stored as decimal text and read back through a 64-bit value.
  static constexpr std::int32_t CToDo::*kNumbers[] = {&CToDo::pending, &CToDo::partnerGone};
  // Written as "1" or "0"; on reading, any non-zero number is true.
  static constexpr bool CToDo::*kFlags[] = {&CToDo::filteredOut, &CToDo::dueDateUnheld};
};

template <>
struct Layout<CAddress> {
  static constexpr std::string_view kHeader = "meldo-address-records 1";
  static constexpr std::string CAddress::*kTexts[] = {
      &CAddress::id,           &CAddress::timestamp, &CAddress::lastName, &CAddress::firstName,
      &CAddress::lastYomi,     &CAddress::firstYomi, &CAddress::post,     &CAddress::tel,
      &CAddress::mail,         &CAddress::memo,      &CAddress::group,    &CAddress::partnerId,
      &CAddress::gonePartnerId};
  static constexpr std::int32_t CAddress::*kNumbers[] = {&CAddress::pending,
                                                         &CAddress::partnerGone};
  // Addresses store their two reading flags here. CAddress::filteredOut is a static constant and
  // is not stored.
  static constexpr bool CAddress::*kFlags[] = {&CAddress::lastYomiUnfit, &CAddress::firstYomiUnfit};
};

// Each field is followed by a tab. The last tab becomes the line break, which works because every
// layout has at least one field.
template <typename Record>
void AppendRecord(const Record& r, std::string& out) {
  using L = Layout<Record>;
  for (auto field : L::kTexts) {
    core::EscapeField(r.*field, out);
    out += '\t';
  }
  for (auto field : L::kNumbers) out += std::to_string(r.*field) + '\t';
  // The flags come last, after the texts and the numbers, matching the column order that
  // ParseRecord expects.
  for (auto flag : L::kFlags) out += r.*flag ? "1\t" : "0\t";
  out.back() = '\n';
}

template <typename Record>
bool ParseRecord(std::string_view line, Record* r) {
  using L = Layout<Record>;
  std::vector<std::string_view> fields = core::SplitFields(line);
  if (fields.size() != std::size(L::kTexts) + std::size(L::kNumbers) + std::size(L::kFlags)) {
    return false;
  }
  size_t i = 0;
  // Text fields cannot fail; only the numeric columns can reject a line.
  for (auto field : L::kTexts) r->*field = core::UnescapeField(fields[i++]);
  std::int64_t value = 0;
  for (auto field : L::kNumbers) {
    if (!core::ParseNumberField(fields[i++], &value)) return false;
    // The parsed 64-bit value is narrowed to 32 bits without a range check.
    r->*field = static_cast<std::int32_t>(value);
  }
  for (auto flag : L::kFlags) {
    if (!core::ParseNumberField(fields[i++], &value)) return false;
    r->*flag = value != 0;
  }
  return true;
}

// The output order is the header line, the "[outlook]" line and its records, then the
// "[groupware]" line and its records. An empty list still writes its section line.
template <typename Record>
std::string Serialize(const DeletedLists<Record>& lists) {
  std::string out(Layout<Record>::kHeader);
  out += "\n[outlook]\n";
  for (const Record& r : lists.from_outlook) AppendRecord(r, out);
  out += "[groupware]\n";
  for (const Record& r : lists.from_groupware) AppendRecord(r, out);
  return out;
}

// Records are gathered in a separate value and moved into `lists` only on success, so a failure
// leaves the cleared, empty lists behind.
template <typename Record>
bool Parse(std::string_view text, DeletedLists<Record>* lists) {
  *lists = {};
  DeletedLists<Record> read;
  bool parsed = core::ParseRecordSections(
      text, Layout<Record>::kHeader, [&](bool outlook, std::string_view line) {
        Record record;
        // Returning false from the callback rejects the whole file, not just this line.
        if (!ParseRecord(line, &record)) return false;
        (outlook ? read.from_outlook : read.from_groupware).push_back(std::move(record));
        return true;
      });
  if (parsed) *lists = std::move(read);
  return parsed;
}

}  // namespace

// Typed entry points over the shared templates.
std::string SerializeDeleted(const DeletedLists<CToDo>& lists) { return Serialize(lists); }
std::string SerializeDeleted(const DeletedLists<CAddress>& lists) { return Serialize(lists); }
bool ParseDeleted(std::string_view text, DeletedLists<CToDo>* lists) { return Parse(text, lists); }
bool ParseDeleted(std::string_view text, DeletedLists<CAddress>* lists) {
  return Parse(text, lists);
}

// The result of ParseDeleted is ignored because on failure it has already left `lists` empty,
// which is the required outcome for a bad file.
template <typename Record>
DeletedLists<Record> LoadDeleted(const std::string& path) {
  DeletedLists<Record> lists;
  if (std::optional<std::string> text = platform::ReadWholeFile(path)) ParseDeleted(*text, &lists);
  return lists;
}

// The text is built completely before the file is replaced, so a failed write leaves the previous
// file as it was.
template <typename Record>
bool SaveDeleted(const std::string& path, const DeletedLists<Record>& lists) {
  return platform::ReplaceFileAtomically(path, SerializeDeleted(lists));
}

// The templates are defined in this file, so only these two record kinds can be loaded or saved.
template DeletedLists<CToDo> LoadDeleted(const std::string&);
template DeletedLists<CAddress> LoadDeleted(const std::string&);
template bool SaveDeleted(const std::string&, const DeletedLists<CToDo>&);
template bool SaveDeleted(const std::string&, const DeletedLists<CAddress>&);

}  // namespace todo_address
