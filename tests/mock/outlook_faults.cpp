/*
 * Wraps outlook:: objects in forwarding decorators that report each call to a shared OutlookFaults
 * before passing it on. OutlookFaults counts calls by "Interface.Method" and throws an
 * outlook::ComError when an armed fault matches. Wrappers that hand out another object wrap it as
 * well, so faults reach the whole tree reached from a wrapped Application or Item. Forwarder
 * carries the shared faults, the interface name and a function that reads the item's subject. Call
 * runs Enter first, so a faulted call never reaches the real object.
 */
#include "mock/outlook_faults.h"

#include <utility>

namespace testing_support {

// Faults are kept in arming order. When several match one call, the earliest armed fault is the
// one thrown.
void OutlookFaults::Fail(OutlookFault fault) { faults_.push_back({std::move(fault), 0}); }

// Clear drops the armed faults but keeps the call counts, which only ResetCounts clears.
void OutlookFaults::Clear() { faults_.clear(); }

// A query matches a qualified name or its method part, and counts are summed over all interfaces.
// Calls("Subject") adds Item.Subject, AppointmentItem.Subject and so on, while
// Calls("Item.Subject") counts only the generic wrapper.
int OutlookFaults::Calls(std::string_view call) const {
  int total = 0;
  for (const auto& [name, count] : counts_) {
    std::string_view qualified = name;
    std::string_view method = qualified.substr(qualified.find('.') + 1);
    if (call == qualified || call == method) total += count;
  }
  return total;
}

void OutlookFaults::ResetCounts() { counts_.clear(); }

void OutlookFaults::Enter(std::string_view iface, std::string_view method,
                          const std::function<std::string()>& subject) {
  std::string qualified = std::string(iface) + "." + std::string(method);
  // The call is counted before any fault is checked, so a call that throws still shows in Calls.
  ++counts_[qualified];
  // Every matching fault counts the call, so an n-th call fault is not thrown off by another
  // fault that fires first.
  const OutlookFault* fires = nullptr;
  for (Armed& armed : faults_) {
    const OutlookFault& fault = armed.fault;
    // A fault may name the bare method, matching it on every interface, or the qualified name,
    // matching one interface only.
    if (fault.call != method && fault.call != qualified) continue;
    // A fault naming a subject fires only on calls whose subject function returns that exact
    // subject. Wrappers built with no subject function (Items, Folder, Namespace, Application)
    // never match such a fault. The subject is read for each candidate call, but it comes straight
    // from the real item, so it neither counts nor faults.
    if (!fault.subject.empty() && (!subject || subject() != fault.subject)) continue;
    ++armed.seen;
    // nth 0 fires on every matching call. Otherwise the fault fires only on its nth match since
    // arming. For example, with nth 2 on "Save", the first Save passes, the second throws and the
    // third passes. Every match advances seen, even after another fault has been chosen.
    if (!fires && (fault.nth == 0 || armed.seen == fault.nth)) fires = &fault;
  }
  if (fires) throw outlook::ComError(fires->code, fires->description);
}

namespace {

using SubjectOf = std::function<std::string()>;

// The Subject of the real item, asked without going through the faults.
SubjectOf SubjectOfItem(std::shared_ptr<outlook::Item> item) {
  // The lambda owns the real item, keeping it alive while any wrapper that shares this function
  // lives. A ComError from the real Subject yields "", which matches no fault that names a
  // subject.
  return [item = std::move(item)]() -> std::string {
    try {
      return item->Subject();
    } catch (const outlook::ComError&) {
      return {};
    }
  };
}

// What every wrapper shares: the faults, the interface name the calls are counted under, and
// the item the calls concern (if any).
class Forwarder {
 protected:
  Forwarder(std::shared_ptr<OutlookFaults> faults, const char* iface, SubjectOf subject)
      : faults_(std::move(faults)), iface_(iface), subject_(std::move(subject)) {}

  // Enter runs first and may throw, so the forwarded call is then never made. The return type is
  // whatever the real method returns.
  template <typename F>
  auto Call(const char* method, F&& forward) {
    faults_->Enter(iface_, method, subject_);
    return forward();
  }

