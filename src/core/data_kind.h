// The three kinds of data the program synchronises, and the names each kind goes by in the
// files it leaves behind.
#pragma once

#include <string_view>

namespace core {

enum class DataKind { kSchedule, kToDo, kAddress };

inline constexpr DataKind kAllDataKinds[] = {DataKind::kSchedule, DataKind::kToDo,
                                             DataKind::kAddress};

// The kind's state file suffix: "_Schedule", "_ToDO" or "_Address".
constexpr std::string_view StateFileSuffix(DataKind kind) {
  switch (kind) {
    case DataKind::kSchedule:
      return "_Schedule";
    case DataKind::kToDo:
      return "_ToDO";
    case DataKind::kAddress:
      return "_Address";
  }
  return "";
}

// The first line of the kind's ID map dump in the trace: "Bank_Schedule\n", "Bank_ToDO\n" or
// "Bank_Adr\n".
constexpr std::string_view BankDumpHeader(DataKind kind) {
  switch (kind) {
    case DataKind::kSchedule:
      return "Bank_Schedule\n";
    case DataKind::kToDo:
      return "Bank_ToDO\n";
    case DataKind::kAddress:
      return "Bank_Adr\n";
  }
  return "";
}

}  // namespace core
