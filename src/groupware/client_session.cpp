/*
 * Binds the API client to one sync run. Configure copies the run's account into the session and
 * its connection settings into the client's request sender; later calls pass those stored account
 * fields, so it comes first. The lists object gets a fetch through the client's windowed fetch,
 * with errors reported, and a writer for program-log lines. QueryVersion resets and refills the
 * version info that TimeDifference reads.
 */
#include "groupware/client_session.h"

#include "core/stored_credentials.h"
#include "groupware/answer_reader.h"

namespace groupware {

ClientSession::ClientSession(CJsSubClass2& client, const platform::Clock& clock,
                             const core::SettingsStore& settings)
    : client_(client),
      clock_(clock),
      settings_(settings),
      lists_(
          clock, settings,
          [this](int method, bool with_date_range, std::vector<std::string>* answers) {
            // The lambda captures this, so it reads the account fields when it is called and uses
            // whatever Configure last set.
            return client_.FetchWindowed(method, account_, password_, user_id_, answers,
                                         with_date_range, true);
          },
          // Cache lines belong in the program log only; the client's trace would show them as
          // messages at the levels that show traces.
          [this](std::string_view line) { client_.log().Trace(line); }) {}

void ClientSession::Configure(const core::RunSettings& settings) {
  client_.set_url(settings.url);
  account_ = settings.login_name;
  password_ = settings.password;
  user_id_ = settings.user_id;
  transport::RequestSender& sender = client_.sender();
  sender.set_proxy_mode(settings.http_connect);
  sender.set_client_certificate_subject(settings.client_auth);
  // The stored user and password come from the settings store's authentication section, not from
  // the run settings.
  sender.set_stored_credentials(
      settings_.GetString(core::kAuthenticateSection, core::kStoredUserKey),
      settings_.GetString(core::kAuthenticateSection, core::kStoredPasswordKey));
}

int ClientSession::QueryVersion(std::string* version_fields) {
  std::string answer;
  // Reset before the call, so a failed or unreadable answer leaves no earlier server's time
  // difference behind.
  version_ = VersionInfo{};  // nothing of an earlier server's answer stays
  int outcome =
      client_.CallApi(method::kGetVersionInfo, account_, password_, user_id_, &answer, false);
  if (outcome != 0) return outcome;
  if (!ReadVersionInfo(answer, clock_, version_)) {
    client_.log().Trace("XML:バージョン情報を読み取れませんでした。");
    // An unreadable answer still returns 0 and leaves version_fields untouched, so the caller sees
    // success without fields.
    return outcome;
  }
  *version_fields = version_.productVersion + " " + version_.productBuild;
  return outcome;
}

std::vector<core::NamedId> ClientSession::UserList() const {
  std::vector<core::NamedId> users;
  users.reserve(lists_.users().size());
  for (const COfficeUser& user : lists_.users()) users.push_back({user.name, user.id});
  return users;
}

std::vector<core::NamedId> ClientSession::FacilityList() const {
  std::vector<core::NamedId> facilities;
  facilities.reserve(lists_.facilities().size());
  for (const COfficeFacilities& facility : lists_.facilities()) {
    facilities.push_back({facility.name, facility.id});
  }
  return facilities;
}

int ClientSession::SendSync(int method, std::string_view items, std::string* document,
                            std::string* answer) {
  SyncKind kind;
  switch (method) {
    case method::kScheduleSync:
      kind = SyncKind::kSchedule;
      break;
    case method::kTodoSync:
      kind = SyncKind::kToDo;
      break;
    case method::kAddressSync:
      kind = SyncKind::kAddress;
      break;
    // Any other method number returns kFailedExchange (-1) and sends nothing.
    default:
      return kFailedExchange;
  }
  return client_.SendSync(kind, account_, password_, user_id_, items, document, answer);
}

}  // namespace groupware
