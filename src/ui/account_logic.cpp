/*
 * Pure decision helpers for the account dialog, working only on strings, numbers and the groupware
 * records. Method checks feed AdoptMethod, which decides what a version answer does to the stored
 * method; AccessText builds the status line from the version answer with ClockText's part inside
 * it; UserChoices and ChoiceOfId build the user list and find the stored id in it; EntryProblem
 * checks OK's inputs.
 */
#include "ui/account_logic.h"

#include <cstdlib>

namespace ui::account {

bool KnownMethod(std::string_view method) {
  return method == "0" || method == "1" || method == "2";
}

bool UsesUserList(std::string_view method) { return method == "0" || method == "1"; }

bool FiltersByGroup(std::string_view method) { return method == "1"; }

// An unknown server method keeps the stored one. Examples: stored "****", server "1" gives {"1",
// false}; stored "0", server "1" gives {"1", true}; stored "1", server "5" gives {"1", false}.
MethodChange AdoptMethod(std::string_view stored, std::string_view server) {
  if (!KnownMethod(server)) return {std::string(stored), false};
  return {std::string(server), KnownMethod(stored) && stored != server};
}

std::string ClockText(std::int64_t server_minus_pc) {
  if (server_minus_pc == 0) return {};
  // The sign picks the word and llabs gives the size, so -3 and 3 both show 3 seconds.
  const std::string direction(server_minus_pc > 0 ? kClockBehind : kClockAhead);
  const long long seconds = std::llabs(static_cast<long long>(server_minus_pc));
  // "<br>PC時計%s %d 秒 " with the direction and the seconds.
  std::string text = "<br>PC時計" + direction + " ";
  text += std::to_string(seconds);
  text += " 秒 ";
  return text;
}

std::string AccessText(const groupware::VersionInfo& version) {
  std::string text = version.productName + " " + version.productVersion + "." +
                     version.productBuild + std::string(kAccessedSuffix) +
                     ClockText(version.timeDifference) + std::string(kCheckingUsers);
  // Only bytes in 'a'..'z' change, so the bytes of multibyte text pass through untouched; "abc
  // 8.1" becomes "ABC 8.1".
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

bool AuthenticationRefused(int outcome) {
  // 11201..11209: the request's authentication was missing, malformed or wrong.
  return outcome == 401 || (outcome >= 11201 && outcome <= 11209);
}

std::vector<UserChoice> UserChoices(const std::vector<groupware::COfficeUser>& users,
                                    std::string_view method,
                                    std::optional<std::string_view> group) {
  std::vector<UserChoice> choices;
  for (const groupware::COfficeUser& user : users) {
    // Any method but "0" with a group given keeps only exact matches on the groups field; with no
    // group every user passes.
    if (method != "0" && group && user.groups != *group) continue;
    bool seen = false;
    // A linear scan over what is already kept: the first user with an id wins with its name, and
    // later duplicates are dropped.
    for (const UserChoice& choice : choices) seen = seen || choice.id == user.id;
    if (seen) continue;
    choices.push_back({user.name, user.id});
  }
  return choices;
}

std::optional<size_t> ChoiceOfId(const std::vector<UserChoice>& choices, std::string_view id) {
  if (id.empty() || id == kNoId) return std::nullopt;
  for (size_t i = 0; i < choices.size(); ++i) {
    if (choices[i].id == id) return i;
  }
  return std::nullopt;
}

std::optional<std::string_view> EntryProblem(const OkInput& input) {
  // Checked first, so when both problems hold only the certificate message is returned.
  if (input.url_changed && input.certificate_stored && !input.certificate_chosen_again) {
    return kChooseCertificateAgain;
  }
  if (UsesUserList(input.method) && !input.user_chosen) return kChooseLoginName;
  return std::nullopt;
}

}  // namespace ui::account