  // This one OutlookFaults instance is shared by every wrapper derived from the same root, so
  // arming a fault affects all of them at once.
  std::shared_ptr<OutlookFaults> faults_;
  // Only string literals are passed here, which keeps the pointer valid for the wrapper's
  // lifetime.
  const char* iface_;
  // This is null for container wrappers. Enter treats a missing function as not matching any fault
  // that names a subject.
  SubjectOf subject_;
};

// One forwarded call, `Args` being the parenthesised argument list.
#define FORWARD(Ret, Name, Params, Args)                  \
  Ret Name Params override {                              \
    return Call(#Name, [&] { return real_->Name Args; }); \
  }

std::shared_ptr<outlook::Item> WrapItem(std::shared_ptr<outlook::Item> real,
                                        const std::shared_ptr<OutlookFaults>& faults);

// Holds the members common to every item interface. Base is the outlook interface being
// implemented, so the wrapper still casts to the specific item type.
template <typename Base>
class ItemForwarder : public Base, protected Forwarder {
 public:
  // Forwarder is a base, so it is built before real_ takes the pointer. SubjectOfItem therefore
  // still sees real before the move empties it.
  ItemForwarder(std::shared_ptr<Base> real, std::shared_ptr<OutlookFaults> faults,
                const char* iface)
      : Forwarder(std::move(faults), iface, SubjectOfItem(real)), real_(std::move(real)) {}

  // #Name makes the counted method name equal to the C++ member name.
  FORWARD(outlook::ObjectClass, Class, (), ())
  FORWARD(std::string, MessageClass, (), ())
  FORWARD(std::string, EntryID, (), ())
  FORWARD(outlook::DateTime, LastModificationTime, (), ())
  FORWARD(std::string, Subject, (), ())
  FORWARD(void, SetSubject, (std::string_view value), (value))
  FORWARD(std::string, Body, (), ())
  FORWARD(void, SetBody, (std::string_view value), (value))
  FORWARD(std::string, Categories, (), ())
  FORWARD(void, SetCategories, (std::string_view value), (value))
  FORWARD(int, Importance, (), ())
  FORWARD(void, SetImportance, (int value), (value))
  FORWARD(int, Sensitivity, (), ())
  FORWARD(void, SetSensitivity, (int value), (value))
  FORWARD(void, Save, (), ())
  FORWARD(void, Delete, (), ())

 protected:
  // This is protected so that subclasses forward their extra members to the typed interface.
  std::shared_ptr<Base> real_;
};

// Used for items that are none of the three specific kinds. Its calls are counted under "Item".
class FaultyItem : public ItemForwarder<outlook::Item> {
 public:
  FaultyItem(std::shared_ptr<outlook::Item> real, std::shared_ptr<OutlookFaults> faults)
      : ItemForwarder(std::move(real), std::move(faults), "Item") {}
};

// Calls are counted under "TaskItem". A fault on "Item.Subject" therefore misses a task's Subject,
// while a bare "Subject" fault hits it.
class FaultyTask : public ItemForwarder<outlook::TaskItem> {
 public:
  FaultyTask(std::shared_ptr<outlook::TaskItem> real, std::shared_ptr<OutlookFaults> faults)
      : ItemForwarder(std::move(real), std::move(faults), "TaskItem") {}

  FORWARD(outlook::DateTime, DueDate, (), ())
  FORWARD(void, SetDueDate, (const outlook::DateTime& value), (value))
  FORWARD(bool, Complete, (), ())
  FORWARD(void, SetComplete, (bool value), (value))
  FORWARD(outlook::DateTime, DateCompleted, (), ())
  FORWARD(void, SetDateCompleted, (const outlook::DateTime& value), (value))
  FORWARD(bool, ReminderSet, (), ())
  FORWARD(void, SetReminderSet, (bool value), (value))
};

// Calls are counted under "ContactItem".
class FaultyContact : public ItemForwarder<outlook::ContactItem> {
 public:
  FaultyContact(std::shared_ptr<outlook::ContactItem> real, std::shared_ptr<OutlookFaults> faults)
      : ItemForwarder(std::move(real), std::move(faults), "ContactItem") {}

  FORWARD(std::string, LastName, (), ())
  FORWARD(void, SetLastName, (std::string_view value), (value))
  FORWARD(std::string, FirstName, (), ())
  FORWARD(void, SetFirstName, (std::string_view value), (value))
  FORWARD(std::string, YomiLastName, (), ())
  FORWARD(void, SetYomiLastName, (std::string_view value), (value))
  FORWARD(std::string, YomiFirstName, (), ())
  FORWARD(void, SetYomiFirstName, (std::string_view value), (value))
  FORWARD(std::string, JobTitle, (), ())
  FORWARD(void, SetJobTitle, (std::string_view value), (value))
  FORWARD(std::string, Email1Address, (), ())
  FORWARD(void, SetEmail1Address, (std::string_view value), (value))
  FORWARD(std::string, BusinessTelephoneNumber, (), ())
  FORWARD(void, SetBusinessTelephoneNumber, (std::string_view value), (value))
  FORWARD(std::string, HomeTelephoneNumber, (), ())
  FORWARD(void, SetHomeTelephoneNumber, (std::string_view value), (value))
};

class FaultyAppointment;

// Carries the subject function of the series it came from, so subject faults also fire on the
// exceptions of that series.
class FaultyException : public outlook::Exception, protected Forwarder {
 public:
  FaultyException(std::shared_ptr<outlook::Exception> real, std::shared_ptr<OutlookFaults> faults,
                  SubjectOf series_subject)
      : Forwarder(std::move(faults), "Exception", std::move(series_subject)),
        real_(std::move(real)) {}

  FORWARD(outlook::DateTime, OriginalDate, (), ())
  FORWARD(bool, Deleted, (), ())
  std::shared_ptr<outlook::AppointmentItem> AppointmentItem() override;

 private:
  std::shared_ptr<outlook::Exception> real_;
};

class FaultyExceptions : public outlook::Exceptions, protected Forwarder {
 public:
  FaultyExceptions(std::shared_ptr<outlook::Exceptions> real, std::shared_ptr<OutlookFaults> faults,
                   SubjectOf series_subject)
      : Forwarder(std::move(faults), "Exceptions", std::move(series_subject)),
        real_(std::move(real)) {}

  FORWARD(int, Count, (), ())
  std::shared_ptr<outlook::Exception> Item(int index) override {
    // A null result is passed back unwrapped. A non-null one shares this wrapper's faults and
    // series subject.
    auto exception = Call("Item", [&] { return real_->Item(index); });
    if (!exception) return nullptr;
    return std::make_shared<FaultyException>(std::move(exception), faults_, subject_);
  }

 private:
  std::shared_ptr<outlook::Exceptions> real_;
};

// Calls are counted under "RecurrencePattern", with the owning appointment's subject.
class FaultyPattern : public outlook::RecurrencePattern, protected Forwarder {
 public:
  FaultyPattern(std::shared_ptr<outlook::RecurrencePattern> real,
                std::shared_ptr<OutlookFaults> faults, SubjectOf series_subject)
      : Forwarder(std::move(faults), "RecurrencePattern", std::move(series_subject)),
        real_(std::move(real)) {}

  FORWARD(int, RecurrenceType, (), ())
  FORWARD(void, SetRecurrenceType, (int value), (value))
  FORWARD(int, Interval, (), ())
  FORWARD(void, SetInterval, (int value), (value))
  FORWARD(int, DayOfWeekMask, (), ())
  FORWARD(void, SetDayOfWeekMask, (int value), (value))
  FORWARD(int, DayOfMonth, (), ())
  FORWARD(void, SetDayOfMonth, (int value), (value))
  FORWARD(int, MonthOfYear, (), ())
  FORWARD(void, SetMonthOfYear, (int value), (value))
  FORWARD(int, Instance, (), ())
  FORWARD(void, SetInstance, (int value), (value))
  FORWARD(int, Duration, (), ())
  FORWARD(void, SetDuration, (int value), (value))
  FORWARD(outlook::DateTime, PatternStartDate, (), ())
  FORWARD(void, SetPatternStartDate, (const outlook::DateTime& value), (value))
  FORWARD(outlook::DateTime, PatternEndDate, (), ())
  FORWARD(void, SetPatternEndDate, (const outlook::DateTime& value), (value))
  FORWARD(outlook::DateTime, StartTime, (), ())
  FORWARD(void, SetStartTime, (const outlook::DateTime& value), (value))
  FORWARD(outlook::DateTime, EndTime, (), ())
  FORWARD(void, SetEndTime, (const outlook::DateTime& value), (value))

  std::shared_ptr<outlook::Exceptions> Exceptions() override {
    // The Exceptions collection inherits the series subject, so its calls can be faulted per
    // appointment too.
    auto exceptions = Call("Exceptions", [&] { return real_->Exceptions(); });
    if (!exceptions) return nullptr;
    return std::make_shared<FaultyExceptions>(std::move(exceptions), faults_, subject_);
  }
  // This is defined after FaultyAppointment, whose complete type WrapAppointment needs.
  std::shared_ptr<outlook::AppointmentItem> GetOccurrence(const outlook::DateTime& start) override;

 private:
  std::shared_ptr<outlook::RecurrencePattern> real_;
};

// Calls are counted under "AppointmentItem". Patterns, exceptions and occurrences reached from it
// are wrapped in turn.
class FaultyAppointment : public ItemForwarder<outlook::AppointmentItem> {
 public:
  FaultyAppointment(std::shared_ptr<outlook::AppointmentItem> real,
                    std::shared_ptr<OutlookFaults> faults)
      : ItemForwarder(std::move(real), std::move(faults), "AppointmentItem") {}

  FORWARD(outlook::DateTime, Start, (), ())
  FORWARD(void, SetStart, (const outlook::DateTime& value), (value))
  FORWARD(outlook::DateTime, End, (), ())
  FORWARD(void, SetEnd, (const outlook::DateTime& value), (value))
  FORWARD(bool, AllDayEvent, (), ())
  FORWARD(void, SetAllDayEvent, (bool value), (value))
  FORWARD(std::string, Location, (), ())
  FORWARD(void, SetLocation, (std::string_view value), (value))
  FORWARD(std::string, RequiredAttendees, (), ())
  FORWARD(void, SetRequiredAttendees, (std::string_view value), (value))
  FORWARD(bool, ReminderSet, (), ())
  FORWARD(void, SetReminderSet, (bool value), (value))
  FORWARD(int, ReminderMinutesBeforeStart, (), ())
  FORWARD(void, SetReminderMinutesBeforeStart, (int value), (value))
  FORWARD(bool, ReminderPlaySound, (), ())
  FORWARD(void, SetReminderPlaySound, (bool value), (value))
  FORWARD(std::string, ReminderSoundFile, (), ())
  FORWARD(void, SetReminderSoundFile, (std::string_view value), (value))
  FORWARD(std::string, NetMeetingDocPathName, (), ())
  FORWARD(outlook::AppointmentTraceProperties, TraceProperties, (), ())
  FORWARD(bool, IsRecurring, (), ())
  FORWARD(void, ClearRecurrencePattern, (), ())

  std::shared_ptr<outlook::RecurrencePattern> GetRecurrencePattern() override {
    // The pattern gets this appointment's subject function, not a reader of its own.
    auto pattern = Call("GetRecurrencePattern", [&] { return real_->GetRecurrencePattern(); });
    if (!pattern) return nullptr;
    return std::make_shared<FaultyPattern>(std::move(pattern), faults_, subject_);
  }
};

// Returns null for null, otherwise a wrapper whose subject is read from the returned appointment
// itself.
std::shared_ptr<outlook::AppointmentItem> WrapAppointment(
    std::shared_ptr<outlook::AppointmentItem> real, const std::shared_ptr<OutlookFaults>& faults) {
  if (!real) return nullptr;
  return std::make_shared<FaultyAppointment>(std::move(real), faults);
}

// This is out of line because FaultyAppointment is complete only from here on.
std::shared_ptr<outlook::AppointmentItem> FaultyException::AppointmentItem() {
  return WrapAppointment(Call("AppointmentItem", [&] { return real_->AppointmentItem(); }),
                         faults_);
}

std::shared_ptr<outlook::AppointmentItem> FaultyPattern::GetOccurrence(
    const outlook::DateTime& start) {
  // An occurrence is wrapped as a separate appointment, counted under "AppointmentItem" with its
  // own subject.
  return WrapAppointment(Call("GetOccurrence", [&] { return real_->GetOccurrence(start); }),
                         faults_);
}

// Chooses the wrapper by the item's dynamic type, trying appointment, task and contact in that
// order before falling back to the generic wrapper. Null stays null, for example at the end of an
// enumeration.
std::shared_ptr<outlook::Item> WrapItem(std::shared_ptr<outlook::Item> real,
                                        const std::shared_ptr<OutlookFaults>& faults) {
  if (!real) return nullptr;
  if (auto appointment = std::dynamic_pointer_cast<outlook::AppointmentItem>(real)) {
    return std::make_shared<FaultyAppointment>(std::move(appointment), faults);
  }
  if (auto task = std::dynamic_pointer_cast<outlook::TaskItem>(real)) {
    return std::make_shared<FaultyTask>(std::move(task), faults);
  }
  if (auto contact = std::dynamic_pointer_cast<outlook::ContactItem>(real)) {
    return std::make_shared<FaultyContact>(std::move(contact), faults);
  }
  return std::make_shared<FaultyItem>(std::move(real), faults);
}

// This wrapper has no subject function, so faults that name a subject never fire on collection
// calls. Items it returns do carry their own subjects.
class FaultyItems : public outlook::Items, protected Forwarder {
 public:
  FaultyItems(std::shared_ptr<outlook::Items> real, std::shared_ptr<OutlookFaults> faults)
      : Forwarder(std::move(faults), "Items", nullptr), real_(std::move(real)) {}

  FORWARD(int, Count, (), ())
  std::shared_ptr<outlook::Item> GetFirst() override {
    // The real call runs before wrapping, so a fault on GetFirst leaves the real enumeration
    // position untouched.
    return WrapItem(Call("GetFirst", [&] { return real_->GetFirst(); }), faults_);
  }
  std::shared_ptr<outlook::Item> GetNext() override {
    return WrapItem(Call("GetNext", [&] { return real_->GetNext(); }), faults_);
  }
  std::shared_ptr<outlook::Item> Find(std::string_view filter) override {
    return WrapItem(Call("Find", [&] { return real_->Find(filter); }), faults_);
  }
  std::shared_ptr<outlook::Item> FindNext() override {
    return WrapItem(Call("FindNext", [&] { return real_->FindNext(); }), faults_);
  }
  std::shared_ptr<outlook::Item> Add(int item_type) override {
    // A newly added item is wrapped, so later calls on it can be faulted too.
    return WrapItem(Call("Add", [&] { return real_->Add(item_type); }), faults_);
  }

 private:
  std::shared_ptr<outlook::Items> real_;
};

class FaultyFolder : public outlook::Folder, protected Forwarder {
 public:
  FaultyFolder(std::shared_ptr<outlook::Folder> real, std::shared_ptr<OutlookFaults> faults)
      : Forwarder(std::move(faults), "Folder", nullptr), real_(std::move(real)) {}

  std::shared_ptr<outlook::Items> Items() override {
    // Calls are counted under "Folder.Items". A null collection is returned as is.
    auto items = Call("Items", [&] { return real_->Items(); });
    if (!items) return nullptr;
    return std::make_shared<FaultyItems>(std::move(items), faults_);
  }

 private:
  std::shared_ptr<outlook::Folder> real_;
};

class FaultyNamespace : public outlook::Namespace, protected Forwarder {
 public:
  FaultyNamespace(std::shared_ptr<outlook::Namespace> real, std::shared_ptr<OutlookFaults> faults)
      : Forwarder(std::move(faults), "Namespace", nullptr), real_(std::move(real)) {}

  // Calls are counted under "Namespace.GetDefaultFolder". The returned folder is wrapped so its
  // Items calls stay under the same faults.
  std::shared_ptr<outlook::Folder> GetDefaultFolder(int folder) override {
    auto found = Call("GetDefaultFolder", [&] { return real_->GetDefaultFolder(folder); });
    if (!found) return nullptr;
    return std::make_shared<FaultyFolder>(std::move(found), faults_);
  }
  std::shared_ptr<outlook::Item> GetItemFromID(std::string_view entry_id) override {
    // An item looked up by entry ID gets the same type-based wrapping as an enumerated one.
    return WrapItem(Call("GetItemFromID", [&] { return real_->GetItemFromID(entry_id); }), faults_);
  }

 private:
  std::shared_ptr<outlook::Namespace> real_;
};

class FaultyApplication : public outlook::Application, protected Forwarder {
 public:
  FaultyApplication(std::shared_ptr<outlook::Application> real,
                    std::shared_ptr<OutlookFaults> faults)
      : Forwarder(std::move(faults), "Application", nullptr), real_(std::move(real)) {}

  FORWARD(std::string, Version, (), ())
  std::shared_ptr<outlook::Namespace> GetNamespace(std::string_view type) override {
    // The namespace is wrapped, so every folder and item reached through it reports to the same
    // faults.
    auto found = Call("GetNamespace", [&] { return real_->GetNamespace(type); });
    if (!found) return nullptr;
    return std::make_shared<FaultyNamespace>(std::move(found), faults_);
  }
  std::shared_ptr<outlook::Item> CreateItem(int item_type) override {
    return WrapItem(Call("CreateItem", [&] { return real_->CreateItem(item_type); }), faults_);
  }

 private:
  std::shared_ptr<outlook::Application> real_;
};

#undef FORWARD

}  // namespace

// This is the root entry point. A null application gives null, and every object reached from the
// result shares faults.
std::shared_ptr<outlook::Application> WrapWithFaults(std::shared_ptr<outlook::Application> real,
                                                     std::shared_ptr<OutlookFaults> faults) {
  if (!real) return nullptr;
  return std::make_shared<FaultyApplication>(std::move(real), std::move(faults));
}

// Wraps a single item with the same type-based choice used for items from collections.
std::shared_ptr<outlook::Item> WrapWithFaults(std::shared_ptr<outlook::Item> real,
                                              std::shared_ptr<OutlookFaults> faults) {
  return WrapItem(std::move(real), faults);
}

}  // namespace testing_support
