/*
 * Implements an in-process item object model on top of a StoreDb. An ApplicationObject hands out
 * namespaces, folders and item collections, and each item object holds its own ItemData copy that
 * Save writes back through the shared database handle. MakeObject builds item objects from the
 * stored item class, and NewItem builds new ones with id 0 until their first Save. An appointment
 * series is shared through shared_from_this with its PatternObject, ExceptionsObject and
 * OccurrenceObject, so pattern edits land in the series' data, while an occurrence's Save or
 * Delete writes an exception straight to the stored row and to the series in memory. ItemsObject
 * walks a folder's ids or a parsed start-date filter, reading rows ahead in batches, and
 * StoreTransaction wraps Begin, Commit or Rollback around an opened store's database.
 */
#include "outlook/localstore/local_store.h"

#include <chrono>
#include <cstdlib>

#include "outlook/localstore/item_data.h"
#include "outlook/localstore/recurrence.h"
#include "outlook/localstore/store_db.h"
#include "platform/folders.h"

namespace outlook::localstore {
namespace {

// Copies the calendar fields one by one without any zone conversion, so the result is in whatever
// zone the CivilTime was in.
DateTime FromCivil(const platform::CivilTime& c) {
  return {c.year, c.month, c.day, c.hour, c.minute, c.second};
}

DateTime LocalNow(const platform::Clock& clock) { return FromCivil(clock.LocalNow()); }

// Turns a stored stamp in epoch seconds, as kept for modification times, into local wall time.
DateTime LocalFromEpoch(std::int64_t seconds) {
  return FromCivil(platform::ToLocalTime(platform::FromEpochSeconds(seconds)));
}

// Every setter that takes a date calls this first, so an impossible value is refused with
// kInvalidArgument before any field changes.
void CheckDate(const DateTime& t) {
  if (!t.IsValid()) {
    throw ComError(error::kInvalidArgument, "not a valid date and time: " + t.ToString());
  }
}

// Seconds since midnight of the wall time: 09:30:15 gives 9*3600 + 30*60 + 15 = 34215.
int SecondsOfDay(const DateTime& t) { return t.hour * 3600 + t.minute * 60 + t.second; }

// A time of day as Outlook gives it: on its day zero.
DateTime TimeOfDay(int seconds) {
  // Wraps into 0..86399, also for negative input: -60 gives ((-60 % 86400) + 86400) % 86400 =
  // 86340, which is 23:59:00. Without this, a start time plus a duration that runs past midnight
  // would give an hour of 24 or more.
  seconds = ((seconds % 86400) + 86400) % 86400;
  return {1899, 12, 30, seconds / 3600, seconds / 60 % 60, seconds % 60};
}

// Whole minutes from a to b, taken from the serial difference in seconds. A leftover part of a
// minute is cut toward zero, and b before a gives a negative count.
std::int64_t MinutesBetween(const DateTime& a, const DateTime& b) {
  return (b.Serial() - a.Serial()) / 60;
}

// Keeps the list sorted by original start with at most one entry per original. An entry for the
// same occurrence replaces the old one whole, so deleting an occurrence that was changed earlier
// drops its changed fields. Otherwise the entry goes in before the first entry that starts later.
void InsertException(std::vector<OccurrenceException>& list, OccurrenceException e) {
  for (OccurrenceException& x : list) {
    if (x.original == e.original) {
      x = std::move(e);
      return;
    }
  }
  auto at = list.begin();
  while (at != list.end() && at->original < e.original) ++at;
  list.insert(at, std::move(e));
}

using Db = std::shared_ptr<StoreDb>;

// What every item object does: the common properties, Save and Delete of the whole item.
template <class Interface>
class ItemObject : public Interface {
 public:
  // An id of 0 marks an item not yet in the database, and modified is the stored row's stamp in
  // epoch seconds.
  ItemObject(Db db, std::int64_t id, std::int64_t modified, ItemData data)
      : db_(std::move(db)), id_(id), modified_(modified), data_(std::move(data)) {}

  ObjectClass Class() override { return data_.item_class; }
  std::string MessageClass() override { return MessageClassOf(data_.item_class); }
  // An unsaved item has no entry id and reports an empty string.
  std::string EntryID() override { return id_ ? db_->EntryIdOf(id_) : std::string(); }
  // An unsaved item has no stored stamp, so it reports the current local time instead.
  DateTime LastModificationTime() override {
    return id_ ? LocalFromEpoch(modified_) : LocalNow(db_->clock());
  }

  std::string Subject() override { return fields().subject; }
  void SetSubject(std::string_view v) override { fields().subject = v; }
  std::string Body() override { return fields().body; }
  void SetBody(std::string_view v) override { fields().body = v; }
  std::string Categories() override { return fields().categories; }
  void SetCategories(std::string_view v) override { fields().categories = v; }
  int Importance() override { return fields().importance; }
  // Only 0, 1 and 2 are accepted, and the field is left as it was on any other value.
  void SetImportance(int v) override {
    if (v < 0 || v > 2) throw ComError(error::kInvalidArgument, "importance must be 0, 1 or 2");
    fields().importance = v;
  }
  int Sensitivity() override { return fields().sensitivity; }
  void SetSensitivity(int v) override {
    if (v < 0 || v > 3) throw ComError(error::kInvalidArgument, "sensitivity must be 0 to 3");
    fields().sensitivity = v;
  }

