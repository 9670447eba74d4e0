#include "todo_address/list_reconcile.h"

#include <algorithm>
#include <string>
#include <unordered_map>

namespace todo_address {

namespace {

// Only the exact text "1" counts as finished; any other text, including an empty one, reads as
// open.
bool IsFinished(const CToDo& r) { return r.finish == "1"; }

// Each map entry holds a groupware id first and an Outlook id second. Lookups go through the first
// record of a repeated id, as IndexById gives it.
template <typename Record>
void ApplyIdMapTo(core::IdMap& id_map, std::vector<Record>& groupware,
                  std::vector<Record>& outlook) {
  auto groupware_ids = IndexById(groupware);
  auto outlook_ids = IndexById(outlook);
  // The iterator advances either by ++ on a kept pair or through erase's returned iterator, so an
  // erased entry is never stepped over.
  for (auto entry = id_map.begin(); entry != id_map.end();) {
    const std::string& g = entry->first;
    const std::string& o = entry->second;
    auto gi = groupware_ids.find(g);
    auto oi = outlook_ids.find(o);
    // Both ids still exist, so each record learns its partner's id from the map rather than from
    // its own fields.
    if (gi != groupware_ids.end() && oi != outlook_ids.end()) {
      groupware[gi->second].partnerId = o;
      outlook[oi->second].partnerId = g;
      ++entry;
      continue;
    }
    // Only one side survived. It remembers the lost id in gonePartnerId so that a deletion that
    // does not happen can restore the pair. An entry whose ids are both missing is simply dropped.
    if (gi != groupware_ids.end()) {
      Record& r = groupware[gi->second];
      r.partnerGone = 1;
      r.gonePartnerId = o;
    } else if (oi != outlook_ids.end()) {
      Record& r = outlook[oi->second];
      r.partnerGone = 1;
      r.gonePartnerId = g;
    }
    entry = id_map.erase(entry);
  }
}

// The key records are looked up by for content pairing: the fields that must be equal.
std::string MatchKey(const CToDo& r) {
  return r.limitDate + '\n' + r.name + '\n' + std::to_string(ImportanceOf(r.priority));
}
std::string MatchKey(const CAddress& r) { return r.lastName + '\n' + r.firstName; }

// a is the groupware record and b its Outlook partner. At most one of them keeps pending; when the
// timestamps tie, only b is cleared.
template <typename Record>
void SettlePair(Record& a, Record& b) {
  if (a.filteredOut && b.filteredOut) {
    a.pending = b.pending = 0;  // both past: left alone
  } else if (SameContent(a, b)) {
    a.pending = b.pending = 0;
  } else if (TimestampLess(a.timestamp, b.timestamp)) {
    a.pending = 0;  // the Outlook side is newer
  } else {
    b.pending = 0;  // the groupware side wins ties
  }
}

// Both lists are indexed once before any partnerId changes. IndexById keys on the ids, which this
// function never modifies.
template <typename Record>
GoneCounts ReconcileLists(std::vector<Record>& groupware, std::vector<Record>& outlook,
                          bool delete_sync) {
  // A record already settled, or one whose partner is gone while deletion sync is on, takes no
  // part in pairing.
  auto skipped = [&](const Record& r) {
    return r.pending == 0 || (delete_sync && r.partnerGone == 1);
  };
  auto outlook_ids = IndexById(outlook);
  // Unpaired Outlook records by their match key, in list order.
  std::unordered_map<std::string, std::vector<size_t>> unpaired;
  // The candidate index is built once. Records claimed later in the loop still sit in it and are
  // filtered by the partnerId test below.
  for (size_t i = 0; i < outlook.size(); ++i) {
    if (outlook[i].partnerId.empty() && !skipped(outlook[i])) {
      unpaired[MatchKey(outlook[i])].push_back(i);
    }
  }
  for (Record& a : groupware) {
    if (skipped(a)) continue;
    // A paired record whose partner is absent from the Outlook list is left pending as it is, and
    // the writers handle it.
    if (!a.partnerId.empty()) {
      auto it = outlook_ids.find(a.partnerId);
      if (it == outlook_ids.end()) continue;
      Record& b = outlook[it->second];
      // Settles only a mutual pair; a one-sided partnerId leaves both records untouched.
      if (!skipped(b) && b.partnerId == a.id) SettlePair(a, b);
      continue;
    }
    // For example, with two Outlook records under one key, the first groupware match claims the
    // first of them and the next match claims the second.
    auto candidates = unpaired.find(MatchKey(a));
    if (candidates == unpaired.end()) continue;
    for (size_t i : candidates->second) {
      Record& b = outlook[i];
      // Each record is paired once, and only with one that has no partner either.
      if (!b.partnerId.empty() || skipped(b) || !ContentMatches(a, b)) continue;
      a.partnerId = b.id;
      b.partnerId = a.id;
      SettlePair(a, b);
      break;
    }
  }
  // A bool adds 1 or 0 here. Filtered-out records are not counted, because the deletion runs skip
  // them too.
  GoneCounts counts;
  if (delete_sync) {
    for (const Record& r : groupware) counts.groupware += r.partnerGone == 1 && !r.filteredOut;
    for (const Record& r : outlook) counts.outlook += r.partnerGone == 1 && !r.filteredOut;
  }
  return counts;
}

}  // namespace

// Typed entry points, so that callers need not see the templates.
void ApplyIdMap(core::IdMap& id_map, std::vector<CToDo>& groupware, std::vector<CToDo>& outlook) {
  ApplyIdMapTo(id_map, groupware, outlook);
}

void ApplyIdMap(core::IdMap& id_map, std::vector<CAddress>& groupware,
                std::vector<CAddress>& outlook) {
  ApplyIdMapTo(id_map, groupware, outlook);
}

bool ContentMatches(const CToDo& a, const CToDo& b) {
  return a.limitDate == b.limitDate && a.name == b.name &&
         ImportanceOf(a.priority) == ImportanceOf(b.priority);
}

// For example, two records with the same names and an equal non-empty mail match even when their
// telephone numbers differ.
bool ContentMatches(const CAddress& a, const CAddress& b) {
  if (a.lastName != b.lastName || a.firstName != b.firstName) return false;
  // Two people without a name in common are no evidence of one person.
  if (a.lastName.empty() && a.firstName.empty()) return false;
  return (!a.tel.empty() && a.tel == b.tel) || (!a.mail.empty() && a.mail == b.mail);
}

bool SameContent(const CToDo& a, const CToDo& b) {
  if (a.name != b.name || a.limitDate != b.limitDate || a.memo != b.memo ||
      ImportanceOf(a.priority) != ImportanceOf(b.priority) || IsFinished(a) != IsFinished(b)) {
    return false;
  }
  // A reopened ToDo keeps no completion date that counts.
  return !IsFinished(a) || a.endDate == b.endDate;
}

// A reading marked unfit on either side is treated as equal, so a reading the other side cannot
// hold causes no write.
bool SameContent(const CAddress& a, const CAddress& b) {
  auto reading_equal = [](const std::string& x, bool x_unfit, const std::string& y, bool y_unfit) {
    return x_unfit || y_unfit || x == y;
  };
  return reading_equal(a.lastYomi, a.lastYomiUnfit, b.lastYomi, b.lastYomiUnfit) &&
         reading_equal(a.firstYomi, a.firstYomiUnfit, b.firstYomi, b.firstYomiUnfit) &&
         a.post == b.post && a.tel == b.tel && a.mail == b.mail && a.memo == b.memo;
}

// Call this only after ApplyIdMap, because it relies on the partnerId and partnerGone fields that
// ApplyIdMap sets.
GoneCounts Reconcile(std::vector<CToDo>& groupware, std::vector<CToDo>& outlook, bool delete_sync) {
  return ReconcileLists(groupware, outlook, delete_sync);
}

GoneCounts Reconcile(std::vector<CAddress>& groupware, std::vector<CAddress>& outlook,
                     bool delete_sync) {
  return ReconcileLists(groupware, outlook, delete_sync);
}

}  // namespace todo_address
