/*
 * Converts PIM items (appointments, tasks, contacts, distribution lists and notes) between outlook
 * item objects and JSON, and writes parsed changes onto items. ItemFromJson reads an import object
 * through JsonReader into a kind and an ItemChange, checking types, ranges and unknown keys, so a
 * bad file throws UsageError before any item is touched. ApplyChange writes that change to an
 * item: appointment times and recurrence first, then the common fields, then task or contact
 * fields. ApplyOccurrences then edits or deletes single occurrences, and it throws unless the
 * appointment already is a series. ItemToJson goes the other way and uses the same name tables for
 * recurrence types and weekday bits.
 */
#include "cli/pim_item.h"

#include <array>
#include <cstdint>
#include <memory>
#include <set>

#include "platform/text.h"

namespace cli {
namespace {

using outlook::DateTime;

// The index is the bit position in a day-of-week mask: sun is bit 0 (value 1) and sat is bit 6
// (value 64). DayMaskFromNames and DayMaskNames both rely on this order.
constexpr std::array<std::string_view, 7> kDayNames = {"sun", "mon", "tue", "wed",
                                                       "thu", "fri", "sat"};

// Pairs an outlook recurrence type constant with the text used on the command line and in JSON.
struct RecurrenceName {
  int type;
  std::string_view name;
};
// One table serves both directions, RecurrenceTypeFromName and RecurrenceTypeName, so adding a
// name here makes it readable and printable.
constexpr std::array<RecurrenceName, 6> kRecurrenceNames = {{
    {outlook::kRecursDaily, "daily"},
    {outlook::kRecursWeekly, "weekly"},
    {outlook::kRecursMonthly, "monthly"},
    {outlook::kRecursMonthNth, "monthnth"},
    {outlook::kRecursYearly, "yearly"},
    {outlook::kRecursYearNth, "yearnth"},
}};

// The typed interface of an item whose Class promised it; COM would fail the same way.
template <class T>
T& As(outlook::Item& item) {
  // A failed cast becomes a ComError with kNoSuchInterface instead of a null result, so callers
  // never receive a null reference.
  T* typed = dynamic_cast<T*>(&item);
  if (!typed) {
    throw outlook::ComError(outlook::error::kNoSuchInterface,
                            "the item does not have the interface its class promises");
  }
  return *typed;
}

// Both "no date" sentinels become JSON null. JsonReader::Date turns null back into kNoDate or into
// the sentinel the caller passes, such as kNoEndDate.
Json DateJson(const DateTime& value) {
  if (value == outlook::kNoDate || value == outlook::kNoEndDate) return nullptr;
  return value.ToString();
}

// Drops the first 11 characters, the "YYYY-MM-DD " part of the form DateTime::Parse accepts, and
// keeps "HH:MM:SS".
std::string TimeOfDay(const DateTime& value) { return value.ToString().substr(11); }

// Local midnight of the clock's current day. It is used as the completion date when a task is
// newly marked complete.
DateTime Today(const platform::Clock& clock) {
  platform::CivilTime now = clock.LocalNow();
  return DateTime{now.year, now.month, now.day, 0, 0, 0};
}

// Each field is written only when the change holds it; an empty optional leaves the item's value
// as it is.
void ApplyCommon(outlook::Item& item, const ItemChange& c) {
  if (c.subject) item.SetSubject(*c.subject);
  if (c.body) item.SetBody(*c.body);
  if (c.categories) item.SetCategories(*c.categories);
  if (c.importance) item.SetImportance(*c.importance);
  if (c.sensitivity) item.SetSensitivity(*c.sensitivity);
}

// Works out the final all-day flag, start and end from the change and the item's current values,
// then sets all three. Example: an existing 10:00–11:00 appointment given only start 14:00 gets
// end 15:00 from the length rule below.
void ApplyTimes(outlook::AppointmentItem& a, bool is_new, const ItemChange& c) {
  // A change with no time fields leaves the times untouched, even for a new item, which then keeps
  // whatever the store gave it.
  if (!c.start && !c.end && !c.all_day) return;
  if (is_new && !c.start) throw UsageError("an appointment needs a start");
  // A new appointment defaults to a timed one; an existing one keeps its current flag unless the
  // change gives one.
  bool all_day = c.all_day.value_or(is_new ? false : a.AllDayEvent());
  DateTime start = c.start ? *c.start : a.Start();
  DateTime end;
  if (c.end) {
    end = *c.end;
  } else if (!is_new && c.start) {
    // Moving an appointment keeps its length (as SetStart does); worked out here so the
    // all-day rule and the check below see the real end.
    end = start.AddSeconds(a.End().Serial() - a.Start().Serial());
  } else if (!is_new) {
    // Only the start changed nothing here, so the stored end is kept as it is.
    end = a.End();
  } else if (all_day) {
    // A new all-day appointment without an end lasts exactly one day, from the start's midnight to
    // the next.
    end = start.Date().AddDays(1);
  } else {
    // A new timed appointment cannot have its end guessed.
    throw UsageError("an appointment needs an end");
  }
  // Example: all-day with start 09:30 and end 17:00 on the same day. Both truncate to the same
  // midnight, so the end becomes the following midnight.
  if (all_day) {
    // All-day appointments run from midnight to midnight; an end on the start's day means
    // that one day.
    start = start.Date();
    end = end.Date();
    if (end <= start) end = start.AddDays(1);
  }
  // For all-day appointments this cannot fire after the fix above. A timed end equal to the start
  // passes as a zero-length appointment.
  if (end < start) throw UsageError("the end " + end.ToString() + " lies before the start");
  // The flag is set before the times. The end is set last because SetStart shifts the end to keep
  // the length, so the computed end must be written afterwards to stick.
  a.SetAllDayEvent(all_day);
  a.SetStart(start);
  a.SetEnd(end);
}

void ApplyRecurrence(outlook::AppointmentItem& a, const ItemChange& c) {
  // Clearing comes before any new pattern, so a change holding both removes the old series and
  // then builds a fresh one from the given type.
  if (c.clear_recurrence && a.IsRecurring()) a.ClearRecurrencePattern();
  if (!c.recurrence) return;
  const RecurrenceChange& r = *c.recurrence;
  bool was_recurring = a.IsRecurring();
  std::shared_ptr<outlook::RecurrencePattern> p = a.GetRecurrencePattern();
  // Setting the type resets the pattern to that type's defaults for the series' first day (as
  // Outlook does), so it is set only when it changes.
  if (r.type && (!was_recurring || p->RecurrenceType() != *r.type)) p->SetRecurrenceType(*r.type);
  // For yearly types the given interval is multiplied by 12 when it counts years: 2 given in years
  // is stored as 24.
  if (r.interval) {
    int type = p->RecurrenceType();
    bool yearly = type == outlook::kRecursYearly || type == outlook::kRecursYearNth;
    p->SetInterval(r.interval_in_years && yearly ? *r.interval * 12 : *r.interval);
  }
  // These fields are set after the type so that the type's reset to defaults does not overwrite
  // them.
  if (r.day_of_week_mask) p->SetDayOfWeekMask(*r.day_of_week_mask);
  if (r.day_of_month) p->SetDayOfMonth(*r.day_of_month);
  if (r.month_of_year) p->SetMonthOfYear(*r.month_of_year);
  if (r.instance) p->SetInstance(*r.instance);
  if (r.pattern_start) p->SetPatternStartDate(*r.pattern_start);
  if (r.pattern_end) p->SetPatternEndDate(*r.pattern_end);
}

// Times are applied before recurrence, so the pattern is built or changed against the
// appointment's final start.
void ApplyAppointment(outlook::AppointmentItem& a, bool is_new, const ItemChange& c) {
  // Checked first: GetRecurrencePattern would turn the appointment into a weekly series.
  if (c.recurrence && !c.recurrence->type && !a.IsRecurring()) {
    throw UsageError("the appointment is no series; give the recurrence type (--recur)");
  }
  ApplyTimes(a, is_new, c);
  if (c.location) a.SetLocation(*c.location);
  if (c.attendees) a.SetRequiredAttendees(*c.attendees);
  if (c.reminder_set) a.SetReminderSet(*c.reminder_set);
  if (c.reminder_minutes) a.SetReminderMinutesBeforeStart(*c.reminder_minutes);
  if (c.reminder_play_sound) a.SetReminderPlaySound(*c.reminder_play_sound);
  if (c.reminder_sound_file) a.SetReminderSoundFile(*c.reminder_sound_file);
  ApplyRecurrence(a, c);
}

// was_complete is read before SetComplete, so today's date is filled in only when a task goes from
// open to complete. A date given in the change always wins, and marking a task incomplete clears
// the date.
void ApplyTask(outlook::TaskItem& t, const ItemChange& c, const platform::Clock& clock) {
  if (c.due_date) t.SetDueDate(*c.due_date);
  bool was_complete = t.Complete();
  if (c.complete) t.SetComplete(*c.complete);
  if (c.date_completed) {
    t.SetDateCompleted(*c.date_completed);
  } else if (c.complete == true && !was_complete) {
    t.SetDateCompleted(Today(clock));
  } else if (c.complete == false) {
    t.SetDateCompleted(outlook::kNoDate);
  }
  if (c.reminder_set) t.SetReminderSet(*c.reminder_set);
}

// Subject is not set here; ItemFromJson never reads it for contacts.
void ApplyContact(outlook::ContactItem& k, const ItemChange& c) {
  if (c.last_name) k.SetLastName(*c.last_name);
  if (c.first_name) k.SetFirstName(*c.first_name);
  if (c.yomi_last_name) k.SetYomiLastName(*c.yomi_last_name);
  if (c.yomi_first_name) k.SetYomiFirstName(*c.yomi_first_name);
  if (c.job_title) k.SetJobTitle(*c.job_title);
  if (c.email) k.SetEmail1Address(*c.email);
  if (c.business_phone) k.SetBusinessTelephoneNumber(*c.business_phone);
  if (c.home_phone) k.SetHomeTelephoneNumber(*c.home_phone);
}

// Read-only diagnostic properties, output only when tracing. ItemFromJson accepts the
// TraceProperties key on import and ignores it.
Json TraceJson(outlook::AppointmentItem& a) {
  outlook::AppointmentTraceProperties t = a.TraceProperties();
  return Json{
      {"BillingInformation", t.billingInformation},
      {"Companies", t.companies},
      {"ConversationIndex", t.conversationIndex},
      {"ConversationTopic", t.conversationTopic},
      {"Mileage", t.mileage},
      {"OutlookVersion", t.outlookVersion},
      {"NetMeetingOrganizerAlias", t.netMeetingOrganizerAlias},
      {"NetMeetingServer", t.netMeetingServer},
      {"OptionalAttendees", t.optionalAttendees},
      {"Organizer", t.organizer},
      {"ReminderSoundFile", t.reminderSoundFile},
      {"Resources", t.resources},
      {"NetShowURL", t.netShowURL},
      {"ConferenceServerPassword", t.conferenceServerPassword},
      {"NoAging", t.noAging},
      {"OutlookInternalVersion", t.outlookInternalVersion},
      {"Saved", t.saved},
      {"Size", t.size},
      {"UnRead", t.unRead},
      {"IsOnlineMeeting", t.isOnlineMeeting},
      {"MeetingStatus", t.meetingStatus},
      {"NetMeetingAutoStart", t.netMeetingAutoStart},
      {"NetMeetingType", t.netMeetingType},
      {"RecurrenceState", t.recurrenceState},
      {"ReminderOverrideDefault", t.reminderOverrideDefault},
      {"ResponseRequested", t.responseRequested},
      {"ResponseStatus", t.responseStatus},
      {"ConferenceServerAllowExternal", t.conferenceServerAllowExternal},
  };
}

// Appends appointment fields to `j`. The pattern and exceptions are added only for a series.
void AddAppointmentJson(outlook::AppointmentItem& a, bool with_trace, Json& j) {
  j["Start"] = a.Start().ToString();
  j["End"] = a.End().ToString();
  j["AllDayEvent"] = a.AllDayEvent();
  j["Location"] = a.Location();
  j["RequiredAttendees"] = a.RequiredAttendees();
  j["ReminderSet"] = a.ReminderSet();
  j["ReminderMinutesBeforeStart"] = a.ReminderMinutesBeforeStart();
  j["ReminderPlaySound"] = a.ReminderPlaySound();
  j["ReminderSoundFile"] = a.ReminderSoundFile();
  if (with_trace) {
    j["NetMeetingDocPathName"] = a.NetMeetingDocPathName();
    j["TraceProperties"] = TraceJson(a);
  }
  j["IsRecurring"] = a.IsRecurring();
  // Stopping here matters: calling GetRecurrencePattern on a single appointment would turn it into
  // a series.
  if (!a.IsRecurring()) return;
  std::shared_ptr<outlook::RecurrencePattern> p = a.GetRecurrencePattern();
  j["RecurrencePattern"] = Json{
      {"RecurrenceType", RecurrenceTypeName(p->RecurrenceType())},
      {"Interval", p->Interval()},
      {"DayOfWeekMask", DayMaskNames(p->DayOfWeekMask())},
      {"DayOfMonth", p->DayOfMonth()},
      {"MonthOfYear", p->MonthOfYear()},
      {"Instance", p->Instance()},
      {"Duration", p->Duration()},
      {"PatternStartDate", DateJson(p->PatternStartDate())},
      {"PatternEndDate", DateJson(p->PatternEndDate())},
      {"StartTime", TimeOfDay(p->StartTime())},
      {"EndTime", TimeOfDay(p->EndTime())},
  };
  Json exceptions = Json::array();
  std::shared_ptr<outlook::Exceptions> list = p->Exceptions();
  // The exceptions collection is indexed from 1 to Count inclusive.
  for (int i = 1, n = list->Count(); i <= n; ++i) {
    std::shared_ptr<outlook::Exception> e = list->Item(i);
    Json ej{{"OriginalDate", e->OriginalDate().ToString()}, {"Deleted", e->Deleted()}};
    // Only non-deleted exceptions are read for their occurrence's start, end and subject; a
    // deleted one keeps just OriginalDate and Deleted.
    if (!e->Deleted()) {
      std::shared_ptr<outlook::AppointmentItem> o = e->AppointmentItem();
      ej["Start"] = o->Start().ToString();
      ej["End"] = o->End().ToString();
      ej["Subject"] = o->Subject();
    }
    exceptions.push_back(std::move(ej));
  }
  j["Exceptions"] = std::move(exceptions);
}

// Reading an import item: each getter takes the value of one key and says what was wrong.
class JsonReader {
 public:
  // Holds a reference, so the Json object must outlive the reader.
  explicit JsonReader(const Json& object) : object_(object) {}