  // BeforeSave may reshape or refuse the data before anything is written. A first Save inserts the
  // item and takes the new row id; later saves overwrite the whole stored ItemData.
  void Save() override {
    BeforeSave();
    if (id_ == 0) {
      id_ = db_->Insert(data_);
    } else if (!db_->Modify(id_, [this](ItemData& saved) { saved = data_; })) {
      // Modify reports false when the row is gone, for example when another process deleted it;
      // the object keeps its id in that case.
      throw ComError(error::kNotFound, "the item has been deleted");
    }
    // The stamp comes from the store's clock after the write and is not read back from the row.
    modified_ = platform::ToEpochSeconds(db_->clock().Now());
    // AfterSave runs only after a successful write, because a failed Modify has already thrown.
    AfterSave();
  }

  // Deleting an unsaved item does nothing. After a delete the object acts as unsaved, so a later
  // Save inserts it anew under a new id.
  void Delete() override {
    if (id_ != 0 && !db_->Remove(id_)) {
      throw ComError(error::kNotFound, "the item has been deleted");
    }
    id_ = 0;
  }

 protected:
  // The common text and level properties of every item class, tasks and contacts included, live in
  // data_.appointment, reached only through this.
  virtual AppointmentFields& fields() { return data_.appointment; }
  virtual void BeforeSave() {}
  virtual void AfterSave() {}

  Db db_;
  std::int64_t id_;
  std::int64_t modified_;
  ItemData data_;
};

// Notes and distribution lists have only the common properties.
class PlainObject final : public ItemObject<Item> {
 public:
  using ItemObject::ItemObject;
};

class TaskObject final : public ItemObject<TaskItem> {
 public:
  using ItemObject::ItemObject;
  DateTime DueDate() override { return data_.due; }
  // Only the day is kept, and Date() drops the time of the given value; SetDateCompleted does the
  // same.
  void SetDueDate(const DateTime& v) override {
    CheckDate(v);
    data_.due = v.Date();
  }
  bool Complete() override { return data_.complete; }
  void SetComplete(bool v) override { data_.complete = v; }
  DateTime DateCompleted() override { return data_.completed; }
  void SetDateCompleted(const DateTime& v) override {
    CheckDate(v);
    data_.completed = v.Date();
  }
  bool ReminderSet() override { return data_.task_reminder; }
  void SetReminderSet(bool v) override { data_.task_reminder = v; }
};

// The contact properties map one to one onto the contact strings of ItemData, with no checks.
class ContactObject final : public ItemObject<ContactItem> {
 public:
  using ItemObject::ItemObject;
  std::string LastName() override { return data_.last_name; }
  void SetLastName(std::string_view v) override { data_.last_name = v; }
  std::string FirstName() override { return data_.first_name; }
  void SetFirstName(std::string_view v) override { data_.first_name = v; }
  std::string YomiLastName() override { return data_.yomi_last; }
  void SetYomiLastName(std::string_view v) override { data_.yomi_last = v; }
  std::string YomiFirstName() override { return data_.yomi_first; }
  void SetYomiFirstName(std::string_view v) override { data_.yomi_first = v; }
  std::string JobTitle() override { return data_.job_title; }
  void SetJobTitle(std::string_view v) override { data_.job_title = v; }
  std::string Email1Address() override { return data_.mail; }
  void SetEmail1Address(std::string_view v) override { data_.mail = v; }
  std::string BusinessTelephoneNumber() override { return data_.business_phone; }
  void SetBusinessTelephoneNumber(std::string_view v) override { data_.business_phone = v; }
  std::string HomeTelephoneNumber() override { return data_.home_phone; }
  void SetHomeTelephoneNumber(std::string_view v) override { data_.home_phone = v; }
};

// The appointment properties, shared by a whole appointment and one of its occurrences.
class AppointmentBase : public ItemObject<AppointmentItem> {
 public:
  using ItemObject::ItemObject;

