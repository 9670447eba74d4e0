// The ToDo and address records as both sides deliver them, and what the readers make of them
// before the two lists are compared: the past-data limit of ToDos, the line breaks of memos and
// the readings of addresses.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/sync_window.h"

namespace todo_address {

// One ToDo entry, from either side. Texts are UTF-8 in memory.
struct CToDo {
  std::string id;         // the server's id, or the task's EntryID
  std::string timestamp;  // the server's "timestamp", or the task's change time in seconds
  std::string name;
  std::string category;
  std::string limitDate;  // due date "%Y-%m-%d", empty when none
  std::string priority;
  std::string memo;
  std::string finish;   // "1" finished, "0" open
  std::string endDate;  // completion date "%Y-%m-%d", empty when none
  std::int32_t pending = 1;
  std::string partnerId;
  std::int32_t partnerGone = 0;

  // Ours. Due before today while the past-data limit is on: such a record is never created
  // on the other side, and never deleted because its partner is gone.
  bool filteredOut = false;
  // The side holds a due date this program cannot carry (outside 2001-2099, or unreadable):
  // it reads as none, and a write from the other side must not clear it.
  bool dueDateUnheld = false;
  // The partner of a record whose partner is gone, so that a deletion that does not happen
  // can keep the pair.
  std::string gonePartnerId;
};

// One address-book entry, from either side.
struct CAddress {
  std::string id;
  std::string timestamp;
  std::string lastName;
  std::string firstName;
  std::string lastYomi;
  std::string firstYomi;
  std::string post;
  std::string tel;
  std::string mail;
  std::string memo;
  std::string group;  // groupware side only
  std::int32_t pending = 1;
  std::string partnerId;
  std::int32_t partnerGone = 0;

  // Ours. A reading that is not kana: emptied, kept out of the comparison, and neither sent
  // nor written, so that the other side keeps its own.
  bool lastYomiUnfit = false;
  bool firstYomiUnfit = false;
  std::string gonePartnerId;
  // Addresses have no past-data limit.
  static constexpr bool filteredOut = false;
};

// Record positions by id (the first of a repeated id), for the lookups of a run.
template <typename Record>
std::unordered_map<std::string_view, size_t> IndexById(const std::vector<Record>& list) {
  std::unordered_map<std::string_view, size_t> index;
  index.reserve(list.size());
  for (size_t i = 0; i < list.size(); ++i) index.try_emplace(list[i].id, i);
  return index;
}

// The log lines: the fields joined by ",".
// ToDo: timestamp, name, category, limitDate, priority, memo, finish, endDate, id, partnerId.
std::string LogLine(const CToDo& r);
// Address: timestamp, lastName, firstName, lastYomi, firstYomi, post, tel, mail, memo, group,
// id, partnerId.
std::string LogLine(const CAddress& r);

// The years a due or completion date can have on both sides; Outlook's "none" lies outside.
inline constexpr int kFirstHeldYear = 2001;
inline constexpr int kLastHeldYear = 2099;

// A date text as both sides hold it: the date when it is one within the held years, else
// nothing.
std::optional<core::CalendarDate> HeldDate(std::string_view text);

// The reading of a groupware ToDo's due date: a date outside the held years or one that does
// not parse reads as none (and is marked as not held); with the past-data limit on, a due date
// before `today` or one that does not parse marks the record filtered out.
void SettleDueDate(CToDo& r, bool limit_on, const core::CalendarDate& today);

// The half-width katakana and ASCII characters of `text` in their full-width forms (a
// half-width kana followed by its voiced or semi-voiced mark becomes one character), as the
// system's full-width mapping gives them; other characters stay.
std::string ToFullWidth(std::string_view text);
// True when every character is a half-width katakana, a full-width hiragana or a full-width
// katakana (the characters a reading may hold); true for an empty text.
bool IsKanaReading(std::string_view text);

// The fields of an address as both readers leave them: blanks trimmed from the texts, the memo's
// line breaks made CR LF, the readings converted to full width and tested (a reading that fails
// is emptied and marked unfit).
void NormalizeAddress(CAddress& r);

// Blanks, tabs and line breaks removed from both ends.
std::string_view TrimWhiteSpace(std::string_view text);

// The Outlook importance (0 low .. 2 high) a priority text stands for: its leading number,
// held to that range.
int ImportanceOf(std::string_view priority);

}  // namespace todo_address
