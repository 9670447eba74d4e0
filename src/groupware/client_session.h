// The groupware side of a sync run: the account of the run, the version query and the user
// and facility lists, over the API client; and the client's notice operation for the run.
#pragma once

#include <string>

#include "core/sync_engine.h"
#include "groupware/api_client.h"
#include "groupware/users_facilities.h"

namespace groupware {

class ClientSession : public core::GroupwareSession, public core::Notices {
 public:
  ClientSession(CJsSubClass2& client, const platform::Clock& clock,
                const core::SettingsStore& settings);

  void Configure(const core::RunSettings& settings) override;
  // "system.getVersionInfo" through a plain call (no window, no connection messages): the
  // call's outcome; the fields are the product version and build.
  int QueryVersion(std::string* version_fields) override;
  int LoadFacilities() override { return lists_.LoadFacilities(); }
  int LoadUsers() override { return lists_.LoadUsers(); }
  // CJsSubClass2::FetchWindowed with the run's account, errors reported.
  int FetchWindowed(int method, bool with_date_range, std::vector<std::string>* parts) override {
    return client_.FetchWindowed(method, account_, password_, user_id_, parts, with_date_range,
                                 true);
  }
  int FetchWindowedBytes(int method, bool with_date_range, std::vector<std::string>* parts,
                         bool* cp932) override {
    *cp932 = true;
    return client_.FetchWindowed(method, account_, password_, user_id_, parts, with_date_range,
                                 true, true);
  }
  std::int64_t TimeDifference() const override { return version_.timeDifference; }
  std::vector<std::string> FacilityNames() const override {
    std::vector<std::string> names;
    for (const COfficeFacilities& facility : lists_.facilities()) names.push_back(facility.name);
    return names;
  }

  std::vector<core::NamedId> UserList() const override;
  std::vector<core::NamedId> FacilityList() const override;
  // CJsSubClass2::SendSync with the run's account; -1 for a method that is no sync method.
  int SendSync(int method, std::string_view items, std::string* document,
               std::string* answer) override;

  int NoticeBox(std::string_view text, std::string_view caption, unsigned style) override {
    return client_.NoticeBox(text, caption, style);
  }
  bool HasCollected() const override { return !client_.collected_messages().empty(); }
  void ClearCollected() override { client_.ClearCollected(); }

  UsersFacilities& lists() { return lists_; }
  const VersionInfo& version() const { return version_; }

 private:
  CJsSubClass2& client_;
  const platform::Clock& clock_;
  const core::SettingsStore& settings_;
  std::string account_;
  std::string password_;
  std::string user_id_;
  UsersFacilities lists_;
  VersionInfo version_;
};

}  // namespace groupware