  DateTime Start() override { return fields().start; }
  // A 10:00 to 11:30 appointment moved to 14:00 ends at 15:30. StartChanged then lets a series
  // carry the new start and length into its pattern.
  void SetStart(const DateTime& v) override {
    CheckDate(v);
    // As in a calendar, moving the start keeps the length.
    std::int64_t length = fields().end.Serial() - fields().start.Serial();
    fields().start = v;
    fields().end = v.AddSeconds(length);
    StartChanged();
  }
  DateTime End() override { return fields().end; }
  void SetEnd(const DateTime& v) override {
    CheckDate(v);
    // An end equal to the start is allowed and gives a zero length; only an earlier end is
    // refused.
    if (v < fields().start)
      throw ComError(error::kInvalidArgument, "the end lies before the start");
    fields().end = v;
    // Changing the end changes the length a series pattern keeps, so the same hook runs as for the
    // start.
    StartChanged();
  }
  bool AllDayEvent() override { return fields().all_day; }
  void SetAllDayEvent(bool v) override { fields().all_day = v; }
  std::string Location() override { return fields().location; }
  void SetLocation(std::string_view v) override { fields().location = v; }
  std::string RequiredAttendees() override { return fields().attendees; }
  void SetRequiredAttendees(std::string_view v) override { fields().attendees = v; }
  bool ReminderSet() override { return fields().reminder_set; }
  void SetReminderSet(bool v) override { fields().reminder_set = v; }
  int ReminderMinutesBeforeStart() override { return fields().reminder_minutes; }
  // Zero is accepted, meaning a reminder at the start itself.
  void SetReminderMinutesBeforeStart(int v) override {
    if (v < 0) throw ComError(error::kInvalidArgument, "the reminder time is negative");
    fields().reminder_minutes = v;
  }
  bool ReminderPlaySound() override { return fields().reminder_sound; }
  void SetReminderPlaySound(bool v) override { fields().reminder_sound = v; }
  std::string ReminderSoundFile() override { return fields().reminder_file; }
  void SetReminderSoundFile(std::string_view v) override { fields().reminder_file = v; }
  // Always empty, because no field holds this property.
  std::string NetMeetingDocPathName() override { return {}; }
  AppointmentTraceProperties TraceProperties() override {
    AppointmentTraceProperties p;
    p.reminderSoundFile = fields().reminder_file;
    p.outlookVersion = "1.0";
    p.recurrenceState = RecurrenceState();
    // This is the length of the whole item's JSON, pattern and exceptions included. For an
    // occurrence, data_ holds only its fields, so this is the size of a mostly empty item.
    p.size = static_cast<int>(ToJson(data_).size());
    return p;
  }

 protected:
  // Hook run after a start or end change; only a series overrides it.
  virtual void StartChanged() {}
  // The overrides return 0 for an appointment without a pattern and 1 for a series. An occurrence
  // gives 2 while it is still at its original start and 3 once it has been moved.
  virtual int RecurrenceState() = 0;
};

class AppointmentObject;

// One occurrence of a saved series; Save and Delete turn it into an exception of the series.
class OccurrenceObject final : public AppointmentBase {
 public:
  // The occurrence shares the series' row id and stamp, and keeps only the appointment fields in
  // its ItemData. original is the start the pattern gives it, which keys its exception entry.
  OccurrenceObject(std::shared_ptr<AppointmentObject> series, Db db, std::int64_t id,
                   std::int64_t modified, DateTime original, AppointmentFields fields)
      : AppointmentBase(std::move(db), id, modified, ItemData{}),
        series_(std::move(series)),
        original_(original) {
    data_.appointment = std::move(fields);
  }

  bool IsRecurring() override { return true; }
  // An occurrence can neither expose nor drop the series pattern; both calls fail with
  // kNoSuchInterface.
  std::shared_ptr<RecurrencePattern> GetRecurrencePattern() override {
    throw ComError(error::kNoSuchInterface, "an occurrence has no pattern of its own");
  }
  void ClearRecurrencePattern() override {
    throw ComError(error::kNoSuchInterface, "an occurrence has no pattern of its own");
  }
  // Neither call goes through ItemObject::Save or Delete, so BeforeSave does not run and the rest
  // of the series row is not rewritten.
  void Save() override { Record(false); }
  void Delete() override { Record(true); }

 protected:
  // Even an occurrence moved on the same day counts as moved, since only an exact start match
  // gives 2.
  int RecurrenceState() override { return data_.appointment.start == original_ ? 2 : 3; }

 private:
  void Record(bool deleted);

