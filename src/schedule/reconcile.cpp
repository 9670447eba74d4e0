#include "schedule/reconcile.h"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <optional>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace schedule {

namespace {

// The positions of the records with one key, in list order.
class Positions {
 public:
  static constexpr uint32_t kEnd = UINT32_MAX;
  class iterator {
   public:
    iterator(const std::vector<uint32_t>* next, uint32_t at) : next_(next), at_(at) {}
    size_t operator*() const { return at_; }
    iterator& operator++() {
      at_ = (*next_)[at_];
      return *this;
    }
    bool operator!=(const iterator& other) const { return at_ != other.at_; }

   private:
    const std::vector<uint32_t>* next_;
    uint32_t at_;
  };
  Positions(const std::vector<uint32_t>* next, uint32_t first) : next_(next), first_(first) {}
  iterator begin() const { return {next_, first_}; }
  iterator end() const { return {next_, kEnd}; }
  bool empty() const { return first_ == kEnd; }
  size_t front() const { return first_; }

 private:
  const std::vector<uint32_t>* next_;
  uint32_t first_;
};

// Records by a key (their id unless told otherwise): one slot per key in an open-addressed
// table (built without an allocation per key), records with the same key chained in list
// order.
class Index {
 public:
  explicit Index(
      const ScheduleList& list, std::string_view (*key)(const COfficeSchedule&) =
                                    [](const COfficeSchedule& r) { return std::string_view(r.id); })
      : next_(list.size(), Positions::kEnd) {
    size_t capacity = 16;
    while (capacity < list.size() * 2) capacity *= 2;
    slots_.resize(capacity);
    for (size_t i = list.size(); i-- > 0;) {
      const std::string_view k = key(list[i]);
      Slot& slot = slots_[SlotOf(k)];
      if (slot.head != Positions::kEnd) next_[i] = slot.head;
      slot.key = k;
      slot.head = static_cast<uint32_t>(i);
    }
  }
  Positions Find(std::string_view key) const { return {&next_, slots_[SlotOf(key)].head}; }

 private:
  struct Slot {
    std::string_view key;
    uint32_t head = Positions::kEnd;  // kEnd: a free slot
  };
  // The slot of `key`, or the free one where it would go.
  size_t SlotOf(std::string_view key) const {
    const size_t mask = slots_.size() - 1;
    size_t at = std::hash<std::string_view>()(key) & mask;
    while (slots_[at].head != Positions::kEnd && slots_[at].key != key) at = (at + 1) & mask;
    return at;
  }

  std::vector<Slot> slots_;
  std::vector<uint32_t> next_;
};

Index ById(const ScheduleList& list) { return Index(list); }

Positions Find(const Index& index, std::string_view key) { return index.Find(key); }

bool AllOf(const ScheduleList& list, const Positions& at, bool (*test)(const COfficeSchedule&)) {
  if (at.empty()) return false;
  for (size_t i : at) {
    if (!test(list[i])) return false;
  }
  return true;
}

bool IsFilteredOut(const COfficeSchedule& r) { return r.filteredOut; }

bool NotSynchronised(const COfficeSchedule& outlook, const ReconcileOptions& options) {
  return outlook.yearly == 1 && !options.yearly_sync;
}

// A sorted view of ids or partner ids, for "every record whose id begins with ...".
class PrefixIndex {
 public:
  PrefixIndex(const ScheduleList& list, std::string COfficeSchedule::*field) {
    entries_.reserve(list.size());
    for (size_t i = 0; i < list.size(); ++i) {
      if (!(list[i].*field).empty()) entries_.emplace_back(list[i].*field, i);
    }
    std::sort(entries_.begin(), entries_.end());
  }
  template <typename F>
  void ForEach(std::string_view prefix, F&& f) const {
    auto it = std::lower_bound(entries_.begin(), entries_.end(), prefix,
                               [](const auto& e, std::string_view p) { return e.first < p; });
    for (; it != entries_.end() && it->first.starts_with(prefix); ++it) f(it->second);
  }
  bool Any(std::string_view prefix, const ScheduleList& list,
           bool (*test)(const COfficeSchedule&)) const {
    bool found = false;
    ForEach(prefix, [&](size_t i) { found = found || test(list[i]); });
    return found;
  }

