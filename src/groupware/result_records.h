// The records read from the server's answers: text fields named after the members they come
// from.
#pragma once

#include <cstdint>
#include <string>

namespace groupware {

// One result entry of a sync request.
struct CDataEntry {
  std::string id;
  std::string method;
  std::string clientId;
};

// The answer of "system.getVersionInfo".
struct VersionInfo {
  std::string version;
  std::string productName;
  std::string productVersion;  // "7110" is kept as "7.1.1"
  std::string productBuild;
  std::string timestamp;  // the server's clock, seconds since 1970-01-01 UTC
  std::string loginMethod;
  // Server time minus PC time, in seconds, when the answer was read; 0 without a timestamp
  // that reads as a time between 1970 and 9999.
  std::int64_t timeDifference = 0;
};

// A user or a group.
struct COfficeUser {
  std::string name;
  std::string id;
  std::string groups;
  std::string users;
};

// A facility.
struct COfficeFacilities {
  std::string id;
  std::string name;
  std::string group;
};

}  // namespace groupware