  std::shared_ptr<AppointmentObject> series_;
  DateTime original_;
};

class PatternObject;

class AppointmentObject final : public AppointmentBase,
                                public std::enable_shared_from_this<AppointmentObject> {
 public:
  // saved_pattern_ holds the pattern as loaded, so BeforeSave can tell whether this save changes
  // it. For a new item it starts empty.
  AppointmentObject(Db db, std::int64_t id, std::int64_t modified, ItemData data)
      : AppointmentBase(std::move(db), id, modified, std::move(data)),
        saved_pattern_(data_.pattern) {}

  bool IsRecurring() override { return data_.pattern.has_value(); }
  std::shared_ptr<RecurrencePattern> GetRecurrencePattern() override;
  // The pattern and exceptions are dropped in memory only; the row changes at the next Save.
  void ClearRecurrencePattern() override {
    data_.pattern.reset();
    data_.exceptions.clear();
  }

  // For the pattern and occurrence objects.
  AppointmentFields Copy() { return fields(); }
  // Requires a pattern to be set. A PatternObject is only made after GetRecurrencePattern has
  // ensured one exists.
  Pattern& pattern() { return *data_.pattern; }
  std::vector<OccurrenceException>& exceptions() { return data_.exceptions; }
  std::int64_t id() const { return id_; }
  std::int64_t modified() const { return modified_; }
  const Db& db() const { return db_; }
  // Lets an occurrence's write update the series stamp, so both report the same time.
  void set_modified(std::int64_t m) { modified_ = m; }
  // The first start and end follow the pattern.
  void FollowPattern() {
    // A start day with start_seconds 32400 and 45 minutes gives 09:00 to 09:45 on that day.
    const Pattern& p = *data_.pattern;
    fields().start = p.start_date.AddSeconds(p.start_seconds);
    fields().end = fields().start.AddSeconds(std::int64_t{p.duration_minutes} * 60);
  }

 protected:
  // Keeps the pattern in step when the series itself is moved: its day, time of day and whole
  // minutes of length. Without a pattern nothing happens.
  void StartChanged() override {
    if (!data_.pattern) return;
    Pattern& p = *data_.pattern;
    p.start_date = fields().start.Date();
    p.start_seconds = SecondsOfDay(fields().start);
    p.duration_minutes = static_cast<int>(MinutesBetween(fields().start, fields().end));
  }
  int RecurrenceState() override { return data_.pattern ? 1 : 0; }

  // Checks a pattern and puts it into its saved shape just before the write.
  void BeforeSave() override {
    if (!data_.pattern) return;
    Pattern& p = *data_.pattern;
    if (std::optional<std::string> problem = PatternProblem(p)) {
      throw ComError(error::kInvalidArgument, "the recurrence cannot be saved: " + *problem);
    }
    // The series starts on its first occurrence.
    p.start_date = *NextOccurrenceDay(p, p.start_date);
    FollowPattern();
    // A changed pattern makes the old exceptions meaningless, as in a calendar program.
    if (saved_pattern_ && !(*saved_pattern_ == p)) data_.exceptions.clear();
  }
  // The new pattern becomes the baseline only after a successful write.
  void AfterSave() override { saved_pattern_ = data_.pattern; }

 private:
  std::optional<Pattern> saved_pattern_;
};

// Holds a copy of one exception made when the list was taken, so later changes to the series do
// not reach it.
class ExceptionObject final : public Exception {
 public:
  ExceptionObject(std::shared_ptr<AppointmentObject> series, OccurrenceException e)
      : series_(std::move(series)), e_(std::move(e)) {}
  DateTime OriginalDate() override { return e_.original; }
  bool Deleted() override { return e_.deleted; }
  std::shared_ptr<outlook::AppointmentItem> AppointmentItem() override {
    if (e_.deleted) throw ComError(error::kNotFound, "the occurrence has been deleted");
    // Each call makes a fresh occurrence at the exception's original start with the changed
    // fields. Saving it records a new entry under the same original, replacing this one.
    return std::make_shared<OccurrenceObject>(series_, series_->db(), series_->id(),
                                              series_->modified(), e_.original, e_.fields);
  }

 private:
  std::shared_ptr<AppointmentObject> series_;
  OccurrenceException e_;
};

class ExceptionsObject final : public Exceptions {
 public:
  // list_ is copied from the series here, so Count and Item show the exceptions as they stood when
  // Exceptions() was called.
  explicit ExceptionsObject(std::shared_ptr<AppointmentObject> series)
      : series_(std::move(series)), list_(series_->exceptions()) {}
  int Count() override { return static_cast<int>(list_.size()); }
  // Indexes are counted from 1; 0 or anything past Count fails.
  std::shared_ptr<Exception> Item(int index) override {
    if (index < 1 || index > Count()) {
      throw ComError(error::kInvalidArgument, "no exception " + std::to_string(index));
    }
    return std::make_shared<ExceptionObject>(series_, list_[index - 1]);
  }

 private:
  std::shared_ptr<AppointmentObject> series_;
  std::vector<OccurrenceException> list_;
};

// Reads and writes the pattern held inside the series. Its changes are written only when the
// series is saved.
class PatternObject final : public RecurrencePattern {
 public:
  explicit PatternObject(std::shared_ptr<AppointmentObject> series) : series_(std::move(series)) {}

  int RecurrenceType() override { return p().type; }
  // Replaces the pattern with DefaultPattern's result for the new type, built from the old start
  // and length. Only the end date is carried over.
  void SetRecurrenceType(int v) override {
    Pattern old = p();
    Pattern fresh =
        DefaultPattern(v, old.start_date.AddSeconds(old.start_seconds), old.duration_minutes);
    fresh.end_date = old.end_date;
    p() = fresh;
  }
  int Interval() override { return p().interval; }
  // Interval, mask, day, month and instance are stored without checks here; the pattern as a whole
  // is checked in BeforeSave.
  void SetInterval(int v) override { p().interval = v; }
  int DayOfWeekMask() override { return p().day_of_week_mask; }
  void SetDayOfWeekMask(int v) override { p().day_of_week_mask = v; }
  int DayOfMonth() override { return p().day_of_month; }
  void SetDayOfMonth(int v) override { p().day_of_month = v; }
  int MonthOfYear() override { return p().month_of_year; }
  void SetMonthOfYear(int v) override { p().month_of_year = v; }
  int Instance() override { return p().instance; }
  void SetInstance(int v) override { p().instance = v; }
  int Duration() override { return p().duration_minutes; }
  void SetDuration(int v) override {
    if (v < 0) throw ComError(error::kInvalidArgument, "the duration is negative");
    p().duration_minutes = v;
    // The series start and end are set again at once from the pattern.
    series_->FollowPattern();
  }
  DateTime PatternStartDate() override { return p().start_date; }
  void SetPatternStartDate(const DateTime& v) override {
    CheckDate(v);
    // Only the day is kept, and the series start moves to that day at the same time of day.
    p().start_date = v.Date();
    series_->FollowPattern();
  }
  DateTime PatternEndDate() override { return p().end_date; }
  void SetPatternEndDate(const DateTime& v) override {
    CheckDate(v);
    // The end date does not affect the series' first start or end, so FollowPattern is not called
    // here.
    p().end_date = v.Date();
  }
  DateTime StartTime() override { return TimeOfDay(p().start_seconds); }
  void SetStartTime(const DateTime& v) override {
    CheckTime(v);
    p().start_seconds = SecondsOfDay(v);
    series_->FollowPattern();
  }
  // Wraps past midnight: a start of 23:00 (82800 s) with 90 minutes gives 88200, shown as 00:30.
  DateTime EndTime() override { return TimeOfDay(p().start_seconds + p().duration_minutes * 60); }
  void SetEndTime(const DateTime& v) override {
    CheckTime(v);
    // Seconds are cut off, leaving whole minutes. With a start of 22:00 (79200) and an end of
    // 01:00 (3600), this gives -1260, which the next line raises to 180.
    int minutes = (SecondsOfDay(v) - p().start_seconds) / 60;
    if (minutes < 0) minutes += 1440;  // ends after midnight
    p().duration_minutes = minutes;
    series_->FollowPattern();
  }

