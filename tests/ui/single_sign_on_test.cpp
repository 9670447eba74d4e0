// The single sign-on's decisions: the login form by login method with its values
// percent-encoded as UTF-8, the token, the address for each browser choice, the message for an
// unknown login method; and the program's command, which reads the account when it is chosen.
#include "ui/single_sign_on.h"

#include <QApplication>
#include <QtTest>
#include <set>

#include "core/app_strings.h"
#include "core/settings_store.h"
#include "mock/recording_shell.h"
#include "mock/scripted_host.h"
#include "mock/temp_folder.h"
#include "platform/clock.h"
#include "platform/text.h"
#include "program_under_test.h"
#include "ui/pim_viewer.h"
#include "ui/program.h"

using testing_support::HostCall;

namespace {

// The submit value: ログイン as UTF-8, percent-encoded.
const std::string kSubmit = "Submit=%E3%83%AD%E3%82%B0%E3%82%A4%E3%83%B3";

// Builds the account that every expected form string below is made from: name "yamada", id "17"
// and password "secret", with only the login method varying between rows.
ui::SingleSignOnAccount Account(std::string method) {
  return {"http://groupware.example/cgi-bin/cbag/ag.cgi", std::move(method), "yamada", "17",
          "secret"};
}

// Accepts only ASCII letters and digits, the 62 characters a token body may use; twoTokensDiffer
// checks each of the 120 body characters against it.
bool IsTokenCharacter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

}  // namespace

class SingleSignOnTest : public QObject {
  Q_OBJECT

 private slots:
  void formDataByLoginMethod_data();
  void formDataByLoginMethod();
  void valuesArePercentEncodedAsUtf8_data();
  void valuesArePercentEncodedAsUtf8();
  void storedValuesReachTheFormIntact();
  void tokenPicksItsCharactersByTheRandomNumberModulo71();
  void twoTokensDiffer();
  void addressForEachBrowserChoice();
  void unknownLoginMethodShowsTheMessageAndOpensNothing();
  void browserThatDoesNotStartIsReported();
  void programReadsTheAccountWhenTheCommandIsChosen();
  void nothingOpensWhileTheWindowIsBusy();
};

void SingleSignOnTest::formDataByLoginMethod_data() {
  QTest::addColumn<QString>("method");
  QTest::addColumn<QString>("expected");
  // By login name for "2", by user id for any other method; the method itself only with "2".
  QTest::newRow("2")
      << "2"
      << QString::fromStdString(
             "_System=login&_Login=1&LoginMethod=2&Password=secret&_Account=yamada&" + kSubmit);
  // Methods "0" and "1" give the same form: LoginMethod stays empty and the user is sent by _ID=17
  // instead of _Account.
  for (const char* method : {"0", "1"}) {
    QTest::newRow(method) << method
                          << QString::fromStdString(
                                 "_System=login&_Login=1&LoginMethod=&Password=secret&_ID=17&" +
                                 kSubmit);
  }
  // An unknown method is expected to give an empty form; a null QString compares equal to the
  // empty string LoginFormData returns.
  QTest::newRow("****") << "****" << QString();
}

void SingleSignOnTest::formDataByLoginMethod() {
  QFETCH(QString, method);
  QFETCH(QString, expected);
  // The fetched method goes back to std::string for the call, and the result is compared as
  // QString so that a failure prints both texts readably.
  QCOMPARE(QString::fromStdString(ui::LoginFormData(Account(method.toStdString()))), expected);
}

void SingleSignOnTest::valuesArePercentEncodedAsUtf8_data() {
  QTest::addColumn<QString>("value");
  QTest::addColumn<QString>("encoded");
  // '&' and '=' are escaped, so a value can never start a new form field or end its own.
  QTest::newRow("form separators") << "a&b=c"
                                   << "a%26b%3Dc";
  QTest::newRow("percent") << "100%"
                           << "100%25";
  // A blank becomes %20 and a '+' becomes %2B, so neither of them passes through as a literal '+'.
  QTest::newRow("plus and blank") << "a+b c"
                                  << "a%2Bb%20c";
  // Each UTF-8 byte becomes its own %XX: two characters of three bytes each give six escapes.
  QTest::newRow("Japanese") << "日本"
                            << "%E6%97%A5%E6%9C%AC";
  // Letters, digits and "-._~" pass unchanged, while every other byte in these rows is escaped.
  QTest::newRow("unreserved stay") << "Az09-._~"
                                   << "Az09-._~";
  // Even '?', '/' and '#' are escaped, so a value can hold them without changing the address
  // around it.
  QTest::newRow("question mark and slash") << "?/#"
                                           << "%3F%2F%23";
}

