// The Outlook object model as the sync engine sees it: the application, its MAPI namespace,
// the default folders, their items and the appointment, task and contact items with their
// recurrence patterns and exceptions.
//
// Objects are shared: an item stays usable while anyone holds it. Every call may fail with
// ComError (code and description); nothing else is thrown. Dates and times are local
// calendar values (DateTime), as Outlook's are. Property changes live in the item object
// until Save writes them; a fresh object fetched from the folder shows the saved state.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "outlook/com_error.h"
#include "outlook/date_time.h"

namespace outlook {

// Folder numbers of GetDefaultFolder.
inline constexpr int kFolderCalendar = 9;
inline constexpr int kFolderContacts = 10;
inline constexpr int kFolderTasks = 13;

// Item types of CreateItem and Items::Add.
inline constexpr int kAppointmentItem = 1;
inline constexpr int kContactItem = 2;
inline constexpr int kTaskItem = 3;
inline constexpr int kNoteItem = 5;              // kept in the task folder here
inline constexpr int kDistributionListItem = 7;  // kept in the contact folder

// What an item is (its Class).
enum class ObjectClass : int {
  kAppointment = 26,
  kContact = 40,
  kNote = 44,
  kTask = 48,
  kDistributionList = 69,
};

// RecurrenceType values.
inline constexpr int kRecursDaily = 0;
inline constexpr int kRecursWeekly = 1;
inline constexpr int kRecursMonthly = 2;
inline constexpr int kRecursMonthNth = 3;
inline constexpr int kRecursYearly = 5;
inline constexpr int kRecursYearNth = 6;

class RecurrencePattern;

// What every item has.
class Item {
 public:
  virtual ~Item() = default;

  virtual ObjectClass Class() = 0;
  virtual std::string MessageClass() = 0;
  // Empty until the first Save; never changes afterwards.
  virtual std::string EntryID() = 0;
  // Set by every Save.
  virtual DateTime LastModificationTime() = 0;

  virtual std::string Subject() = 0;
  virtual void SetSubject(std::string_view value) = 0;
  virtual std::string Body() = 0;
  virtual void SetBody(std::string_view value) = 0;
  virtual std::string Categories() = 0;
  virtual void SetCategories(std::string_view value) = 0;
  virtual int Importance() = 0;  // 0 low, 1 normal, 2 high
  virtual void SetImportance(int value) = 0;
  virtual int Sensitivity() = 0;  // 0 normal .. 2 private
  virtual void SetSensitivity(int value) = 0;

  // Writes the item (a new one goes into its folder). An occurrence of a series is written as
  // a changed occurrence of that series.
  virtual void Save() = 0;
  // Removes the item; an occurrence is removed from its series.
  virtual void Delete() = 0;
};

// The properties of an appointment that only the support trace shows.
struct AppointmentTraceProperties {
  std::string billingInformation, companies, conversationIndex, conversationTopic, mileage,
      outlookVersion, netMeetingOrganizerAlias, netMeetingServer, optionalAttendees, organizer,
      reminderSoundFile, resources, netShowURL, conferenceServerPassword;
  int noAging = 0, outlookInternalVersion = 0, saved = 1, size = 0, unRead = 0, isOnlineMeeting = 0,
      meetingStatus = 0, netMeetingAutoStart = 0, netMeetingType = 0, recurrenceState = 0,
      reminderOverrideDefault = 0, responseRequested = 0, responseStatus = 0,
      conferenceServerAllowExternal = 0;
};

class AppointmentItem : public Item {
 public:
  // A new start keeps the appointment's length; an end before the start fails. On a series
  // these are the first occurrence's, and setting them moves the pattern's start and times.
  virtual DateTime Start() = 0;
  virtual void SetStart(const DateTime& value) = 0;
  virtual DateTime End() = 0;
  virtual void SetEnd(const DateTime& value) = 0;
  virtual bool AllDayEvent() = 0;
  virtual void SetAllDayEvent(bool value) = 0;
  virtual std::string Location() = 0;
  virtual void SetLocation(std::string_view value) = 0;
  virtual std::string RequiredAttendees() = 0;
  virtual void SetRequiredAttendees(std::string_view value) = 0;
  virtual bool ReminderSet() = 0;
  virtual void SetReminderSet(bool value) = 0;
  virtual int ReminderMinutesBeforeStart() = 0;
  virtual void SetReminderMinutesBeforeStart(int value) = 0;
  virtual bool ReminderPlaySound() = 0;
  virtual void SetReminderPlaySound(bool value) = 0;
  virtual std::string ReminderSoundFile() = 0;
  virtual void SetReminderSoundFile(std::string_view value) = 0;
  virtual std::string NetMeetingDocPathName() = 0;
  virtual AppointmentTraceProperties TraceProperties() = 0;

  virtual bool IsRecurring() = 0;
  // The series pattern; on a single appointment this makes it a weekly series on the day of
  // its start (written by the next Save). Fails on an occurrence.
  virtual std::shared_ptr<RecurrencePattern> GetRecurrencePattern() = 0;
  // Makes a series a single appointment again at its first start (written by the next Save).
  virtual void ClearRecurrencePattern() = 0;
};

class Exception {
 public:
  virtual ~Exception() = default;
  // The start the occurrence had in the series.
  virtual DateTime OriginalDate() = 0;
  virtual bool Deleted() = 0;
  // The changed occurrence; fails for a deleted one.
  virtual std::shared_ptr<outlook::AppointmentItem> AppointmentItem() = 0;
};

class Exceptions {
 public:
  virtual ~Exceptions() = default;
  virtual int Count() = 0;
  // 1-based, in the order of the original dates.
  virtual std::shared_ptr<Exception> Item(int index) = 0;
};

// Pattern changes are written by the series' Save, which refuses an impossible pattern, moves
// the pattern start to the first occurrence and, when the pattern differs from the saved one,
// drops the exceptions (they belonged to the old pattern). Deleting or saving an occurrence
// writes at once and counts as a change of the series.
class RecurrencePattern {
 public:
  virtual ~RecurrencePattern() = default;