  // Each call takes a fresh copy of the series' current exceptions.
  std::shared_ptr<outlook::Exceptions> Exceptions() override {
    return std::make_shared<ExceptionsObject>(series_);
  }

  std::shared_ptr<AppointmentItem> GetOccurrence(const DateTime& start) override {
    CheckDate(start);
    // An unsaved series has no row, and an occurrence's Save writes straight to that row.
    if (series_->id() == 0) {
      throw ComError(error::kFail, "the series has not been saved yet");
    }
    const Pattern& pattern = p();
    // The time of day must match the pattern to the second, and OccursOn decides whether the day
    // is one of the series' days.
    if (SecondsOfDay(start) != pattern.start_seconds || !OccursOn(pattern, start)) {
      throw ComError(error::kNotFound, "the series has no occurrence at " + start.ToString());
    }
    // Starts from the series fields with the occurrence's own start and the pattern's length. A
    // changed exception then replaces them whole, including its start, which may have been moved.
    AppointmentFields fields = series_->Copy();
    fields.start = start;
    fields.end = start.AddSeconds(std::int64_t{pattern.duration_minutes} * 60);
    for (const OccurrenceException& e : series_->exceptions()) {
      if (e.original != start) continue;
      if (e.deleted) {
        throw ComError(error::kNotFound,
                       "the occurrence at " + start.ToString() + " has been deleted");
      }
      fields = e.fields;
    }
    return std::make_shared<OccurrenceObject>(series_, series_->db(), series_->id(),
                                              series_->modified(), start, std::move(fields));
  }

 private:
  // The pattern lives in the series' ItemData and is shared by every PatternObject of that series.
  Pattern& p() { return series_->pattern(); }
  // Only the time of day counts, but an impossible date is refused like everywhere else.
  static void CheckTime(const DateTime& v) { CheckDate(v); }

