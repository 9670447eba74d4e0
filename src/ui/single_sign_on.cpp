/*
 * Turns the stored account into a login. ReadSingleSignOnAccount reads the Office7 keys.
 * PlanSingleSignOn then chooses between refusing, posting the form in the program's browser
 * window, or opening an address in the default browser. RunSingleSignOn carries out that plan
 * through the host, the shell or the embedded hook. The helpers above build the form body, the
 * target with its trailing "?" and the random token, so the plan can be checked without a window.
 */
#include "ui/single_sign_on.h"

#include "core/app_strings.h"
#include "platform/text.h"

namespace ui {
namespace {

// The submit button's caption, ログイン, as the form sends it.
constexpr std::string_view kSubmit = "%E3%83%AD%E3%82%B0%E3%82%A4%E3%83%B3";

}  // namespace

SingleSignOnAccount ReadSingleSignOnAccount(const core::SettingsStore& settings) {
  SingleSignOnAccount account;
  account.url = settings.GetString("Office7", "URL");
  account.login_method = settings.GetString("Office7", "LoginMethod");
  account.login_name = settings.GetString("Office7", "User");
  account.user_id = settings.GetString("Office7", "ID");
  account.password = settings.GetString("Office7", "PassWord");
  return account;
}

std::string LoginFormData(const SingleSignOnAccount& account) {
  // PlanSingleSignOn refuses this method before asking for a form, so the empty result only
  // matters to direct callers.
  if (account.login_method == kUnknownLoginMethod) return {};
  std::string form = "_System=login&_Login=1&LoginMethod=";
  if (account.login_method == "2") {
    form += platform::PercentEncode(account.login_method);
    form += "&Password=" + platform::PercentEncode(account.password);
    form += "&_Account=" + platform::PercentEncode(account.login_name);
  } else {
    form += "&Password=" + platform::PercentEncode(account.password);
    form += "&_ID=" + platform::PercentEncode(account.user_id);
  }
  form += "&Submit=";
  form += kSubmit;
  return form;
}

std::string LoginTarget(std::string_view url) {
  std::string target(url);
  // For example, "x" becomes "x?", while "x?" stays as it is, so a token or a form can be appended
  // directly.
  if (!target.ends_with('?')) target += '?';
  return target;
}

std::string LoginToken(const std::function<unsigned()>& next) {
  std::string token(kTokenName);
  for (size_t i = 0; i < kTokenLength; ++i) {
    // Each call to next() picks one character. For example, next() returning 73 gives 73 % 71 = 2,
    // which picks 'B'.
    token += kTokenCharacters[next() % kTokenCharacters.size()];
  }
  token += '&';
  return token;
}

std::string NewLoginToken() {
  // A function-local static, seeded on first use and shared by every later call.
  static std::mt19937 generator{std::random_device{}()};
  return LoginToken([] { return static_cast<unsigned>(generator()); });
}

SingleSignOnPlan PlanSingleSignOn(const SingleSignOnAccount& account, std::string_view browser,
                                  bool send_with_address,
                                  const std::function<std::string()>& token) {
  SingleSignOnPlan plan;
  if (account.login_method == kUnknownLoginMethod) return plan;
  const std::string target = LoginTarget(account.url);
  if (browser == kEmbeddedBrowser) {
    plan.action = SingleSignOnPlan::Action::kEmbedded;
    plan.address = target;
    plan.form_data = LoginFormData(account);
    return plan;
  }
  plan.action = SingleSignOnPlan::Action::kDefaultBrowser;
  // With the switch on, the address is the target, then the token ending in '&', then the form, so
  // every field becomes a query parameter. The token is generated only in this branch.
  plan.address = send_with_address ? target + token() + LoginFormData(account) : target;
  return plan;
}

void RunSingleSignOn(const SingleSignOnPlan& plan, core::Host& host, platform::Shell& shell,
                     const std::function<void(const std::string& address,
                                              const std::string& form_data)>& open_embedded) {
  switch (plan.action) {
    case SingleSignOnPlan::Action::kRefuse:
      // The plan's default action, so any plan returned early by PlanSingleSignOn lands here.
      host.ShowMessageBox(kUnknownLoginMethodText, core::kApplicationTitle,
                          core::mb::kOk | core::mb::kIconExclamation);
      break;
    case SingleSignOnPlan::Action::kEmbedded:
      open_embedded(plan.address, plan.form_data);
      break;
    case SingleSignOnPlan::Action::kDefaultBrowser:
      // A desktop without a browser handler must not look like a login that went through.
      if (!shell.Open(plan.address)) {
        host.ShowMessageBox(kNoBrowserText, core::kApplicationTitle,
                            core::mb::kOk | core::mb::kIconExclamation);
      }
      break;
  }
}

}  // namespace ui
