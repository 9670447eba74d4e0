// The reader of the server's answers: any text is read or refused, never crashes, and a
// version answer yields a time difference that a PC clock and a server clock can have.
#include <cstdint>
#include <vector>

#include "fuzz_support.h"
#include "groupware/answer_reader.h"
#include "platform/clock.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  const std::string_view answer = fuzz::AsText(data, size);

  std::vector<groupware::CDataEntry> entries;
  std::vector<groupware::COfficeUser> users;
  std::vector<groupware::COfficeFacilities> facilities;
  const bool read = groupware::ReadResultStructs(answer, entries);
  fuzz::Check(read || entries.empty(), "a refused answer adds no entries");
  groupware::ReadResultStructs(answer, users);
  groupware::ReadResultStructs(answer, facilities);

  // 2010-08-20 03:04:05 UTC.
  const platform::FixedClock clock(platform::FromEpochSeconds(1282273445));
  groupware::VersionInfo version;
  if (groupware::ReadVersionInfo(answer, clock, version)) {
    // The server clock lies between 1970 and the end of 9999.
    fuzz::Check(version.timeDifference >= -1282273445 &&
                    version.timeDifference <= 253402300799 - 1282273445,
                "the time difference is one a server clock can have");
  }
  return 0;
}
