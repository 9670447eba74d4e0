// The behaviour the sync engine relies on from any outlook::Application: item identity and
// modification times, walks and date filters, task and contact fields, recurrence with its
// occurrences and exceptions, and failures as ComError.
//
// The tests are parameterised over a factory, so every implementation runs the same suite: it
// joins with one INSTANTIATE_TEST_SUITE_P(Name, OutlookContractTest, ...) in namespace
// outlook::contract (local_store_contract_test.cpp is the example). Nothing in the suite knows
// how a store keeps its data.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "mock/temp_folder.h"
#include "outlook/outlook.h"
#include "platform/clock.h"

namespace outlook {

// Readable values in assertion messages.
inline void PrintTo(const DateTime& t, std::ostream* os) { *os << t.ToString(); }
inline void PrintTo(ObjectClass c, std::ostream* os) { *os << static_cast<int>(c); }

namespace contract {

// Opens the store kept in `folder` (a path ending in "/"). The first call gets a fresh empty
// folder; a later call with the same folder must give back what was saved there ("reopen").
// Modification times come from `clock`, which outlives the application.
using OpenStore = std::function<std::shared_ptr<Application>(const std::string& folder,
                                                             platform::FixedClock& clock)>;

struct StoreFactory {
  std::string name;  // part of the test names, letters and digits only
  OpenStore open;
};

inline void PrintTo(const StoreFactory& factory, std::ostream* os) { *os << factory.name; }
inline std::string FactoryName(const ::testing::TestParamInfo<StoreFactory>& info) {
  return info.param.name;
}

class OutlookContractTest : public ::testing::TestWithParam<StoreFactory> {
 protected:
  OutlookContractTest();
  void SetUp() override;

  // Drops the application and opens the same store again. The test drops every object it got
  // from the old application first, so nothing of the old session is left in memory.
  void Reopen();

  // The clock's current local time, as the store should stamp a Save.
  DateTime Now() const;
  void AdvanceClock(int seconds);

  std::shared_ptr<Namespace> Mapi();
  std::shared_ptr<outlook::Items> FolderItems(int folder);
  // A fresh object of a saved item.
  std::shared_ptr<Item> Fetch(const std::string& entry_id);

  // A saved appointment of the calendar.
  std::shared_ptr<AppointmentItem> SaveAppointment(const std::string& subject,
                                                   const DateTime& start, const DateTime& end);

  // The subjects or EntryIDs a walk (GetFirst/GetNext) of the folder returns, in order.
  std::vector<std::string> WalkSubjects(int folder);
  std::vector<std::string> WalkEntryIds(int folder);
  // The subjects Find/FindNext return for the filter, in order.
  std::vector<std::string> FindSubjects(int folder, const std::string& filter);

  testing_support::TempFolder folder_;
  platform::FixedClock clock_;
  std::shared_ptr<Application> app_;
};

// The item as T; a missing type ends the test with the reason.
template <typename T>
std::shared_ptr<T> As(const std::shared_ptr<Item>& item) {
  if (!item) throw std::runtime_error("no item where one was expected");
  auto cast = std::dynamic_pointer_cast<T>(item);
  if (!cast) {
    throw std::runtime_error("item of class " + std::to_string(static_cast<int>(item->Class())) +
                             " lacks the expected interface");
  }
  return cast;
}

}  // namespace contract
}  // namespace outlook