  std::shared_ptr<AppointmentObject> series_;
};

std::shared_ptr<RecurrencePattern> AppointmentObject::GetRecurrencePattern() {
  // If there is no pattern, a weekly one is made from the current start and length. Merely asking
  // for the pattern therefore makes the appointment recurring in memory.
  if (!data_.pattern) {
    data_.pattern = DefaultPattern(kRecursWeekly, fields().start,
                                   static_cast<int>(MinutesBetween(fields().start, fields().end)));
  }
  // shared_from_this needs the appointment to be owned by a shared_ptr, as MakeObject creates it.
  return std::make_shared<PatternObject>(shared_from_this());
}

// Writes the stored row first and the series in memory second, so a failure because the series was
// deleted leaves memory unchanged.
void OccurrenceObject::Record(bool deleted) {
  OccurrenceException e;
  e.original = original_;
  e.deleted = deleted;
  // A deleted exception carries no fields.
  if (!deleted) e.fields = data_.appointment;
  // Only the stored exceptions change, so unsaved edits to the series object itself are not
  // written.
  if (!db_->Modify(id_, [&e](ItemData& saved) { InsertException(saved.exceptions, e); })) {
    throw ComError(error::kNotFound, "the series has been deleted");
  }
  InsertException(series_->exceptions(), e);
  // The series and this occurrence take the same new stamp.
  series_->set_modified(platform::ToEpochSeconds(db_->clock().Now()));
  modified_ = series_->modified();
}

std::shared_ptr<Item> MakeObject(const Db& db, std::int64_t id, std::int64_t modified,
                                 ItemData data) {
  // The object class follows the stored item class; notes and distribution lists fall through to
  // PlainObject.
  switch (data.item_class) {
    case ObjectClass::kAppointment:
      return std::make_shared<AppointmentObject>(db, id, modified, std::move(data));
    case ObjectClass::kTask:
      return std::make_shared<TaskObject>(db, id, modified, std::move(data));
    case ObjectClass::kContact:
      return std::make_shared<ContactObject>(db, id, modified, std::move(data));
    case ObjectClass::kNote:
    case ObjectClass::kDistributionList:
      break;
  }
  return std::make_shared<PlainObject>(db, id, modified, std::move(data));
}

// A new item of `type`; `folder` when it is asked of a folder's items.
std::shared_ptr<Item> NewItem(const Db& db, int type, std::optional<int> folder) {
  ItemData data;
  switch (type) {
    case kAppointmentItem:
      data.item_class = ObjectClass::kAppointment;
      data.folder = kFolderCalendar;
      break;
    case kTaskItem:
      data.item_class = ObjectClass::kTask;
      data.folder = kFolderTasks;
      data.appointment.reminder_set = false;
      break;
    case kNoteItem:
      data.item_class = ObjectClass::kNote;
      data.folder = kFolderTasks;
      break;
    case kContactItem:
      data.item_class = ObjectClass::kContact;
      data.folder = kFolderContacts;
      break;
    case kDistributionListItem:
      data.item_class = ObjectClass::kDistributionList;
      data.folder = kFolderContacts;
      break;
    default:
      throw ComError(error::kInvalidArgument, "unknown item type " + std::to_string(type));
  }
  // A folder given by Items::Add must be the type's own folder. CreateItem passes none and skips
  // this check.
  if (folder && *folder != data.folder) {
    throw ComError(error::kInvalidArgument, "items of type " + std::to_string(type) +
                                                " do not belong in folder " +
                                                std::to_string(*folder));
  }
  if (data.item_class == ObjectClass::kAppointment) {
    // A new appointment starts at the next half hour and lasts half an hour.
    DateTime now = LocalNow(db->clock());
    // Rounds up to the next half-hour mark strictly after now: 10:07 gives 10:30, and exactly
    // 10:30:00 gives 11:00.
    DateTime start = now.Date().AddSeconds((SecondsOfDay(now) / 1800 + 1) * 1800);
    data.appointment.start = start;
    data.appointment.end = start.AddSeconds(1800);
  }
  // An id of 0 and a stamp of 0 mark the object as unsaved.
  return MakeObject(db, 0, 0, std::move(data));
}

std::shared_ptr<Item> LoadObject(const Db& db, std::int64_t id) {
  // A missing row gives nullptr rather than an error, and each caller decides what that means.
  std::optional<StoreDb::Row> row = db->Load(id);
  if (!row) return nullptr;
  return MakeObject(db, row->id, row->modified, std::move(row->data));
}

// "[Start] >= 'MM/DD/YYYY' and [Start] <= 'MM/DD/YYYY'" or
// "[Start] > 'YYYY/MM/DD' and [Start] < 'YYYY/MM/DD'".
struct StartFilter {
  // Both bounds are midnight of their day, since the filter carries dates only.
  DateTime low, high;
  // True for the >= and <= form, false for the > and < form.
  bool inclusive;
};

// Reads the two filter forms by hand: the pattern library's case-blind patterns cost more to
// build than the rest of a calendar read of thousands of items.
class FilterCursor {
 public:
  // A failed Take or Number leaves the position unchanged, but a failed Date may stop partway, so
  // each form is parsed with its own cursor.
  explicit FilterCursor(std::string_view text) : text_(text) {}

  // Skips blanks; true when at least one was skipped.
  bool Blanks() {
    size_t start = pos_;
    while (pos_ < text_.size() && IsBlank(text_[pos_])) ++pos_;
    return pos_ > start;
  }
  // `word` (letters without regard to case, other characters exactly).
  bool Take(std::string_view word) {
    // pos_ never passes text_.size(), so this subtraction cannot wrap.
    if (text_.size() - pos_ < word.size()) return false;
    for (size_t i = 0; i < word.size(); ++i) {
      if (Lower(text_[pos_ + i]) != Lower(word[i])) return false;
    }
    pos_ += word.size();
    return true;
  }
  // A number of `min_digits` to `max_digits` digits, not followed by another digit.
  bool Number(size_t min_digits, size_t max_digits, int* value) {
    // Fails as soon as a digit past max_digits is seen, so 12345 never matches a four-digit year.
    // A failed read leaves pos_ where it was.
    size_t n = 0;
    int v = 0;
    while (pos_ + n < text_.size() && IsDigit(text_[pos_ + n])) {
      if (++n > max_digits) return false;
      v = v * 10 + (text_[pos_ + n - 1] - '0');
    }
    // No digits at all also fails, because every call here asks for at least one.
    if (n < min_digits) return false;
    pos_ += n;
    *value = v;
    return true;
  }
  // "'MM/DD/YYYY'" (month first) or "'YYYY/MM/DD'" (year first), quotes included.
  bool Date(bool year_first, DateTime* date) {
    int a = 0, b = 0, c = 0;
    if (year_first) {
      if (!(Take("'") && Number(4, 4, &a) && Take("/") && Number(1, 2, &b) && Take("/") &&
            Number(1, 2, &c) && Take("'"))) {
        return false;
      }
      *date = {a, b, c, 0, 0, 0};
    } else {
      if (!(Take("'") && Number(1, 2, &a) && Take("/") && Number(1, 2, &b) && Take("/") &&
            Number(4, 4, &c) && Take("'"))) {
        return false;
      }
      *date = {c, a, b, 0, 0, 0};
    }
    return true;
  }
  bool AtEnd() const { return pos_ == text_.size(); }

 private:
  static bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
  }
  static bool IsDigit(char c) { return c >= '0' && c <= '9'; }
  // Only ASCII letters fold; every other byte, including those of multibyte characters, must match
  // exactly.
  static char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