void SingleSignOnTest::valuesArePercentEncodedAsUtf8() {
  QFETCH(QString, value);
  QFETCH(QString, encoded);
  // toStdString yields UTF-8, so PercentEncode receives the Japanese row as UTF-8 bytes, which is
  // what the expected escapes assume.
  QCOMPARE(QString::fromStdString(platform::PercentEncode(value.toStdString())), encoded);
}

void SingleSignOnTest::storedValuesReachTheFormIntact() {
  // The settings file holds CP932; the account comes back as UTF-8 and is encoded as such.
  testing_support::TempFolder temp;
  // The store sits in a fresh temporary folder, so no real settings can leak into the account.
  core::SettingsStore settings(temp.path());
  settings.PutString("Office7", "URL", "http://127.0.0.1:1/ag.cgi");
  settings.PutString("Office7", "LoginMethod", "2");
  // The name mixes Japanese with '&' and '=', so both the character conversion and the escaping
  // show up in _Account.
  settings.PutString("Office7", "User", "山田&=");
  // With method "2" the form carries _Account and not _ID, so this id must not appear anywhere in
  // the result.
  settings.PutString("Office7", "ID", "****");
  settings.PutString("Office7", "PassWord", "パス%ワ+ド");
  // Reading goes through the same store that wrote the values, so conversion on writing and on
  // reading are covered together.
  const ui::SingleSignOnAccount account = ui::ReadSingleSignOnAccount(settings);
  QCOMPARE(QString::fromStdString(ui::LoginFormData(account)),
           QString::fromStdString("_System=login&_Login=1&LoginMethod=2"
                                  "&Password=%E3%83%91%E3%82%B9%25%E3%83%AF%2B%E3%83%89"
                                  "&_Account=%E5%B1%B1%E7%94%B0%26%3D&" +
                                  kSubmit));
}

void SingleSignOnTest::tokenPicksItsCharactersByTheRandomNumberModulo71() {
  // Indexes into "AaBb...Zz1234567890987654321": 0 'A', 1 'a', 52 '1', 61 '0', 62 '9', 70 '1';
  // 71 and 142 come round to 'A', 72 to 'a'.
  const std::vector<unsigned> numbers = {0, 1, 52, 61, 62, 70, 71, 142, 72};
  // The characters the numbers above select, in the same order; the generator below wraps around,
  // so the token body repeats this pattern.
  const std::string picked = "Aa1091AAa";
  size_t at = 0;
  // The lambda hands out the numbers in turn and wraps, so LoginToken may call it any number of
  // times; the expected body assumes one call per character.
  const std::string token = ui::LoginToken([&] { return numbers[at++ % numbers.size()]; });
  // Every token starts with "sc1op=" and ends with "&", so it can be placed directly before the
  // form fields in an address.
  std::string expected = "sc1op=";
  // The body has 120 characters: picked has 9, so that is 13 full rounds (117) plus "Aa1".
  for (size_t i = 0; i < 120; ++i) expected += picked[i % picked.size()];
  expected += "&";
  QCOMPARE(QString::fromStdString(token), QString::fromStdString(expected));
}

void SingleSignOnTest::twoTokensDiffer() {
  // NewLoginToken draws from its own random source, unlike LoginToken, which takes the numbers
  // from the caller.
  const std::string first = ui::NewLoginToken();
  const std::string second = ui::NewLoginToken();
  QVERIFY(first != second);
  for (const std::string& token : {first, second}) {
    // 6 characters for "sc1op=", 120 for the body and 1 for "&" give 127, the length
    // programReadsTheAccountWhenTheCommandIsChosen also expects.
    QCOMPARE(token.size(), size_t{6 + 120 + 1});
    QVERIFY(token.starts_with("sc1op="));
    QVERIFY(token.ends_with("&"));
    // The whole token is the failure message, so a bad character can be found in it.
    for (char c : token.substr(6, 120)) QVERIFY2(IsTokenCharacter(c), token.c_str());
  }
  // Random, not a short cycle: a good share of the set shows up in one token.
  std::set<char> seen(first.begin() + 6, first.end() - 1);
  // Out of 62 possible characters, a generator that repeats a cycle of 30 or fewer values could
  // never show more than 30 distinct ones.
  QVERIFY(seen.size() > 30);
}