 private:
  std::vector<std::pair<std::string_view, size_t>> entries_;
};

// The comparison's view of a record: the end date, or the start date without one; "24:00:00"
// as "00:00:00" of the next day; an empty start time as "00:00:00".
struct Normalised {
  std::string end_date;
  std::string end_time;
  std::string start_time;
};

Normalised Normalise(const COfficeSchedule& r) {
  Normalised n{r.endDate.empty() ? r.setDate : r.endDate, r.endTime,
               r.setTime.empty() ? "00:00:00" : r.setTime};
  if (n.end_time == "24:00:00") {
    n.end_time = "00:00:00";
    if (auto date = ParseDate(n.end_date)) n.end_date = FormatDate(NextDay(*date));
  }
  return n;
}

// The rule's day, where the rule has one: "day" and "weekday" do not use it, and the two
// sides fill it differently.
std::string_view RuleDay(const COfficeSchedule& r) {
  return r.repeatType == "day" || r.repeatType == "weekday" ? std::string_view()
                                                            : std::string_view(r.repeatDay);
}

// Participants without the account's own name, which the groupware adds by itself.
std::vector<std::string_view> Others(std::string_view users, std::string_view own_name) {
  std::vector<std::string_view> names;
  while (true) {
    size_t semicolon = users.find(';');
    std::string_view name = users.substr(0, semicolon);
    if (!name.empty() && name != own_name) names.push_back(name);
    if (semicolon == std::string_view::npos) break;
    users.remove_prefix(semicolon + 1);
  }
  return names;
}

bool UsersEqual(const COfficeSchedule& g, const COfficeSchedule& o, std::string_view own_name) {
  if (g.users == o.users) return true;
  return !own_name.empty() && Others(g.users, own_name) == Others(o.users, own_name);
}

bool FacilitiesMatch(const COfficeSchedule& g, const COfficeSchedule& o) {
  return g.facilities.empty() || o.facilities.empty() || g.facilities == o.facilities;
}

}  // namespace

ReconcileOptions MakeReconcileOptions(const core::RunSettings& settings,
                                      std::vector<std::string> facility_names) {
  ReconcileOptions options;
  options.person = settings.window.person;
  options.factory = settings.factory;
  options.memo = settings.memo;
  options.delete_sync = settings.window.delete_sync;
  options.yearly_sync = settings.yearly_sync;
  options.facility_names = std::move(facility_names);
  return options;
}

std::string_view EntryIdPart(std::string_view outlook_id) {
  return outlook_id.substr(0, outlook_id.find_first_of(".:"));
}

PartnerGoneCounts Reconcile(ScheduleList& groupware, ScheduleList& outlook, core::IdMap& id_map,
                            const ReconcileOptions& options) {
  steps::SuppressFields(groupware, outlook, options);
  steps::HeldPairs held = steps::PreparePairs(groupware, outlook, id_map, options);
  steps::PairByMap(groupware, outlook, id_map);
  steps::RestoreHeld(held, groupware, outlook, id_map);
  steps::PairByContent(groupware, outlook, options);
  steps::OrderOccurrences(groupware);
  PartnerGoneCounts gone = steps::Compare(groupware, outlook, options);
  steps::LeaveAlone(held, groupware, outlook, options);
  return gone;
}