  // A missing key gives nullopt; a present key of the wrong JSON type throws a UsageError that
  // names the key.
  std::optional<std::string> Text(const char* key) {
    const Json* v = Take(key);
    if (!v) return std::nullopt;
    if (!v->is_string()) throw UsageError(std::string(key) + " must be a text");
    return v->get<std::string>();
  }
  std::optional<bool> Bool(const char* key) {
    const Json* v = Take(key);
    if (!v) return std::nullopt;
    if (!v->is_boolean()) throw UsageError(std::string(key) + " must be true or false");
    return v->get<bool>();
  }
  // The value is compared as long long before narrowing to int, so an out-of-range number is
  // reported instead of wrapping. Example: Importance 5 with range 0 to 2 throws.
  std::optional<int> Int(const char* key, int low, int high) {
    const Json* v = Take(key);
    if (!v) return std::nullopt;
    if (!v->is_number_integer() || v->get<long long>() < low || v->get<long long>() > high) {
      throw UsageError(std::string(key) + " must be a number from " + std::to_string(low) + " to " +
                       std::to_string(high));
    }
    return v->get<int>();
  }
  // null stands for `none` (no due date, no pattern end).
  std::optional<DateTime> Date(const char* key, const DateTime& none = outlook::kNoDate) {
    // A missing key gives nullopt, JSON null gives `none`, and a string must parse as a DateTime;
    // anything else throws.
    const Json* v = Take(key);
    if (!v) return std::nullopt;
    if (v->is_null()) return none;
    std::optional<DateTime> d =
        v->is_string() ? DateTime::Parse(v->get<std::string>()) : std::nullopt;
    if (!d) throw UsageError(std::string(key) + " must be a date \"YYYY-MM-DD HH:MM:SS\"");
    return d;
  }
  // Every getter goes through here, and the key is recorded even when it is absent. The returned
  // pointer points into the reader's object.
  const Json* Take(const char* key) {
    taken_.insert(key);
    auto it = object_.find(key);
    return it == object_.end() ? nullptr : &*it;
  }
  // Fails on a key nobody took that is not one of the read-only ones.
  void CheckAllTaken(std::initializer_list<std::string_view> read_only) const {
    // Every key in the object is checked. Keys already taken and the listed read-only keys pass;
    // the first other key throws.
    for (auto it = object_.begin(); it != object_.end(); ++it) {
      if (taken_.count(it.key())) continue;
      bool skip = false;
      for (std::string_view r : read_only) skip = skip || r == it.key();
      if (!skip) throw UsageError("unknown property " + it.key());
    }
  }