void SingleSignOnTest::addressForEachBrowserChoice() {
  using Action = ui::SingleSignOnPlan::Action;
  // The plans add "?" to an account URL that has none.
  const std::string target = "http://groupware.example/cgi-bin/cbag/ag.cgi?";
  const std::string form = ui::LoginFormData(Account("2"));
  // A fixed token replaces the random one, so the default-browser address can be compared whole.
  auto token = [] { return std::string("sc1op=TOKEN&"); };

  // The "IE" choice embeds the page: the address is the bare target and the form travels apart
  // from it, in form_data.
  ui::SingleSignOnPlan plan = ui::PlanSingleSignOn(Account("2"), "IE", true, token);
  QCOMPARE(plan.action, Action::kEmbedded);
  QCOMPARE(plan.address, target);
  QCOMPARE(plan.form_data, form);

  // For the default browser the token comes first after the "?", followed by the form.
  plan = ui::PlanSingleSignOn(Account("2"), "Default", true, token);
  QCOMPARE(plan.action, Action::kDefaultBrowser);
  QCOMPARE(plan.address, target + "sc1op=TOKEN&" + form);

  // Without the switch the user logs in by hand on the bare page.
  plan = ui::PlanSingleSignOn(Account("1"), "Default", false, token);
  QCOMPARE(plan.action, Action::kDefaultBrowser);
  QCOMPARE(plan.address, target);

  // A URL that ends with "?" gets no second one.
  ui::SingleSignOnAccount asked = Account("1");
  asked.url = target;
  // Neither choice adds a second "?"; for "IE" the address is the URL exactly as stored.
  QCOMPARE(ui::PlanSingleSignOn(asked, "Default", false, token).address, target);
  QCOMPARE(ui::PlanSingleSignOn(asked, "IE", false, token).address, target);
}

void SingleSignOnTest::unknownLoginMethodShowsTheMessageAndOpensNothing() {
  testing_support::ScriptedHost host;
  testing_support::RecordingShell shell;
  // Counts calls of the embedding callback, which must stay at 0.
  int embedded = 0;
  for (const char* browser : {"IE", "Default"}) {
    // One scripted answer is needed per run, because each browser choice shows the message box
    // once.
    host.AnswerNextMessageBox(core::id::kOk);
    ui::RunSingleSignOn(ui::PlanSingleSignOn(Account("****"), browser, true), host, shell,
                        [&](const std::string&, const std::string&) { ++embedded; });
  }
  const std::vector<HostCall> boxes = host.CallsOf(HostCall::kMessageBox);
  QCOMPARE(boxes.size(), size_t{2});
  for (const HostCall& box : boxes) {
    QCOMPARE(QString::fromStdString(box.text),
             QString("ログイン方法を特定できません。接続テストを行ってください。"));
    QCOMPARE(QString::fromStdString(box.caption), QString::fromUtf8(core::kApplicationTitle));
    // The masks pick the icon bits and the button bits out of the style, so each part is compared
    // on its own.
    QCOMPARE(box.style & core::mb::kIconMask, core::mb::kIconExclamation);
    QCOMPARE(box.style & core::mb::kButtonsMask, core::mb::kOk);
  }
  // Neither choice opened a browser or embedded a page.
  QVERIFY(shell.opened.empty());
  QCOMPARE(embedded, 0);
}

