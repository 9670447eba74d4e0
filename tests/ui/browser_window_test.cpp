// The single sign-on in the program's own browser window against the groupware simulator, which
// records the login form the window posts and answers with the user it logged in: the form for
// each login method, with a password and a login name that need encoding.
#include "ui/browser_window.h"

#include <QApplication>
#include <QSignalSpy>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <QtTest>
#include <memory>

#include "artefact.h"
#include "core/settings_store.h"
#include "mock/temp_folder.h"
#include "platform/clock.h"
#include "platform/shell.h"
#include "program_under_test.h"
#include "transport/test_peers.h"
#include "ui/program.h"
#include "ui/single_sign_on.h"

namespace {

constexpr int kLoadMs = 60000;

// A user whose login name and password hold what a form must not take plainly.
const std::string kPassword = "p&a=s%s+ w日本";
const std::string kAccount = "木村&k=1";
const std::string kUserId = "9";

using testing_support::ProgramUnderTest;

// The simulator with one more user, whose name and password need encoding.
std::unique_ptr<testing_support::GroupwareSim> StartSim() {
  auto sim = std::make_unique<testing_support::GroupwareSim>(std::vector<std::string>{
      "--seed-number", "3", "--schedules", "0", "--todos", "0", "--addresses", "0"});
  nlohmann::json state = sim->Admin("GET", "/_sim/state");
  state["users"].push_back({{"id", kUserId},
                            {"name", "木村 恵"},
                            {"account", kAccount},
                            {"password", kPassword},
                            {"group", "1"}});
  sim->Admin("POST", "/_sim/reset", {{"state", state}});
  return sim;
}

// The login forms the simulator received, in order.
std::vector<nlohmann::json> LoginForms(const testing_support::GroupwareSim& sim) {
  std::vector<nlohmann::json> forms;
  for (const nlohmann::json& request : sim.Admin("GET", "/_sim/requests")) {
    if (request.contains("login") && !request["login"].is_null()) forms.push_back(request["login"]);
  }
  return forms;
}

QString PageText(QWebEngineView& view) {
  QString text;
  bool done = false;
  view.page()->toPlainText([&](const QString& result) {
    text = result;
    done = true;
  });
  if (!QTest::qWaitFor([&] { return done; }, kLoadMs)) return QStringLiteral("(no answer)");
  return text.trimmed();
}

// The browser window the last command opened.
ui::BrowserWindow* LastBrowserWindow(ui::Program& program) {
  QList<ui::BrowserWindow*> windows = program.window().findChildren<ui::BrowserWindow*>();
  return windows.isEmpty() ? nullptr : windows.last();
}

}  // namespace

class BrowserWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void loginFormOfEachMethodReachesTheServerIntact_data();
  void loginFormOfEachMethodReachesTheServerIntact();
  void screenshot();
};

void BrowserWindowTest::loginFormOfEachMethodReachesTheServerIntact_data() {
  QTest::addColumn<QString>("method");
  QTest::addColumn<QString>("name_field");  // how the form names the user
  QTest::addColumn<QString>("login_method_value");
  QTest::newRow("2: by login name") << "2"
                                    << "_Account"
                                    << "2";
  QTest::newRow("1: by user id") << "1"
                                 << "_ID"
                                 << "";
  QTest::newRow("0: by user id") << "0"
                                 << "_ID"
                                 << "";
}

void BrowserWindowTest::loginFormOfEachMethodReachesTheServerIntact() {
  QFETCH(QString, method);
  QFETCH(QString, name_field);
  QFETCH(QString, login_method_value);
  auto sim = StartSim();
  ProgramUnderTest test;
  test.Set("Option", "Browser", "IE");
  test.program().window().LoadOptions();
  // The account is stored after the program started.
  test.Set("Office7", "URL", sim->Url());
  test.Set("Office7", "LoginMethod", method.toStdString());
  test.Set("Office7", "User", kAccount);
  test.Set("Office7", "ID", method == "2" ? "****" : kUserId);
  test.Set("Office7", "PassWord", kPassword);

  test.page().Click("button-server");
  ui::BrowserWindow* window = LastBrowserWindow(test.program());
  QVERIFY(window != nullptr);
  QVERIFY(window->isWindow());
  QVERIFY(window->isVisible());
  QVERIFY(window->profile()->isOffTheRecord());
  QSignalSpy loaded(window, &ui::BrowserWindow::loadFinished);
  QVERIFY(loaded.wait(kLoadMs));
  QVERIFY(loaded.first().first().toBool());

  const std::vector<nlohmann::json> forms = LoginForms(*sim);
  QCOMPARE(forms.size(), size_t{1});
  const nlohmann::json& form = forms[0];
  const std::string user = name_field == "_Account" ? kAccount : kUserId;
  nlohmann::json expected = {{"_System", "login"},
                             {"_Login", "1"},
                             {"LoginMethod", login_method_value.toStdString()},
                             {"Password", kPassword},
                             {name_field.toStdString(), user},
                             {"Submit", "ログイン"}};
  QCOMPARE(QString::fromStdString(form.dump()), QString::fromStdString(expected.dump()));
  QCOMPARE(PageText(*window->view()), QString("logged in: 木村 恵"));
}

void BrowserWindowTest::screenshot() {
  auto sim = StartSim();
  ui::BrowserWindow window;
  QSignalSpy loaded(&window, &ui::BrowserWindow::loadFinished);
  window.Post(ui::LoginTarget(sim->Url()),
              ui::LoginFormData({sim->Url(), "1", kAccount, kUserId, kPassword}));
  window.resize(640, 400);
  window.show();
  QVERIFY(loaded.wait(kLoadMs));
  QVERIFY(QTest::qWaitForWindowExposed(&window));
  // The engine paints a moment after the load ended.
  QTRY_VERIFY_WITH_TIMEOUT(testing_support::Colours(testing_support::Picture(window)) >= 16,
                           kLoadMs);
  QVERIFY(testing_support::KeepScreenshot(window, "browser-window"));
}

int main(int argc, char** argv) {
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication app(argc, argv);
  BrowserWindowTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "browser_window_test.moc"
