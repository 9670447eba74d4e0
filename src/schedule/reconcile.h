// Reconciliation of the two schedule lists: fields the user switched off are left out of the
// comparison, records are paired through the ID map of the last sync and then by content,
// each pair is compared (the newer side wins, the groupware side on a tie), and a write of one
// part of an Outlook series pulls in every record of that series. The results are the flags
// `pending`, `partnerGone`, `seriesTouched` and the `partnerId` of every record.
//
// Everything is indexed (hash maps by id, sorted views by partner id), so a run is linear in
// the size of the lists; the results are those of comparing every groupware record with every
// Outlook record in list order. A record belongs to an Outlook series when its id (or partner
// id) begins with the series' EntryID: an EntryID that merely occurs inside another id is no
// kinship.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/run_settings.h"
#include "core/state_files.h"
#include "core/timestamp_order.h"
#include "schedule/schedule_record.h"

namespace schedule {

using ScheduleList = std::vector<COfficeSchedule>;

struct ReconcileOptions {
  bool person = true;        // "Person": participants take part
  bool factory = true;       // "Factory": facilities take part
  bool memo = true;          // "Memo": the memo takes part
  bool delete_sync = false;  // "Delete.sync": deletions are propagated
  bool yearly_sync = true;   // "Yearly.sync": yearly Outlook series take part
  // The groupware's facility names (the facility repair writes a location only when it names
  // one of them).
  std::vector<std::string> facility_names;
  // Groupware ids of entries that were there but could not be read: their pairs are held,
  // as nothing is known of them this time.
  std::vector<std::string> unreadable_groupware_ids;
  // The account's own display name: the groupware adds the one who writes an entry to its
  // participants, so the name alone makes no difference between the sides.
  std::string own_name;
};

ReconcileOptions MakeReconcileOptions(const core::RunSettings& settings,
                                      std::vector<std::string> facility_names);

// Records with partnerGone on each side (counted only while deletions are propagated): what
// the mass-deletion guard looks at.
struct PartnerGoneCounts {
  int groupware = 0;
  int outlook = 0;
};

// The whole reconciliation. `id_map` is the schedule ID map as loaded; pairs whose records
// are no longer both there are removed from it (pairs held for an unmappable series stay).
PartnerGoneCounts Reconcile(ScheduleList& groupware, ScheduleList& outlook, core::IdMap& id_map,
                            const ReconcileOptions& options);

// The EntryID part of an Outlook id: up to its first "." or ":".
std::string_view EntryIdPart(std::string_view outlook_id);

using core::TimestampLess;

// The steps, for the reconciliation above and for tests that check the indexed pairing and
// comparison against a plain nested walk over both lists.
namespace steps {

// Empties the fields switched off and marks them as not carried.
void SuppressFields(ScheduleList& groupware, ScheduleList& outlook,
                    const ReconcileOptions& options);

// The pairs of the map that are set aside before pairing: held for an unmappable Outlook
// series or an unreadable groupware entry (left alone, kept in the map).
struct HeldPairs {
  std::vector<std::pair<std::string, std::string>> pairs;
};

// Before pairing: a saved Outlook id that is missing while a weekday record of the same
// series was read is re-keyed to the record with the groupware record's weekday; pairs with
// an unmappable series are held; a pair whose only record read is filtered out, or is an
// Outlook record of a series that is not synchronised, is dropped without marking anything.
HeldPairs PreparePairs(const ScheduleList& groupware, const ScheduleList& outlook,
                       core::IdMap& id_map, const ReconcileOptions& options);

// Marks the records whose partner is gone, removes those pairs from the map and sets
// `partnerId` on both records of every remaining pair.
void PairByMap(ScheduleList& groupware, ScheduleList& outlook, core::IdMap& id_map);

// Puts the held pairs back into the map and onto their records, with nothing to write.
void RestoreHeld(const HeldPairs& held, ScheduleList& groupware, ScheduleList& outlook,
                 core::IdMap& id_map);

// Pairs records that both have no partner by what they show: type, start, end, title and,
// for series, the rule. The first match in list order wins; each record pairs once.
void PairByContent(ScheduleList& groupware, ScheduleList& outlook, const ReconcileOptions& options);

// Groupware records paired with a changed occurrence go just before the record of their
// series (or to the front), so that the Outlook writer handles them first.
void OrderOccurrences(ScheduleList& groupware);

// Compares every pair and propagates writes across series; returns the partner-gone counts.
PartnerGoneCounts Compare(ScheduleList& groupware, ScheduleList& outlook,
                          const ReconcileOptions& options);

// The last word for records that must not be written: held pairs, pairs filtered out on both
// sides, unpaired filtered-out records, unmappable series and yearly series not synchronised.
void LeaveAlone(const HeldPairs& held, ScheduleList& groupware, ScheduleList& outlook,
                const ReconcileOptions& options);

// The equality of a compared pair (both records as read; the normalisation is done here).
// `groupware_exceptions` are the exception dates gathered for `g`'s series.
bool PairEqual(const COfficeSchedule& g, const COfficeSchedule& o,
               const std::vector<std::string>& groupware_exceptions,
               std::string_view own_name = {});

// Exception dates of a record as a sorted set of trimmed dates.
std::vector<std::string> ExceptionSet(std::string_view exception_dates);

}  // namespace steps

}  // namespace schedule