void SingleSignOnTest::browserThatDoesNotStartIsReported() {
  testing_support::ScriptedHost host;
  testing_support::RecordingShell shell;
  // Without the switch the plan carries only the bare address; what is tested here is only how a
  // failed start is reported.
  const ui::SingleSignOnPlan plan = ui::PlanSingleSignOn(Account("1"), "Default", false);
  ui::RunSingleSignOn(plan, host, shell, [](const std::string&, const std::string&) {});
  QVERIFY(host.CallsOf(HostCall::kMessageBox).empty());  // started: nothing to say
  // From now on the shell reports failure; it still records the address, as the count of two at
  // the end shows.
  shell.result = false;
  // The answer to the box that reports the missing browser.
  host.AnswerNextMessageBox(core::id::kOk);
  ui::RunSingleSignOn(plan, host, shell, [](const std::string&, const std::string&) {});
  const std::vector<HostCall> boxes = host.CallsOf(HostCall::kMessageBox);
  QCOMPARE(boxes.size(), size_t{1});
  QCOMPARE(QString::fromStdString(boxes[0].text), QString::fromUtf8(ui::kNoBrowserText.data()));
  QCOMPARE(shell.opened.size(), size_t{2});
}

namespace {

using testing_support::ProgramUnderTest;

// Collects every top-level widget that is a PimViewer; the busy-window test uses it to see whether
// "button-outlook" opened one.
std::vector<ui::PimViewer*> PimViewers() {
  std::vector<ui::PimViewer*> viewers;
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (auto* viewer = qobject_cast<ui::PimViewer*>(widget)) viewers.push_back(viewer);
  }
  return viewers;
}

}  // namespace

void SingleSignOnTest::programReadsTheAccountWhenTheCommandIsChosen() {
  ProgramUnderTest test;
  test.Set("Option", "Browser", "Default");
  test.Set("Option", "Browser.get", "yes");  // the switch reads "Yes" in any letter case
  // Options are loaded before the account keys exist, so the address can only hold the account if
  // the click reads it.
  test.program().window().LoadOptions();
  // The account dialog stores an account after the program started.
  test.Set("Office7", "URL", "http://127.0.0.1:9/cgi-bin/cbag/ag.cgi");
  test.Set("Office7", "LoginMethod", "1");
  test.Set("Office7", "ID", "5");
  test.Set("Office7", "PassWord", "pw&1");
  // A click on the page's "button-server" starts the single sign-on through the program.
  test.page().Click("button-server");
  QCOMPARE(test.shell().opened.size(), size_t{1});
  const std::string& address = test.shell().opened[0];
  const std::string target = "http://127.0.0.1:9/cgi-bin/cbag/ag.cgi?";
  QVERIFY2(address.starts_with(target + "sc1op="), address.c_str());
  QVERIFY2(
      address.ends_with("&_System=login&_Login=1&LoginMethod=&Password=pw%261&_ID=5&" + kSubmit),
      address.c_str());
  // form_size is the length from "_System=" to the end of the address.
  const size_t form_size = address.size() - address.find("_System=");
  // address = target + 127-character token + form, so the token keeps its full length between the
  // "?" and the form.
  QCOMPARE(address.size(), target.size() + 127 + form_size);
}

void SingleSignOnTest::nothingOpensWhileTheWindowIsBusy() {
  ProgramUnderTest test;
  test.Set("Option", "Browser", "Default");
  test.Set("Office7", "URL", "http://127.0.0.1:9/ag.cgi");
  test.Set("Office7", "LoginMethod", "2");
  test.program().window().LoadOptions();
  // No viewer may exist before the clicks, or the counts below would mean nothing.
  QVERIFY(PimViewers().empty());
  // With the menu open the window counts as busy, and both clicks below are dropped.
  test.program().window().set_menu_open(true);
  test.page().Click("button-server");
  test.page().Click("button-outlook");
  QVERIFY(test.shell().opened.empty());
  QVERIFY(PimViewers().empty());

  // Once the menu is closed, the same two clicks go through.
  test.program().window().set_menu_open(false);
  test.page().Click("button-server");
  // Browser.get is not set here, so only the bare address opens, even with login method "2".
  QCOMPARE(test.shell().opened, std::vector<std::string>{"http://127.0.0.1:9/ag.cgi?"});
  test.page().Click("button-outlook");
  QCOMPARE(PimViewers().size(), size_t{1});
  for (ui::PimViewer* viewer : PimViewers()) delete viewer;  // it uses the program's clock
}

// QTEST_MAIN creates the application object and runs each private slot in order.
QTEST_MAIN(SingleSignOnTest)
#include "single_sign_on_test.moc"