  virtual int RecurrenceType() = 0;
  virtual void SetRecurrenceType(int value) = 0;
  virtual int Interval() = 0;
  virtual void SetInterval(int value) = 0;
  virtual int DayOfWeekMask() = 0;  // bit n = weekday n, 0 Sunday
  virtual void SetDayOfWeekMask(int value) = 0;
  virtual int DayOfMonth() = 0;
  virtual void SetDayOfMonth(int value) = 0;
  virtual int MonthOfYear() = 0;
  virtual void SetMonthOfYear(int value) = 0;
  virtual int Instance() = 0;  // 1..4, 5 the last
  virtual void SetInstance(int value) = 0;
  virtual int Duration() = 0;  // minutes
  virtual void SetDuration(int value) = 0;
  virtual DateTime PatternStartDate() = 0;
  virtual void SetPatternStartDate(const DateTime& value) = 0;
  // kNoEndDate for a series without end.
  virtual DateTime PatternEndDate() = 0;
  virtual void SetPatternEndDate(const DateTime& value) = 0;
  virtual DateTime StartTime() = 0;  // time of day; the date part is meaningless
  virtual void SetStartTime(const DateTime& value) = 0;
  virtual DateTime EndTime() = 0;
  virtual void SetEndTime(const DateTime& value) = 0;

  virtual std::shared_ptr<outlook::Exceptions> Exceptions() = 0;
  // The occurrence starting at `start` (its original start); fails when there is none.
  virtual std::shared_ptr<AppointmentItem> GetOccurrence(const DateTime& start) = 0;
};

class TaskItem : public Item {
 public:
  virtual DateTime DueDate() = 0;  // kNoDate when none
  virtual void SetDueDate(const DateTime& value) = 0;
  virtual bool Complete() = 0;
  virtual void SetComplete(bool value) = 0;
  virtual DateTime DateCompleted() = 0;  // kNoDate when none
  virtual void SetDateCompleted(const DateTime& value) = 0;
  virtual bool ReminderSet() = 0;
  virtual void SetReminderSet(bool value) = 0;
};

class ContactItem : public Item {
 public:
  virtual std::string LastName() = 0;
  virtual void SetLastName(std::string_view value) = 0;
  virtual std::string FirstName() = 0;
  virtual void SetFirstName(std::string_view value) = 0;
  virtual std::string YomiLastName() = 0;
  virtual void SetYomiLastName(std::string_view value) = 0;
  virtual std::string YomiFirstName() = 0;
  virtual void SetYomiFirstName(std::string_view value) = 0;
  virtual std::string JobTitle() = 0;
  virtual void SetJobTitle(std::string_view value) = 0;
  virtual std::string Email1Address() = 0;
  virtual void SetEmail1Address(std::string_view value) = 0;
  virtual std::string BusinessTelephoneNumber() = 0;
  virtual void SetBusinessTelephoneNumber(std::string_view value) = 0;
  virtual std::string HomeTelephoneNumber() = 0;
  virtual void SetHomeTelephoneNumber(std::string_view value) = 0;
};

// A folder's items, walked in a stable order. The walks return no object (nullptr) at the end.
class Items {
 public:
  virtual ~Items() = default;
  virtual int Count() = 0;
  virtual std::shared_ptr<Item> GetFirst() = 0;
  virtual std::shared_ptr<Item> GetNext() = 0;
  // The filters "[Start] >= 'MM/DD/YYYY' and [Start] <= 'MM/DD/YYYY'" and
  // "[Start] > 'YYYY/MM/DD' and [Start] < 'YYYY/MM/DD'" (a date means its 00:00), on each
  // item's own first start; any other filter fails.
  virtual std::shared_ptr<Item> Find(std::string_view filter) = 0;
  virtual std::shared_ptr<Item> FindNext() = 0;
  // A new unsaved item of this folder: kAppointmentItem in the calendar, kTaskItem or
  // kNoteItem in the task folder, kContactItem or kDistributionListItem in the contact folder.
  virtual std::shared_ptr<Item> Add(int item_type) = 0;
};

class Folder {
 public:
  virtual ~Folder() = default;
  virtual std::shared_ptr<outlook::Items> Items() = 0;
};

class Namespace {
 public:
  virtual ~Namespace() = default;
  virtual std::shared_ptr<Folder> GetDefaultFolder(int folder) = 0;
  // The saved item with this EntryID; fails when there is none.
  virtual std::shared_ptr<Item> GetItemFromID(std::string_view entry_id) = 0;
};

class Application {
 public:
  virtual ~Application() = default;
  virtual std::string Version() = 0;
  // Only "MAPI" exists.
  virtual std::shared_ptr<outlook::Namespace> GetNamespace(std::string_view type) = 0;
  // A new unsaved item of its default folder (the types of Items::Add).
  virtual std::shared_ptr<Item> CreateItem(int item_type) = 0;
};

}  // namespace outlook