  std::string_view text_;
  size_t pos_ = 0;
};

// One form of the filter: "[Start] <low_op> <date> and [Start] <high_op> <date>".
bool ParseFilterForm(std::string_view text, std::string_view low_op, std::string_view high_op,
                     bool year_first, StartFilter* f) {
  // Blanks are optional at both ends and around the operators.
  FilterCursor c(text);
  c.Blanks();
  if (!c.Take("[Start]")) return false;
  c.Blanks();
  if (!c.Take(low_op)) return false;
  c.Blanks();
  if (!c.Date(year_first, &f->low)) return false;
  // The word "and" needs a blank on each side, so the closing quote of a date cannot run into it.
  if (!c.Blanks() || !c.Take("and") || !c.Blanks() || !c.Take("[Start]")) return false;
  c.Blanks();
  if (!c.Take(high_op)) return false;
  c.Blanks();
  if (!c.Date(year_first, &f->high)) return false;
  c.Blanks();
  // Any text after the second date makes the whole form fail.
  return c.AtEnd();
}

// Tries the month-first inclusive form, then the year-first exclusive form. Operators and date
// order must go together, so >= with a year-first date matches neither form.
StartFilter ParseFilter(std::string_view filter) {
  StartFilter f{};
  if (ParseFilterForm(filter, ">=", "<=", false, &f)) {
    f.inclusive = true;
  } else if (ParseFilterForm(filter, ">", "<", true, &f)) {
    f.inclusive = false;
  } else {
    throw ComError(error::kInvalidArgument, "the filter is not understood: " + std::string(filter));
  }
  // The parser accepts any digits, such as month 13, so the dates are checked afterwards.
  if (!f.low.IsValid() || !f.high.IsValid()) {
    throw ComError(error::kInvalidArgument,
                   "the filter holds an impossible date: " + std::string(filter));
  }
  return f;
}

class ItemsObject final : public Items {
 public:
  ItemsObject(Db db, int folder) : db_(std::move(db)), folder_(folder) {}

  // Asks the database directly and is not tied to any walk.
  int Count() override { return db_->Count(folder_); }
  std::shared_ptr<Item> GetFirst() override {
    // Takes a new id list each time, so it restarts the walk.
    Start(db_->Ids(folder_));
    return Next();
  }
  std::shared_ptr<Item> GetNext() override { return Next(); }
  std::shared_ptr<Item> Find(std::string_view filter) override {
    // The bounds are midnight serials, so with the inclusive form an item starting after midnight
    // on the high day falls outside the range.
    StartFilter f = ParseFilter(filter);
    Start(db_->IdsStartingBetween(folder_, f.low.Serial(), f.inclusive, f.high.Serial(),
                                  f.inclusive));
    return Next();
  }
  // Continues whichever walk GetFirst or Find started last.
  std::shared_ptr<Item> FindNext() override { return Next(); }
  std::shared_ptr<Item> Add(int item_type) override { return NewItem(db_, item_type, folder_); }

 private:
  // At most this many items are read ahead, from rows at most kSpan apart (the rows between,
  // of other folders or outside the filter, are stepped over). What was read ahead is used
  // only while this store has changed nothing and for kFresh: a walk that waits (for the user,
  // for another process) reads each item as it is when it gets there, as it did one by one.
  // kFresh leaves room for the work a reader does on each item of a batch (tens of
  // microseconds): shorter, a busy machine made a walk fall back to one read at a time.
  static constexpr size_t kBatch = 64;
  static constexpr std::int64_t kSpan = 256;
  static constexpr std::chrono::milliseconds kFresh{20};

  // Resets the walk; ahead_ starts at kBatch, so the first read ahead takes up to 64 items.
  void Start(std::vector<std::int64_t> ids) {
    ids_ = std::move(ids);
    next_ = 0;
    batch_.clear();
    batch_end_ = 0;
    ahead_ = kBatch;
  }

  // The next item of the walk that still exists: another process may have deleted some.
  std::shared_ptr<Item> Next() {
    while (next_ < ids_.size()) {
      if (next_ >= batch_end_) {
        // After a one-at-a-time stretch, each new stretch doubles in size: 1, 2, 4 and so on, back
        // up to 64.
        ahead_ = std::min(ahead_ * 2, kBatch);  // a walk that goes on quickly reads ahead again
        ReadAhead();
      } else if (db_->changes() != batch_changes_ ||
                 std::chrono::steady_clock::now() - batch_time_ > kFresh) {
        // A walk that changes or waits as it goes reads one item at a time again.
        ahead_ = 1;
        ReadAhead();
      }
      // From here on the id is used up, whether or not its item is found.
      const std::int64_t id = ids_[next_++];
      // After a failed or single-item read, the row is loaded on its own. A row deleted since the
      // id list was taken gives nullptr and is skipped.
      if (!batch_ok_) {
        if (std::shared_ptr<Item> item = LoadObject(db_, id)) return item;
        continue;
      }
      while (batch_at_ < batch_.size() && batch_[batch_at_].id < id) ++batch_at_;
      if (batch_at_ == batch_.size() || batch_[batch_at_].id != id) continue;  // gone
      StoreDb::SavedRow& row = batch_[batch_at_++];
      // The JSON is parsed only now, so a malformed row throws at its own item.
      return MakeObject(db_, row.id, row.modified, FromJson(row.json));
    }
    return nullptr;
  }