 private:
  const Json& object_;
  // std::less<> allows lookups with it.key() without building a separate key.
  std::set<std::string, std::less<>> taken_;
};

// RecurrenceType is required and must be one of the table's names; every other pattern field is
// optional.
RecurrenceChange RecurrenceFromJson(const Json& j) {
  if (!j.is_object()) throw UsageError("RecurrencePattern must be an object");
  JsonReader r(j);
  RecurrenceChange rc;
  std::optional<std::string> type = r.Text("RecurrenceType");
  if (!type || !RecurrenceTypeFromName(*type)) {
    throw UsageError("RecurrenceType must be daily, weekly, monthly, monthnth, yearly or yearnth");
  }
  rc.type = RecurrenceTypeFromName(*type);
  rc.interval = r.Int("Interval", 1, 999);
  // The array is joined with commas and parsed like the command-line form. Example: ["mon","wed"]
  // becomes "mon,wed", giving 2|8 = 10. A non-array or an empty array yields an empty text, which
  // is rejected.
  if (const Json* days = r.Take("DayOfWeekMask")) {
    std::string names;
    if (days->is_array()) {
      for (const Json& d : *days) {
        if (!d.is_string()) throw UsageError("DayOfWeekMask must list day names");
        names += (names.empty() ? "" : ",") + d.get<std::string>();
      }
    }
    rc.day_of_week_mask = DayMaskFromNames(names);
    if (!rc.day_of_week_mask) throw UsageError("DayOfWeekMask must list day names (sun..sat)");
  }
  rc.day_of_month = r.Int("DayOfMonth", 0, 31);
  rc.month_of_year = r.Int("MonthOfYear", 0, 12);
  rc.instance = r.Int("Instance", 0, 5);
  // Zero is what a pattern shows for a field its type does not use; leave the default then.
  for (std::optional<int>* field : {&rc.day_of_month, &rc.month_of_year, &rc.instance}) {
    if (*field == 0) field->reset();
  }
  // An absent PatternStartDate is allowed, but JSON null reads as kNoDate and is rejected.
  rc.pattern_start = r.Date("PatternStartDate");
  if (rc.pattern_start == outlook::kNoDate) throw UsageError("PatternStartDate must be a date");
  // Here null means "no end" and maps to kNoEndDate.
  rc.pattern_end = r.Date("PatternEndDate", outlook::kNoEndDate);
  // ItemToJson writes Duration, StartTime and EndTime, but they are derived values, so they are
  // accepted on import and ignored.
  r.CheckAllTaken({"Duration", "StartTime", "EndTime"});
  return rc;
}

// OriginalDate picks the occurrence to change; it must be present and not null. Deleted defaults
// to false.
OccurrenceChange OccurrenceFromJson(const Json& j) {
  if (!j.is_object()) throw UsageError("each of the Exceptions must be an object");
  JsonReader r(j);
  OccurrenceChange o;
  std::optional<DateTime> original = r.Date("OriginalDate");
  if (!original || *original == outlook::kNoDate)
    throw UsageError("an exception needs its OriginalDate");
  o.original = *original;
  o.deleted = r.Bool("Deleted").value_or(false);
  o.start = r.Date("Start");
  o.end = r.Date("End");
  o.subject = r.Text("Subject");
  // No read-only keys are allowed here, so every key must be one of the five read above.
  r.CheckAllTaken({});
  return o;
}

}  // namespace

// Values outside the enum fall through the switch to "item".
std::string_view KindName(ItemKind kind) {
  switch (kind) {
    case ItemKind::kAppointment:
      return "appointment";
    case ItemKind::kTask:
      return "task";
    case ItemKind::kContact:
      return "contact";
    case ItemKind::kDistList:
      return "distlist";
    case ItemKind::kNote:
      return "note";
  }
  return "item";
}

// The inverse of KindName, matched by exact, case-sensitive comparison.
std::optional<ItemKind> KindFromName(std::string_view name) {
  for (ItemKind k : {ItemKind::kAppointment, ItemKind::kTask, ItemKind::kContact,
                     ItemKind::kDistList, ItemKind::kNote}) {
    if (KindName(k) == name) return k;
  }
  return std::nullopt;
}

// Any other object class gives nullopt; ItemToJson then prints "class N" using the numeric value.
std::optional<ItemKind> KindOf(outlook::Item& item) {
  switch (item.Class()) {
    case outlook::ObjectClass::kAppointment:
      return ItemKind::kAppointment;
    case outlook::ObjectClass::kTask:
      return ItemKind::kTask;
    case outlook::ObjectClass::kContact:
      return ItemKind::kContact;
    case outlook::ObjectClass::kDistributionList:
      return ItemKind::kDistList;
    case outlook::ObjectClass::kNote:
      return ItemKind::kNote;
  }
  return std::nullopt;
}

// Notes share the tasks folder and distribution lists share the contacts folder. Values outside
// the enum fall back to the calendar.
int FolderOf(ItemKind kind) {
  switch (kind) {
    case ItemKind::kAppointment:
      return outlook::kFolderCalendar;
    case ItemKind::kTask:
    case ItemKind::kNote:
      return outlook::kFolderTasks;
    case ItemKind::kContact:
    case ItemKind::kDistList:
      return outlook::kFolderContacts;
  }
  return outlook::kFolderCalendar;
}

int ItemTypeOf(ItemKind kind) {
  switch (kind) {
    case ItemKind::kAppointment:
      return outlook::kAppointmentItem;
    case ItemKind::kTask:
      return outlook::kTaskItem;
    case ItemKind::kContact:
      return outlook::kContactItem;
    case ItemKind::kDistList:
      return outlook::kDistributionListItem;
    case ItemKind::kNote:
      return outlook::kNoteItem;
  }
  return outlook::kAppointmentItem;
}

std::optional<int> RecurrenceTypeFromName(std::string_view name) {
  for (const RecurrenceName& r : kRecurrenceNames) {
    if (r.name == name) return r.type;
  }
  return std::nullopt;
}

// A type missing from the table is printed as its number, so output never fails on an unknown
// type.
std::string RecurrenceTypeName(int type) {
  for (const RecurrenceName& r : kRecurrenceNames) {
    if (r.type == type) return std::string(r.name);
  }
  return std::to_string(type);
}

// Parses comma-separated day names without regard to case; spaces are not trimmed. Example:
// "Mon,fri" gives 2|32 = 34. A repeated name just sets the same bit again.
std::optional<int> DayMaskFromNames(std::string_view names) {
  int mask = 0;
  while (!names.empty()) {
    size_t comma = names.find(',');
    std::string_view name = names.substr(0, comma);
    int bit = -1;
    for (int d = 0; d < 7; ++d) {
      if (platform::EqualsIgnoreAsciiCase(kDayNames[d], name)) bit = d;
    }
    // An unknown or empty name fails the whole list, for example "mon,,fri".
    if (bit < 0) return std::nullopt;
    mask |= 1 << bit;
    names = comma == std::string_view::npos ? std::string_view() : names.substr(comma + 1);
    // A trailing comma, as in "mon,", is rejected rather than ignored.
    if (comma != std::string_view::npos && names.empty()) return std::nullopt;
  }
  // An empty input leaves the mask at 0 and is rejected.
  if (mask == 0) return std::nullopt;
  return mask;
}

// Only bits 0 to 6 are read; higher bits are ignored.
std::vector<std::string> DayMaskNames(int mask) {
  std::vector<std::string> names;
  for (int d = 0; d < 7; ++d) {
    if ((mask >> d) & 1) names.emplace_back(kDayNames[d]);
  }
  return names;
}

void ApplyChange(outlook::Item& item, ItemKind kind, bool is_new, const ItemChange& change,
                 const platform::Clock& clock) {
  // The appointment is handled first, so its usage errors (missing start or end, or a recurrence
  // without a type) are thrown before any common field is written. Distribution lists and notes
  // get only the common fields.
  if (kind == ItemKind::kAppointment)
    ApplyAppointment(As<outlook::AppointmentItem>(item), is_new, change);
  ApplyCommon(item, change);
  if (kind == ItemKind::kTask) ApplyTask(As<outlook::TaskItem>(item), change, clock);
  if (kind == ItemKind::kContact) ApplyContact(As<outlook::ContactItem>(item), change);
}

void ApplyOccurrences(outlook::AppointmentItem& series,
                      const std::vector<OccurrenceChange>& occurrences) {
  if (occurrences.empty()) return;
  // GetRecurrencePattern below would otherwise turn a single appointment into a series.
  if (!series.IsRecurring())
    throw UsageError("Exceptions are given for an appointment that is no series");
  std::shared_ptr<outlook::RecurrencePattern> pattern = series.GetRecurrencePattern();
  for (const OccurrenceChange& o : occurrences) {
    // Each occurrence is found by its original date, the one it had before any move.
    std::shared_ptr<outlook::AppointmentItem> occurrence = pattern->GetOccurrence(o.original);
    if (o.deleted) {
      // A deleted occurrence is not saved; a changed one is saved on its own below.
      occurrence->Delete();
      continue;
    }
    if (o.start) occurrence->SetStart(*o.start);
    if (o.end) occurrence->SetEnd(*o.end);
    if (o.subject) occurrence->SetSubject(*o.subject);
    occurrence->Save();
  }
}

// with_trace matters only for appointments. Kinds without their own fields, and unknown classes,
// get only the common fields.
Json ItemToJson(outlook::Item& item, bool with_trace) {
  Json j;
  std::optional<ItemKind> kind = KindOf(item);
  j["EntryID"] = item.EntryID();
  j["Class"] = kind ? std::string(KindName(*kind))
                    : "class " + std::to_string(static_cast<int>(item.Class()));
  j["MessageClass"] = item.MessageClass();
  j["LastModificationTime"] = item.LastModificationTime().ToString();
  j["Subject"] = item.Subject();
  j["Body"] = item.Body();
  j["Categories"] = item.Categories();
  j["Importance"] = item.Importance();
  j["Sensitivity"] = item.Sensitivity();
  if (kind == ItemKind::kAppointment) {
    AddAppointmentJson(As<outlook::AppointmentItem>(item), with_trace, j);
  } else if (kind == ItemKind::kTask) {
    auto& t = As<outlook::TaskItem>(item);
    j["DueDate"] = DateJson(t.DueDate());
    j["Complete"] = t.Complete();
    j["DateCompleted"] = DateJson(t.DateCompleted());
    j["ReminderSet"] = t.ReminderSet();
  } else if (kind == ItemKind::kContact) {
    auto& c = As<outlook::ContactItem>(item);
    j["LastName"] = c.LastName();
    j["FirstName"] = c.FirstName();
    j["YomiLastName"] = c.YomiLastName();
    j["YomiFirstName"] = c.YomiFirstName();
    j["JobTitle"] = c.JobTitle();
    j["Email1Address"] = c.Email1Address();
    j["BusinessTelephoneNumber"] = c.BusinessTelephoneNumber();
    j["HomeTelephoneNumber"] = c.HomeTelephoneNumber();
  }
  return j;
}

// Returns the kind and change without touching the store, so a bad object throws before anything
// is created.
std::pair<ItemKind, ItemChange> ItemFromJson(const Json& item) {
  if (!item.is_object()) throw UsageError("an item must be an object");
  JsonReader r(item);
  std::optional<std::string> class_name = r.Text("Class");
  std::optional<ItemKind> kind = class_name ? KindFromName(*class_name) : std::nullopt;
  if (!kind) throw UsageError("Class must be appointment, task, contact, distlist or note");
  ItemChange c;
  c.body = r.Text("Body");
  c.categories = r.Text("Categories");
  c.importance = r.Int("Importance", 0, 2);
  c.sensitivity = r.Int("Sensitivity", 0, 3);
  // A contact's Subject is made from its name; it is shown, not set.
  if (kind != ItemKind::kContact) c.subject = r.Text("Subject");
  switch (*kind) {
    case ItemKind::kAppointment: {
      c.start = r.Date("Start");
      c.end = r.Date("End");
      // A null Start reads as kNoDate and is rejected like a missing one.
      if (!c.start || *c.start == outlook::kNoDate)
        throw UsageError("an appointment needs its Start");
      // End may be absent, but not null.
      if (c.end == outlook::kNoDate) throw UsageError("End must be a date");
      c.all_day = r.Bool("AllDayEvent");
      // Without an End only all-day appointments are allowed, since ApplyTimes then fills in one
      // day.
      if (!c.end && c.all_day != true) throw UsageError("an appointment needs its End");
      c.location = r.Text("Location");
      c.attendees = r.Text("RequiredAttendees");
      c.reminder_set = r.Bool("ReminderSet");
      c.reminder_minutes = r.Int("ReminderMinutesBeforeStart", 0, 1000000);
      c.reminder_play_sound = r.Bool("ReminderPlaySound");
      c.reminder_sound_file = r.Text("ReminderSoundFile");
      if (const Json* p = r.Take("RecurrencePattern")) {
        if (!p->is_null()) c.recurrence = RecurrenceFromJson(*p);
      }
      if (const Json* e = r.Take("Exceptions")) {
        if (!e->is_array()) throw UsageError("Exceptions must be a list");
        // Exceptions are allowed only with a RecurrencePattern in the same object, because
        // ApplyOccurrences needs a series.
        if (!e->empty() && !c.recurrence) throw UsageError("Exceptions need a RecurrencePattern");
        for (const Json& o : *e) c.occurrences.push_back(OccurrenceFromJson(o));
      }
      // Checked here rather than when the item is made, so a bad file adds nothing.
      if (c.end && *c.end < *c.start && c.all_day != true) {
        throw UsageError("the End lies before the Start");
      }
      for (const OccurrenceChange& o : c.occurrences) {
        if (o.start && o.end && *o.end < *o.start) {
          throw UsageError("an exception ends before it starts");
        }
      }
      break;
    }
    case ItemKind::kTask:
      c.due_date = r.Date("DueDate");
      c.complete = r.Bool("Complete");
      c.date_completed = r.Date("DateCompleted");
      c.reminder_set = r.Bool("ReminderSet");
      break;
    case ItemKind::kContact:
      c.last_name = r.Text("LastName");
      c.first_name = r.Text("FirstName");
      c.yomi_last_name = r.Text("YomiLastName");
      c.yomi_first_name = r.Text("YomiFirstName");
      c.job_title = r.Text("JobTitle");
      c.email = r.Text("Email1Address");
      c.business_phone = r.Text("BusinessTelephoneNumber");
      c.home_phone = r.Text("HomeTelephoneNumber");
      break;
    case ItemKind::kDistList:
    case ItemKind::kNote:
      break;
  }
  // These are the keys ItemToJson writes but no import reads, so an exported item can be imported
  // again unchanged.
  r.CheckAllTaken({"EntryID", "MessageClass", "LastModificationTime", "IsRecurring", "Subject",
                   "NetMeetingDocPathName", "TraceProperties"});
  return {*kind, std::move(c)};
}

// Checks strict UTF-8. Lead bytes C0, C1 and F5 to FF are rejected outright. Example: E2 82 AC
// decodes to 0x20AC and is accepted, while ED A0 80 decodes to 0xD800, a surrogate, and is
// rejected.
bool IsValidUtf8(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    auto byte = static_cast<unsigned char>(text[i]);
    size_t length;
    std::uint32_t code;
    if (byte < 0x80) {
      ++i;
      continue;
    } else if (byte >= 0xC2 && byte <= 0xDF) {
      length = 2;
      code = byte & 0x1F;
    } else if (byte >= 0xE0 && byte <= 0xEF) {
      length = 3;
      code = byte & 0x0F;
    } else if (byte >= 0xF0 && byte <= 0xF4) {
      length = 4;
      code = byte & 0x07;
    } else {
      return false;
    }
    // A sequence cut off at the end of the text is rejected.
    if (i + length > text.size()) return false;
    for (size_t k = 1; k < length; ++k) {
      auto next = static_cast<unsigned char>(text[i + k]);
      // Every byte after the lead byte must have the form 10xxxxxx.
      if ((next & 0xC0) != 0x80) return false;
      code = code << 6 | (next & 0x3F);
    }
    // Overlong forms, surrogates and values beyond Unicode.
    if ((length == 3 && code < 0x800) || (length == 4 && (code < 0x10000 || code > 0x10FFFF)) ||
        (code >= 0xD800 && code <= 0xDFFF)) {
      return false;
    }
    i += length;
  }
  return true;
}

}  // namespace cli
