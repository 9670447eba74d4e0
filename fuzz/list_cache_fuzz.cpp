// The user and facility cache files: any contents are read or refused, and a list written to
// the cache reads back as it was, but for tabs and line breaks in fields, which come back as
// blanks, and characters CP932 lacks, which come back as "?".
//
// Input: the fields of the list, each ended by a 0xFF byte (which UTF-8 text never holds),
// four to a user and three to a facility; what follows the last 0xFF is also read as the
// plain text of a cache file.
#include <algorithm>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "groupware/users_facilities.h"
#include "platform/cp932.h"

namespace {

std::string AsCached(std::string field) {
  std::replace_if(
      field.begin(), field.end(), [](char c) { return c == '\t' || c == '\r' || c == '\n'; }, ' ');
  return platform::Cp932ToUtf8(platform::Utf8ToCp932(field));
}

template <typename Record, size_t N>
void CheckRoundTrip(const std::vector<std::string>& fields, std::string Record::*const (&order)[N],
                    std::string (*write)(const std::vector<Record>&),
                    std::vector<Record> (*read)(std::string_view)) {
  std::vector<Record> list(fields.size() / N);
  for (size_t i = 0; i < list.size() * N; ++i) list[i / N].*order[i % N] = fields[i];
  const std::vector<Record> back = read(write(list));
  fuzz::Check(back.size() == list.size(), "the cache holds every record");
  for (size_t i = 0; i < list.size(); ++i) {
    for (size_t f = 0; f < N; ++f) {
      fuzz::Check(back[i].*order[f] == AsCached(list[i].*order[f]),
                  "a field reads back as it was written");
    }
  }
}

std::string groupware::COfficeUser::*const kUserOrder[] = {
    &groupware::COfficeUser::name, &groupware::COfficeUser::id, &groupware::COfficeUser::groups,
    &groupware::COfficeUser::users};
std::string groupware::COfficeFacilities::*const kFacilityOrder[] = {
    &groupware::COfficeFacilities::id, &groupware::COfficeFacilities::name,
    &groupware::COfficeFacilities::group};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  std::string_view rest = fuzz::AsText(data, size);

  groupware::UsersOfCacheFile(rest);
  groupware::FacilitiesOfCacheFile(rest);

  std::vector<std::string> fields;
  for (size_t at; (at = rest.find('\xFF')) != std::string_view::npos;) {
    fields.emplace_back(rest.substr(0, at));
    rest.remove_prefix(at + 1);
  }
  const std::string file = groupware::EncodeCacheText(rest);
  const size_t lines = rest.empty() ? 0 : std::count(rest.begin(), rest.end() - 1, '\n') + 1;
  fuzz::Check(groupware::UsersOfCacheFile(file).size() == lines, "a user a line");
  fuzz::Check(groupware::FacilitiesOfCacheFile(file).size() == lines, "a facility a line");

  CheckRoundTrip(fields, kUserOrder, groupware::UserCacheFile, groupware::UsersOfCacheFile);
  CheckRoundTrip(fields, kFacilityOrder, groupware::FacilityCacheFile,
                 groupware::FacilitiesOfCacheFile);
  return 0;
}