namespace steps {

void SuppressFields(ScheduleList& groupware, ScheduleList& outlook,
                    const ReconcileOptions& options) {
  unsigned off = (options.person ? 0 : kUsersNotCarried) |
                 (options.factory ? 0 : kFacilitiesNotCarried) |
                 (options.memo ? 0 : kMemoNotCarried);
  if (off == 0) return;
  for (ScheduleList* list : {&groupware, &outlook}) {
    for (COfficeSchedule& r : *list) {
      if (off & kUsersNotCarried) r.users.clear();
      if (off & kFacilitiesNotCarried) r.facilities.clear();
      if (off & kMemoNotCarried) r.memo.clear();
      r.notCarried |= off;
    }
  }
}

HeldPairs PreparePairs(const ScheduleList& groupware, const ScheduleList& outlook,
                       core::IdMap& id_map, const ReconcileOptions& options) {
  HeldPairs held;
  Index groupware_ids = ById(groupware);
  Index outlook_ids = ById(outlook);
  std::unordered_set<std::string_view> unmappable;
  for (const COfficeSchedule& o : outlook) {
    if (o.unmappable) unmappable.insert(EntryIdPart(o.id));
  }
  // Built when first needed: the Outlook records of each EntryID, and the Outlook ids that
  // pairs of the map still hold.
  std::optional<Index> series;
  std::optional<std::unordered_set<std::string_view>> claimed;

  std::unordered_set<std::string_view> unreadable(options.unreadable_groupware_ids.begin(),
                                                  options.unreadable_groupware_ids.end());
  for (auto it = id_map.begin(); it != id_map.end();) {
    Positions g = Find(groupware_ids, it->first);
    bool unreadable_entry = !unreadable.empty() && unreadable.contains(it->first);
    if (unreadable_entry || (!unmappable.empty() && unmappable.contains(EntryIdPart(it->second)))) {
      // A series the groupware cannot express, or an entry that could not be read, is left as
      // it is on both sides.
      if (!g.empty() || unreadable_entry) held.pairs.emplace_back(it->first, it->second);
      it = id_map.erase(it);
      continue;
    }
    Positions o = Find(outlook_ids, it->second);
    if (!g.empty() && o.empty() && it->second.find(':') == std::string::npos &&
        groupware[g.front()].type == "regular") {
      // A weekly series that gained or lost a weekday is keyed anew: pair with the record of
      // the groupware record's weekday.
      if (!series)
        series.emplace(outlook, [](const COfficeSchedule& r) { return EntryIdPart(r.id); });
      if (!claimed) {
        claimed.emplace();
        for (const auto& [gid, oid] : id_map) {
          Positions named = Find(outlook_ids, oid);
          if (!named.empty()) claimed->insert(outlook[named.front()].id);
        }
      }
      const COfficeSchedule& record = groupware[g.front()];
      for (size_t i : series->Find(EntryIdPart(it->second))) {
        const COfficeSchedule& candidate = outlook[i];
        if (candidate.type == "regular" && candidate.id.find(':') == std::string::npos &&
            candidate.repeatDay == record.repeatDay && !claimed->contains(candidate.id)) {
          it->second = candidate.id;
          claimed->insert(candidate.id);
          o = Find(outlook_ids, it->second);
          break;
        }
      }
    }
    bool drop = false;
    if (!g.empty() && o.empty()) {
      drop = AllOf(groupware, g, IsFilteredOut);
    } else if (g.empty() && !o.empty()) {
      drop = AllOf(outlook, o, IsFilteredOut);
      bool all_unsynchronised = true;
      for (size_t i : o)
        all_unsynchronised = all_unsynchronised && NotSynchronised(outlook[i], options);
      drop = drop || all_unsynchronised;
    }
    // Dropped as if neither side had been read: nothing is deleted for it.
    it = drop ? id_map.erase(it) : std::next(it);
  }
  return held;
}

void PairByMap(ScheduleList& groupware, ScheduleList& outlook, core::IdMap& id_map) {
  Index groupware_ids = ById(groupware);
  Index outlook_ids = ById(outlook);
  for (auto it = id_map.begin(); it != id_map.end();) {
    Positions g = Find(groupware_ids, it->first);
    Positions o = Find(outlook_ids, it->second);
    if (!g.empty() && !o.empty()) {
      ++it;
      continue;
    }
    for (size_t i : g) {
      groupware[i].partnerGone = 1;
      groupware[i].gonePartnerId = it->second;
    }
    for (size_t i : o) {
      outlook[i].partnerGone = 1;
      outlook[i].gonePartnerId = it->first;
    }
    it = id_map.erase(it);
  }
  for (const auto& [g, o] : id_map) {
    for (size_t i : Find(groupware_ids, g)) groupware[i].partnerId = o;
    for (size_t i : Find(outlook_ids, o)) outlook[i].partnerId = g;
  }
}

void RestoreHeld(const HeldPairs& held, ScheduleList& groupware, ScheduleList& outlook,
                 core::IdMap& id_map) {
  if (held.pairs.empty()) return;
  Index groupware_ids = ById(groupware);
  Index outlook_ids = ById(outlook);
  for (const auto& [g, o] : held.pairs) {
    id_map[g] = o;
    for (size_t i : Find(groupware_ids, g)) groupware[i].partnerId = o;
    for (size_t i : Find(outlook_ids, o)) outlook[i].partnerId = g;
  }
}

namespace {

std::string ContentKey(const COfficeSchedule& r) {
  Normalised n = Normalise(r);
  bool series = r.type == "regular";
  // A banner has no times: the two sides fill them differently, and the comparison leaves
  // them out too.
  bool timed = r.type != "banner";
  std::string key;
  for (std::string_view part :
       {std::string_view(r.type), std::string_view(series ? r.date : r.setDate),
        timed ? std::string_view(n.start_time) : std::string_view(), std::string_view(n.end_date),
        timed ? std::string_view(n.end_time) : std::string_view(), std::string_view(r.detail),
        std::string_view(series ? r.repeatType : ""), series ? RuleDay(r) : std::string_view()}) {
    key.append(part);
    key.push_back('\x1f');
  }
  return key;
}

bool Unpaired(const COfficeSchedule& r) { return r.partnerId.empty() && r.partnerGone == 0; }

}  // namespace

void PairByContent(ScheduleList& groupware, ScheduleList& outlook,
                   const ReconcileOptions& options) {
  std::unordered_map<std::string, std::deque<size_t>> waiting;
  for (size_t i = 0; i < outlook.size(); ++i) {
    const COfficeSchedule& o = outlook[i];
    if (Unpaired(o) && !o.unmappable && !NotSynchronised(o, options) && !o.id.empty()) {
      waiting[ContentKey(o)].push_back(i);
    }
  }
  if (waiting.empty()) return;
  for (COfficeSchedule& g : groupware) {
    if (!Unpaired(g) || g.id.empty()) continue;
    auto it = waiting.find(ContentKey(g));
    if (it == waiting.end() || it->second.empty()) continue;
    COfficeSchedule& o = outlook[it->second.front()];
    it->second.pop_front();
    g.partnerId = o.id;
    o.partnerId = g.id;
  }
}

void OrderOccurrences(ScheduleList& groupware) {
  // Taken out in list order and put back just before their series record: records of one
  // series keep their order; those without a series go to the front, each before the last.
  std::vector<size_t> front;
  std::unordered_map<std::string_view, std::vector<size_t>> before;
  std::vector<size_t> rest;
  // The series the changed occurrences name, and which of them a record stands for.
  std::unordered_set<std::string_view> bases, series_ids;
  for (const COfficeSchedule& r : groupware) {
    size_t colon = r.partnerId.find(':');
    if (colon != std::string::npos) bases.insert(std::string_view(r.partnerId).substr(0, colon));
  }
  if (bases.empty()) return;
  for (const COfficeSchedule& r : groupware) {
    if (bases.contains(r.partnerId)) series_ids.insert(r.partnerId);
  }
  bool moves = false;
  for (size_t i = 0; i < groupware.size(); ++i) {
    const std::string& partner = groupware[i].partnerId;
    size_t colon = partner.find(':');
    if (colon == std::string::npos) {
      rest.push_back(i);
      continue;
    }
    moves = true;
    std::string_view base = std::string_view(partner).substr(0, colon);
    if (series_ids.contains(base)) {
      before[base].push_back(i);
    } else {
      front.push_back(i);
    }
  }
  if (!moves) return;
  std::vector<size_t> order(front.rbegin(), front.rend());
  order.reserve(groupware.size());
  for (size_t i : rest) {
    auto it = before.find(groupware[i].partnerId);
    if (it != before.end()) {
      // Only the first record with that partner id receives them.
      order.insert(order.end(), it->second.begin(), it->second.end());
      before.erase(it);
    }
    order.push_back(i);
  }
  bool unchanged = true;
  for (size_t i = 0; i < order.size() && unchanged; ++i) unchanged = order[i] == i;
  if (unchanged) return;
  ScheduleList sorted;
  sorted.reserve(groupware.size());
  for (size_t i : order) sorted.push_back(std::move(groupware[i]));
  groupware = std::move(sorted);
}

std::vector<std::string> ExceptionSet(std::string_view exception_dates) {
  std::set<std::string> dates;
  while (!exception_dates.empty()) {
    size_t tab = exception_dates.find('\t');
    std::string_view part = exception_dates.substr(0, tab);
    size_t first = part.find_first_not_of(" \t\r\n");
    if (first != std::string_view::npos) {
      size_t last = part.find_last_not_of(" \t\r\n");
      dates.emplace(part.substr(first, last - first + 1));
    }
    if (tab == std::string_view::npos) break;
    exception_dates.remove_prefix(tab + 1);
  }
  return {dates.begin(), dates.end()};
}

bool PairEqual(const COfficeSchedule& g, const COfficeSchedule& o,
               const std::vector<std::string>& groupware_exceptions, std::string_view own_name) {
  Normalised gn = Normalise(g);
  Normalised on = Normalise(o);
  // The visit destination is not compared: no Outlook field carries it.
  bool common = g.type == o.type && g.memo == o.memo && FacilitiesMatch(g, o) &&
                g.detail == o.detail && g.event == o.event;
  if (!common) return false;
  if (g.type == "regular") {
    bool ends = g.endTime.empty() || o.endTime.empty() ||
                (gn.end_date == on.end_date && gn.end_time == on.end_time);
    // The series' end is compared too, so a series ended early reaches the other side.
    return gn.start_time == on.start_time && ends && g.repeatType == o.repeatType &&
           RuleDay(g) == RuleDay(o) && g.limitDate == o.limitDate && UsersEqual(g, o, own_name) &&
           groupware_exceptions == ExceptionSet(o.exceptionDates);
  }
  if (g.type == "normal") {
    return g.setDate == o.setDate && gn.start_time == on.start_time && gn.end_date == on.end_date &&
           gn.end_time == on.end_time && UsersEqual(g, o, own_name);
  }
  bool banner = g.setDate == o.setDate && gn.end_date == on.end_date;
  if (g.type == "banner") return banner;
  return banner && gn.end_time == on.end_time && UsersEqual(g, o, own_name) &&
         gn.start_time == on.start_time;
}

PartnerGoneCounts Compare(ScheduleList& groupware, ScheduleList& outlook,
                          const ReconcileOptions& options) {
  PartnerGoneCounts gone;
  if (options.delete_sync) {
    for (const COfficeSchedule& r : groupware) gone.groupware += r.partnerGone;
    for (const COfficeSchedule& r : outlook) gone.outlook += r.partnerGone;
  }
  Index outlook_ids = ById(outlook);
  // Groupware records by their partner id, whole and cut at the first ".".
  // Exception dates gathered per Outlook series (the partner id cut at the first "."); records
  // without any add nothing.
  std::unordered_map<std::string_view, std::vector<std::string>> series_exceptions;
  for (const COfficeSchedule& r : groupware) {
    if (r.partnerGone != 0 || r.exceptionDates.empty()) continue;
    std::string_view cut = std::string_view(r.partnerId).substr(0, r.partnerId.find('.'));
    std::vector<std::string>& dates = series_exceptions[cut];
    std::vector<std::string> own = ExceptionSet(r.exceptionDates);
    std::vector<std::string> merged;
    std::set_union(dates.begin(), dates.end(), own.begin(), own.end(), std::back_inserter(merged));
    dates = std::move(merged);
  }
  // Groupware records by partner id, built when a changed occurrence first touches its series.
  std::optional<Index> by_partner;
  // Outlook ids of records whose partner is gone, for the sibling check.
  ScheduleList::size_type gone_outlook = 0;
  for (const COfficeSchedule& r : outlook) gone_outlook += r.partnerGone != 0;
  PrefixIndex gone_ids(ScheduleList{}, &COfficeSchedule::id);
  if (options.delete_sync && gone_outlook > 0)
    gone_ids = PrefixIndex(outlook, &COfficeSchedule::id);
  std::unordered_map<std::string_view, bool> sibling_gone;
  auto SiblingGone = [&](const COfficeSchedule& o) {
    if (!options.delete_sync || gone_outlook == 0) return false;
    size_t dot = o.id.find('.');
    if (dot == std::string::npos) return false;
    std::string_view entry = std::string_view(o.id).substr(0, dot);
    auto [it, fresh] = sibling_gone.try_emplace(entry, false);
    if (fresh) {
      it->second =
          gone_ids.Any(entry, outlook, [](const COfficeSchedule& r) { return r.partnerGone != 0; });
    }
    return it->second;
  };
  static const std::vector<std::string> kNoDates;

  for (COfficeSchedule& g : groupware) {
    if (g.pending != 1 || (options.delete_sync && g.partnerGone != 0) || g.partnerId.empty()) {
      continue;
    }
    for (size_t oi : Find(outlook_ids, g.partnerId)) {
      COfficeSchedule& o = outlook[oi];
      if (o.pending != 1 || (options.delete_sync && o.partnerGone != 0)) continue;
      bool siblings_gone = SiblingGone(o);
      if (NotSynchronised(o, options)) {
        g.pending = g.partnerGone = g.seriesTouched = 0;
        o.pending = o.partnerGone = o.seriesTouched = 0;
        continue;
      }
      std::string_view cut = std::string_view(g.partnerId).substr(0, g.partnerId.find('.'));
      auto dates = series_exceptions.find(cut);
      if (PairEqual(g, o, dates == series_exceptions.end() ? kNoDates : dates->second,
                    options.own_name)) {
        o.pending = 0;
        // A series that lost a weekday elsewhere is written again, to rebuild it in Outlook.
        if (!(g.type == "regular" && siblings_gone)) g.pending = 0;
      } else if (TimestampLess(g.timestamp, o.timestamp)) {
        g.pending = 0;
      } else {
        o.pending = 0;
        size_t colon = g.partnerId.find(':');
        if (g.type == "normal" && colon != std::string::npos) {
          if (!by_partner) {
            by_partner.emplace(
                groupware, [](const COfficeSchedule& r) { return std::string_view(r.partnerId); });
          }
          for (size_t i : by_partner->Find(std::string_view(g.partnerId).substr(0, colon))) {
            groupware[i].seriesTouched = 1;
          }
        }
      }
      // An equal pair whose facility is known on one side only: the newer side's is written.
      if (g.pending == 0 && o.pending == 0 && g.facilities != o.facilities) {
        if (TimestampLess(g.timestamp, o.timestamp)) {
          if (std::find(options.facility_names.begin(), options.facility_names.end(),
                        o.facilities) != options.facility_names.end()) {
            o.pending = 1;
          }
        } else {
          g.pending = 1;
        }
      }
    }
  }

  // A write of one part of an Outlook series writes every groupware record of it: first the
  // changed occurrences (":"), then the weekdays (".").
  PrefixIndex partners(groupware, &COfficeSchedule::partnerId);
  for (char separator : {':', '.'}) {
    std::unordered_set<std::string> done;
    auto Pull = [&](const std::string& prefix) {
      if (!done.insert(prefix).second) return;
      partners.ForEach(prefix, [&](size_t i) { groupware[i].pending = 1; });
    };
    for (const COfficeSchedule& g : groupware) {
      if (g.pending != 1 || g.partnerId.empty()) continue;
      size_t at = g.partnerId.find(separator);
      Pull(at == std::string::npos ? g.partnerId + separator : g.partnerId.substr(0, at));
    }
    for (const COfficeSchedule& o : outlook) {
      if (o.partnerGone == 1 && o.id.find(separator) == std::string::npos) Pull(o.id + separator);
    }
  }
  return gone;
}

void LeaveAlone(const HeldPairs& held, ScheduleList& groupware, ScheduleList& outlook,
                const ReconcileOptions& options) {
  auto special = [&](const COfficeSchedule& r) {
    return r.filteredOut || r.unmappable || NotSynchronised(r, options);
  };
  if (held.pairs.empty() && std::none_of(groupware.begin(), groupware.end(), special) &&
      std::none_of(outlook.begin(), outlook.end(), special)) {
    return;
  }
  Index outlook_ids = ById(outlook);
  std::unordered_set<std::string_view> held_groupware;
  for (const auto& [g, o] : held.pairs) {
    held_groupware.insert(g);
    for (size_t i : Find(outlook_ids, o)) outlook[i].pending = 0;
  }
  for (COfficeSchedule& g : groupware) {
    if (held_groupware.contains(g.id)) {
      g.pending = 0;
      continue;
    }
    if (!g.filteredOut) continue;
    if (g.partnerId.empty()) {
      g.pending = 0;  // never created on the other side
      continue;
    }
    Positions partners = Find(outlook_ids, g.partnerId);
    if (AllOf(outlook, partners, IsFilteredOut)) {
      g.pending = 0;
      for (size_t i : partners) outlook[i].pending = 0;
    }
  }
  Index groupware_ids = ById(groupware);
  for (COfficeSchedule& o : outlook) {
    if (o.unmappable || NotSynchronised(o, options) || (o.filteredOut && o.partnerId.empty())) {
      o.pending = 0;
    }
    if (NotSynchronised(o, options) && !o.partnerId.empty()) {
      // Not even a write pulled in by another part of the same series reaches it.
      for (size_t i : Find(groupware_ids, o.partnerId)) groupware[i].pending = 0;
    }
  }
}

}  // namespace steps

}  // namespace schedule