  // Reads the items from next_ on ahead in one statement, as they are now; each is still
  // taken from its document only when the walk reaches it. When the statement fails, the
  // items of this stretch are read one at a time, so that a failure comes at its own item.
  void ReadAhead() {
    batch_.clear();
    batch_at_ = 0;
    batch_changes_ = db_->changes();
    batch_time_ = std::chrono::steady_clock::now();
    // A stretch stops at the first id not larger than the one before it, at ahead_ items, or at an
    // id kSpan or more past the first. For example, ids 10, 20, 300 stop after 20.
    const std::int64_t low = ids_[next_];
    size_t end = next_ + 1;
    while (end < ids_.size() && end - next_ < ahead_ && ids_[end] > ids_[end - 1] &&
           ids_[end] - low < kSpan) {
      ++end;
    }
    batch_end_ = end;
    // A single-item stretch skips the span read; Next then loads that item directly.
    batch_ok_ = end - next_ > 1 && db_->LoadSpan(low, ids_[end - 1], batch_);
  }

  Db db_;
  int folder_;
  std::vector<std::int64_t> ids_;
  size_t next_ = 0;
  // The items read ahead for the walk's ids up to batch_end_, ascending.
  std::vector<StoreDb::SavedRow> batch_;
  size_t batch_at_ = 0;
  size_t batch_end_ = 0;
  size_t ahead_ = kBatch;  // how many items the next read ahead may take
  bool batch_ok_ = false;
  std::uint64_t batch_changes_ = 0;
  std::chrono::steady_clock::time_point batch_time_;
};

class FolderObject final : public Folder {
 public:
  FolderObject(Db db, int folder) : db_(std::move(db)), folder_(folder) {}
  // Each call gives an independent walk state.
  std::shared_ptr<outlook::Items> Items() override {
    return std::make_shared<ItemsObject>(db_, folder_);
  }

 private:
  Db db_;
  int folder_;
};

class NamespaceObject final : public Namespace {
 public:
  explicit NamespaceObject(Db db) : db_(std::move(db)) {}
  std::shared_ptr<Folder> GetDefaultFolder(int folder) override {
    // Only these three default folders exist here.
    if (folder != kFolderCalendar && folder != kFolderContacts && folder != kFolderTasks) {
      throw ComError(error::kInvalidArgument, "no default folder " + std::to_string(folder));
    }
    return std::make_shared<FolderObject>(db_, folder);
  }
  std::shared_ptr<Item> GetItemFromID(std::string_view entry_id) override {
    // An unknown entry id and a row that has gone both fail the same way.
    std::optional<std::int64_t> row = db_->RowOf(entry_id);
    std::shared_ptr<Item> item = row ? LoadObject(db_, *row) : nullptr;
    if (!item)
      throw ComError(error::kNotFound, "no item with the EntryID " + std::string(entry_id));
    return item;
  }

 private:
  Db db_;
};

class ApplicationObject final : public Application {
 public:
  explicit ApplicationObject(Db db) : db_(std::move(db)) {}
  std::string Version() override { return "Orvane PIM local store 1.0"; }
  std::shared_ptr<outlook::Namespace> GetNamespace(std::string_view type) override {
    // Only the MAPI namespace exists, matched exactly, case included.
    if (type != "MAPI")
      throw ComError(error::kInvalidArgument, "no namespace " + std::string(type));
    return std::make_shared<NamespaceObject>(db_);
  }
  std::shared_ptr<Item> CreateItem(int item_type) override {
    return NewItem(db_, item_type, std::nullopt);
  }

  const Db& db() const { return db_; }

 private:
  Db db_;
};

}  // namespace

StoreTransaction::StoreTransaction(Application& app) {
  // Works only on an application made by OpenLocalStore. If Begin throws, the object is never
  // built and no rollback follows.
  auto* local = dynamic_cast<ApplicationObject*>(&app);
  if (!local) throw ComError(error::kInvalidArgument, "not a local PIM store");
  local->db()->Begin();
  db_ = local->db();
  open_ = true;
}

StoreTransaction::~StoreTransaction() {
  // A transaction left without Commit, for example because of an exception, is rolled back here.
  if (open_) db_->Rollback();
}

void StoreTransaction::Commit() {
  // Commit can succeed only once; after that the transaction is over.
  if (!open_) throw ComError(error::kFail, "the PIM store transaction is over");
  db_->Commit();
  open_ = false;
}

std::string DefaultStorePath() {
  // A non-empty environment variable overrides the path; otherwise the store lives under the user
  // data folder.
  if (const char* path = std::getenv("MELDO_PIM_STORE"); path && *path) return path;
  return platform::UserDataFolder() + "orvane-pim/store.db";
}

std::shared_ptr<Application> OpenLocalStore(const std::string& path, const platform::Clock& clock,
                                            const StoreOptions& options) {
  // Each call opens its own database handle, shared by every object reached from the returned
  // application.
  auto db = std::make_shared<StoreDb>(path, clock, options.busy_timeout_ms);
  return std::make_shared<ApplicationObject>(std::move(db));
}

}  // namespace outlook::localstore
