// A wrapper over any outlook::Application that forwards every call to the real objects and
// fails the calls a test chooses, so tests can show how the engine meets a failing Outlook
// while the stores themselves carry no test switches.
//
// Every object handed out (namespace, folders, items, recurrence patterns, exceptions) is
// wrapped in turn. Items keep their dynamic type: an appointment is still an AppointmentItem,
// a task a TaskItem, a contact a ContactItem, and a note or distribution list only an Item,
// so readers' dynamic_pointer_cast works as against the real store.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "outlook/outlook.h"

namespace testing_support {

// Which call fails and how, e.g. OutlookFault("Save").OnSubject("B").Nth(2).
struct OutlookFault {
  explicit OutlookFault(std::string call_name) : call(std::move(call_name)) {}

  OutlookFault& Nth(int n) {
    nth = n;
    return *this;
  }
  OutlookFault& OnSubject(std::string text) {
    subject = std::move(text);
    return *this;
  }
  OutlookFault& Throwing(std::int32_t error_code, std::string text) {
    code = error_code;
    description = std::move(text);
    return *this;
  }

  // The call to fail, by method name ("Save", "Subject", "SetBody", "GetOccurrence", ...), or
  // by interface and name where one name serves several ("Items.Count", "Exceptions.Count",
  // "TaskItem.Save"). Items are named by their dynamic type: "AppointmentItem", "TaskItem",
  // "ContactItem", or "Item" for notes and distribution lists.
  std::string call;
  // 0 fails every matching call; n fails only the n-th matching call counted from when the
  // fault was set.
  int nth = 0;
  // When not empty, only calls on an item whose Subject is this text match. Calls on a
  // recurrence pattern, its exceptions and their list count as calls on the series. Calls on
  // the application, namespace, folders and item lists never match such a fault.
  std::string subject;
  std::int32_t code = outlook::error::kFail;
  std::string description = "injected fault";
};

class OutlookFaults {
 public:
  // Faults stay until Clear; the first matching one is thrown.
  void Fail(OutlookFault fault);
  void Clear();

  // How many calls were made through the wrappers (failed ones included), by method name or
  // by "Interface.Method".
  int Calls(std::string_view call) const;
  void ResetCounts();

  // For the wrappers: counts the call, then throws the ComError of a matching fault. `subject`
  // gives the Subject of the item concerned and is asked only when a fault needs it; it is
  // empty for calls that concern no item.
  void Enter(std::string_view iface, std::string_view method,
             const std::function<std::string()>& subject);

 private:
  struct Armed {
    OutlookFault fault;
    int seen = 0;
  };
  std::vector<Armed> faults_;
  std::map<std::string, int, std::less<>> counts_;
};

std::shared_ptr<outlook::Application> WrapWithFaults(std::shared_ptr<outlook::Application> real,
                                                     std::shared_ptr<OutlookFaults> faults);

// A single item, for code that is handed an item rather than the application.
std::shared_ptr<outlook::Item> WrapWithFaults(std::shared_ptr<outlook::Item> real,
                                              std::shared_ptr<OutlookFaults> faults);

}  // namespace testing_support
