// The schedule record that both sides of the sync fill, and the small rules every schedule
// reader shares: setting a field by its groupware member name, the exception setters, the
// normalisation of a read record, its log line, and the filters that decide what a run may
// create on the other side.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/run_settings.h"
#include "core/sync_window.h"
#include "platform/text.h"

namespace schedule {

// One schedule entry, groupware or Outlook side. Texts are UTF-8; dates "%Y-%m-%d", times
// "%H:%M:%S". Copied by value.
struct COfficeSchedule {
  std::string id;
  std::string timestamp;
  std::string date;
  std::string type;  // "normal", "regular" or "banner"
  std::string setDate;
  std::string setTime;
  std::string endDate;
  std::string endTime;
  // A ready-made "exceptions" member of a sync request item, built by the Outlook reader.
  std::string exceptionsMember;
  // Exception dates of a series, each followed by a tab.
  std::string exceptionDates;
  std::string repeatType;
  std::string repeatDay;
  // The member "private" ("1" private, "0" public); the underscore because it is a keyword.
  std::string private_;
  std::string users;       // display names separated by ";"
  std::string facilities;  // display names separated by ";"
  std::string event;       // the menu word; Outlook side: the categories
  std::string detail;      // the title
  std::string memo;        // CR LF line breaks
  std::string companyName;
  std::string companyZip;
  std::string companyAddress;
  std::string companyRoutePath;
  std::string companyRouteTime;
  std::string companyRouteFare;
  std::string companyTel;
  std::string url;
  std::string limitDate;  // last date of a series; empty: no end
  std::string partnerId;  // the id of the record on the other side paired at the last sync
  // Ours: the partner a partner-gone record was paired with, so that a deletion that does not
  // happen can keep its pair for the next run.
  std::string gonePartnerId;
  std::int32_t pending = 1;
  std::int32_t partnerGone = 0;
  std::int32_t seriesTouched = 0;
  std::int32_t yearly = 0;
  std::int32_t writeStatus = 0;
  // The past-data limit or an excluded menu word would have kept it from the other side. Kept
  // in the list all the same: filters decide what is created, not what is paired.
  bool filteredOut = false;
  // An Outlook series whose pattern the groupware cannot express; kept so that its pair is
  // never taken for a deletion.
  bool unmappable = false;
  // Fields the user switched off ("Person", "Factory", "Memo"; bits below): emptied for the
  // comparison, and neither sent nor set by the writers, so that the other side keeps them.
  unsigned notCarried = 0;
};

inline constexpr unsigned kUsersNotCarried = 1;
inline constexpr unsigned kFacilitiesNotCarried = 2;
inline constexpr unsigned kMemoNotCarried = 4;

// Stores `value` in the field of the groupware member `member` (names compared exactly).
// "exceptions" adds the value, a tab and then tabs for all blanks to `exceptionDates`, and
// only while `exceptions_on` ("Exceptions" is "Yes"). False for a name that is no field.
bool SetField(COfficeSchedule& record, std::string_view member, std::string value,
              bool exceptions_on);

// The exception setters: both leave the record as it is unless `exceptions_on`, so switching
// "Exceptions" off removes exception handling everywhere.
void AppendExceptionsMember(COfficeSchedule& record, std::string_view text, bool exceptions_on);
void AppendExceptionDates(COfficeSchedule& record, std::string_view text, bool exceptions_on);

// Participants: no blanks around the ";" between names, none at either end.
void NormaliseUsers(std::string& users);
using platform::NormaliseLineBreaks;
// A read record as the lists hold it: users and memo as above, the menu word trimmed.
void Normalise(COfficeSchedule& record);

// The record's line in the log: timestamp, date, setDate, setTime, endDate, endTime,
// limitDate, type, repeatType, repeatDay, private, users, event, detail, memo, id, partnerId,
// joined by ",".
std::string LogLine(const COfficeSchedule& record);

using core::FormatDate;
using core::NextDay;
using core::NotBefore;
using core::ParseDate;

// What the schedule readers of one run take from its options.
struct ReadOptions {
  bool exceptions_on = true;  // "Exceptions"
  bool limit_on = true;       // "Limit": entries that ended before today are filtered out
  // The menu words whose entries are filtered out: the words of "Location.sync.Txt" while
  // "Location.sync" is on, else none.
  std::vector<std::string> excluded_words;
  core::CalendarDate today;
};

ReadOptions MakeReadOptions(const core::RunSettings& settings, const core::CalendarDate& today);

// True when `event` (blanks at its ends left out) is one of the excluded menu words.
bool IsExcludedEvent(const ReadOptions& options, std::string_view event);

}  // namespace schedule
