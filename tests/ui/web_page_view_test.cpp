// The main window's bundled page in the web engine view: readiness and frame size, clicks,
// the page functions and their texts, calls made before the page is there, showing and hiding
// elements, and a view that stays on its page.
#include "ui/web_page_view.h"

#include <QApplication>
#include <QFile>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <memory>

namespace {

using std::chrono::milliseconds;

// Long enough that a view counting as ready means the page itself reported.
constexpr milliseconds kNoTimeout{120000};
// Upper bound, in milliseconds, for each poll on the engine; a wait that passes it fails the test.
constexpr int kWaitMs = 30000;

// The text "mes" shows at rest: after start-up, after write_message and when a delayed reset
// fires.
const QString kRestText = QStringLiteral("サイボウズOfficeと同期");

// This relies on view.widget() being the QWebEngineView, since the cast does not check the type.
QWebEnginePage* PageOf(ui::WebPageView& view) {
  return static_cast<QWebEngineView*>(view.widget())->page();
}

// Runs `script` in the page and gives its value; an invalid QVariant when it never answered.
QVariant Eval(ui::WebPageView& view, const QString& script) {
  struct Answer {
    bool done = false;
    QVariant value;
  };
  // Shared with the callback, so an answer that comes after a timeout writes into live memory, not
  // into a finished call frame.
  auto answer = std::make_shared<Answer>();
  PageOf(view)->runJavaScript(script, [answer](const QVariant& value) {
    answer->value = value;
    answer->done = true;
  });
  // qWaitFor keeps the event loop running, which the engine needs in order to deliver the answer;
  // on a timeout the invalid QVariant turns into empty strings and lists, so the comparisons fail.
  if (!QTest::qWaitFor([&] { return answer->done; }, kWaitMs)) return {};
  return answer->value;
}

// Whether the element with that id can be seen: "missing" when there is none.
QString Shown(ui::WebPageView& view, const QString& id) {
  // An opacity of '0' also counts as hidden, which matters for "wait" while it fades.
  return Eval(view, QStringLiteral(R"((function () {
      var e = document.getElementById('%1');
      if (!e) return 'missing';
      var s = getComputedStyle(e);
      return s.display !== 'none' && s.visibility !== 'hidden' && s.opacity !== '0'
          ? 'shown' : 'hidden';
    })())")
                        .arg(id))
      .toString();
}

// innerHTML is used, so the "<br>" in countdown texts is compared as markup.
QString MesHtml(ui::WebPageView& view) {
  return Eval(view, QStringLiteral("document.getElementById('mes').innerHTML")).toString();
}

// The source is only compared with the one at rest, to tell the busy image apart.
QString ImageSource(ui::WebPageView& view) {
  return Eval(view, QStringLiteral("document.getElementById('button-image').src")).toString();
}

// Replaces the page's timers with ones the test fires, so the page's delays are read, not
// waited for.
void InstallFakeTimers(ui::WebPageView& view) {
  // Ids are 1-based positions in fakeTimers, so clearTimeout with 0 or an unknown id does nothing;
  // only timers set after this call are captured. The trailing true gives Eval a value to return.
  Eval(view, QStringLiteral(R"(
      window.fakeTimers = [];
      window.setTimeout = function (fn, ms) {
        fakeTimers.push({fn: fn, ms: ms, live: true});
        return fakeTimers.length;
      };
      window.clearTimeout = function (id) {
        if (id > 0 && id <= fakeTimers.length) fakeTimers[id - 1].live = false;
      };
      true)"));
}

// Delays of the timers not yet fired or cleared, in the order they were set.
QVariantList PendingDelays(ui::WebPageView& view) {
  return Eval(view, QStringLiteral("fakeTimers.filter(function (t) { return t.live; })"
                                   ".map(function (t) { return t.ms; })"))
      .toList();
}

// The filter copies the live timers first, so a timer that a callback sets stays pending for a
// later call.
void FireTimers(ui::WebPageView& view) {
  Eval(view, QStringLiteral(R"(
      fakeTimers.filter(function (t) { return t.live; })
          .forEach(function (t) { t.live = false; t.fn(); });
      true)"));
}

// click() fires a DOM click without the mouse, so hidden elements can be clicked as well.
void ClickInPage(ui::WebPageView& view, const QString& id) {
  Eval(view, QStringLiteral("document.getElementById('%1').click(); true").arg(id));
}

// A view of `url` that records its clicks and ready reports.
struct Fixture {
  // By default the view shows the bundled main page with a timeout long enough never to fire
  // during a test.
  explicit Fixture(const QUrl& url = QUrl(QString::fromLatin1(ui::kMainPageUrl)),
                   milliseconds timeout = kNoTimeout)
      : view(url, timeout) {
    // The callbacks capture this, so they record into this fixture only as long as it stays where
    // it was built.
    view.on_click = [this](const QString& id) { clicks << id; };
    view.on_ready = [this] { ++ready_calls; };
    // The window is 2 larger each way than the 208 x 136 frame that BundledPageReportsItsFrame
    // checks.
    view.widget()->resize(210, 138);
    view.widget()->show();
  }

  ui::WebPageView view;
  // The ids in the order they arrived from the page.
  QStringList clicks;
  // Each test that checks this expects exactly 1.
  int ready_calls = 0;
};

}  // namespace

class WebPageViewTest : public QObject {
  Q_OBJECT

 private slots:
  void BundledPageReportsItsFrame();
  void StartShowsTheButtonAndHidesTheIndicators_data();
  void StartShowsTheButtonAndHidesTheIndicators();
  void ClicksOnButtonsReachTheProgram();
  void PageFunctions_data();
  void PageFunctions();
  void CallsBeforeReadyWaitInOrder();
  void ShowElementTogglesDisplay();
  void NavigationAwayIsRefused_data();
  void NavigationAwayIsRefused();
  void NoWindowOpens();
  void MouseOnThePage();
  void MissingPageIsReadyAfterTheTimeout_data();
  void MissingPageIsReadyAfterTheTimeout();
  void PageWithoutFrameReportsNoSize();
  void ViewOutlivesItsWidget();
};

void WebPageViewTest::BundledPageReportsItsFrame() {
  Fixture f;
  // Straight after construction the page is still loading, so the view is not ready.
  QVERIFY(!f.view.ready());
  QTRY_VERIFY_WITH_TIMEOUT(f.view.ready(), kWaitMs);
  // on_ready fires once, however long the view stays ready.
  QCOMPARE(f.ready_calls, 1);
  // The page itself, with no stand-in button over it.
  QCOMPARE(f.view.widget()->findChild<QPushButton*>(), nullptr);

  // The frame is 208 x 136 plus its border, and the window is sized to exactly that.
  const QVariantList style = Eval(f.view, QStringLiteral(R"((function () {
          var s = getComputedStyle(document.getElementById('id_waku'));
          return [s.width, s.height, s.boxSizing, parseFloat(s.borderLeftWidth),
                  parseFloat(s.borderRightWidth), parseFloat(s.borderTopWidth),
                  parseFloat(s.borderBottomWidth)];
        })())"))
                                 .toList();
  // Seven values: width, height, box sizing and the four borders.
  QCOMPARE(style.size(), 7);
  QCOMPARE(style[0].toString(), QStringLiteral("208px"));
  QCOMPARE(style[1].toString(), QStringLiteral("136px"));
  QCOMPARE(style[2].toString(), QStringLiteral("content-box"));
  for (int i = 3; i < 7; ++i) QVERIFY2(style[i].toDouble() > 0, "the frame has a border");
  // FrameSize adds both borders, rounded, to the content box; with 1 px borders, for example, it
  // gives 210 x 138.
  QCOMPARE(f.view.FrameSize(), QSize(208 + qRound(style[3].toDouble() + style[4].toDouble()),
                                     136 + qRound(style[5].toDouble() + style[6].toDouble())));

  // The frame starts at the window's corner; around it the window shows through.
  QCOMPARE(Eval(f.view,
                QStringLiteral("var r = document.getElementById('id_waku').getBoundingClientRect();"
                               "[r.left, r.top]"))
               .toList(),
           (QVariantList{0, 0}));
  QCOMPARE(Eval(f.view, QStringLiteral("[getComputedStyle(document.documentElement)"
                                       ".backgroundColor, getComputedStyle(document.body)"
                                       ".backgroundColor]"))
               .toList(),
           (QVariantList{QStringLiteral("rgba(0, 0, 0, 0)"), QStringLiteral("rgba(0, 0, 0, 0)")}));
  // The page background and the view's own background are both fully transparent, so the window
  // shows through.
  QCOMPARE(PageOf(f.view)->backgroundColor().alpha(), 0);
}

void WebPageViewTest::StartShowsTheButtonAndHidesTheIndicators_data() {
  QTest::addColumn<QString>("id");
  QTest::addColumn<QString>("shown");
  for (const char* id :
       {"id_waku", "button-image", "mes", "button-server", "button-outlook", "button-close"}) {
    QTest::newRow(id) << QString::fromLatin1(id) << QStringLiteral("shown");
  }
  // Indicators and optional buttons start hidden until the program shows them.
  for (const char* id : {"wait", "button-write_message", "button-info", "button-support",
                         "button-auto", "button-delete"}) {
    QTest::newRow(id) << QString::fromLatin1(id) << QStringLiteral("hidden");
  }
}

void WebPageViewTest::StartShowsTheButtonAndHidesTheIndicators() {
  QFETCH(QString, id);
  QFETCH(QString, shown);
  Fixture f;
  QTRY_VERIFY_WITH_TIMEOUT(f.view.ready(), kWaitMs);
  QCOMPARE(Shown(f.view, id), shown);
  // At start, mes holds the rest text in every row, whichever id is tested.
  QCOMPARE(MesHtml(f.view), kRestText);
}

void WebPageViewTest::ClicksOnButtonsReachTheProgram() {
  Fixture f;
  QTRY_VERIFY_WITH_TIMEOUT(f.view.ready(), kWaitMs);
  // Hidden elements too: the page clicks "button-write_message" itself. Elements that are not
  // buttons send nothing.
  const QStringList ids = {"button-image", "mes",         "button-server",
                           "id_waku",      "button-info", "button-write_message",
                           "button-close", "wait",        "button-outlook"};
  // All clicks are sent in one go; the expected list keeps their order and leaves out "mes",
  // "id_waku" and "wait".
  for (const QString& id : ids) ClickInPage(f.view, id);
  QTRY_COMPARE_WITH_TIMEOUT(f.clicks,
                            (QStringList{"button-image", "button-server", "button-info",
                                         "button-write_message", "button-close", "button-outlook"}),
                            kWaitMs);
}

// Columns: page calls run in order, the expected mes, whether the image left its rest source,
// whether "wait" shows, the pending timer delays, and the clicks the page sends itself before and
// after its timers fire.
void WebPageViewTest::PageFunctions_data() {
  QTest::addColumn<QStringList>("calls");
  QTest::addColumn<QString>("mes");
  QTest::addColumn<bool>("busy_image");
  QTest::addColumn<bool>("wait_shown");
  QTest::addColumn<QVariantList>("pending_delays");
  QTest::addColumn<QStringList>("clicks");
  QTest::addColumn<QStringList>("clicks_after_delay");

  const QString running = QStringLiteral("サイボウズOfficeと同期中・・・");
  const QString count_3 = QStringLiteral("終了まで 3<br>クリックでキャンセル");
  const QStringList none;
  const QStringList write_click = {"button-write_message"};
  // start: busy image, "wait" shown, no timer.
  QTest::newRow("start") << QStringList{"start_message()"} << running << true << true
                         << QVariantList{} << none << none;
  // end sets a 3000 ms timer; when it fires, the rest text returns and "button-write_message" is
  // clicked.
  QTest::newRow("end, rest after 3 s")
      << QStringList{"start_message()", "end_message()"} << QStringLiteral("同期が終了しました。")
      << false << false << QVariantList{3000} << none << write_click;
  // exit_message after a countdown behaves like end_message.
  QTest::newRow("exit cancelled, rest after 3 s")
      << QStringList{"CountDown_message(2)", "exit_message()"}
      << QStringLiteral("自動終了はキャンセルしました。") << false << false << QVariantList{3000}
      << none << write_click;
  QTest::newRow("countdown") << QStringList{"start_message()", "CountDown_message(3)"} << count_3
                             << true << false << QVariantList{} << none << none;
  // A count of 0 is still shown, and it starts no timer or click.
  QTest::newRow("countdown at 0") << QStringList{"CountDown_message(0)"}
                                  << QStringLiteral("終了まで 0<br>クリックでキャンセル") << false
                                  << false << QVariantList{} << none << none;
  // write_message clicks "button-write_message" at once and puts the rest text back.
  QTest::newRow("write") << QStringList{"CountDown_message(1)", "write_message()"} << kRestText
                         << false << false << QVariantList{} << write_click << none;
  // A run or a countdown that begins within the 3 s keeps its text.
  QTest::newRow("run starts before the rest text")
      << QStringList{"end_message()", "start_message()"} << running << true << true
      << QVariantList{} << none << none;
  // A countdown after end_message cancels the 3000 ms timer, so no delay is left pending.
  QTest::newRow("countdown starts before the rest text")
      << QStringList{"start_message()", "end_message()", "CountDown_message(3)"} << count_3 << false
      << false << QVariantList{} << none << none;
}

void WebPageViewTest::PageFunctions() {
  QFETCH(QStringList, calls);
  QFETCH(QString, mes);
  QFETCH(bool, busy_image);
  QFETCH(bool, wait_shown);
  QFETCH(QVariantList, pending_delays);
  QFETCH(QStringList, clicks);
  QFETCH(QStringList, clicks_after_delay);

  Fixture f;
  QTRY_VERIFY_WITH_TIMEOUT(f.view.ready(), kWaitMs);
  // The image source at rest is recorded before any call, so a change can be seen later.
  const QString rest_image = ImageSource(f.view);
  // The fake timers go in before the calls, so the page's delays are captured rather than run.
  InstallFakeTimers(f.view);

  // Call runs each text as script in the page.
  for (const QString& call : calls) f.view.Call(call);
  QCOMPARE(MesHtml(f.view), mes);
  QCOMPARE(ImageSource(f.view) != rest_image, busy_image);
  // "wait" fades in and out; wait until the fade has ended.
  const QString wait = wait_shown ? QStringLiteral("shown") : QStringLiteral("hidden");
  QTRY_COMPARE_WITH_TIMEOUT(Shown(f.view, QStringLiteral("wait")), wait, kWaitMs);
  QCOMPARE(PendingDelays(f.view), pending_delays);

  // Marker clicks before and after the delays have run place the page's own clicks in time.
  ClickInPage(f.view, QStringLiteral("button-server"));
  FireTimers(f.view);
  // A delay that existed has now fired and restored the rest text.
  if (!pending_delays.isEmpty()) QCOMPARE(MesHtml(f.view), kRestText);
  ClickInPage(f.view, QStringLiteral("button-close"));
  // The expected order: the page's immediate clicks, the first marker, the clicks from fired
  // timers, then the second marker.
  QTRY_COMPARE_WITH_TIMEOUT(
      f.clicks,
      clicks + QStringList{"button-server"} + clicks_after_delay + QStringList{"button-close"},
      kWaitMs);
}

void WebPageViewTest::CallsBeforeReadyWaitInOrder() {
  Fixture f;
  QVERIFY(!f.view.ready());
  // These calls come before the page is ready; the view holds them until it is.
  f.view.Call(QStringLiteral("start_message()"));
  f.view.ShowElement(QStringLiteral("button-auto"), true);
  f.view.ShowElement(QStringLiteral("button-info"), true);
  f.view.ShowElement(QStringLiteral("button-info"), false);
  f.view.Call(QStringLiteral("CountDown_message(2)"));
  f.view.Call(QStringLiteral("CountDown_message(1)"));
  QTRY_VERIFY_WITH_TIMEOUT(f.view.ready(), kWaitMs);

  // Only the order of the calls gives this state: the countdown after the run hides "wait",
  // the last number wins, the hide after the show wins.
  QCOMPARE(MesHtml(f.view), QStringLiteral("終了まで 1<br>クリックでキャンセル"));
  QCOMPARE(Shown(f.view, QStringLiteral("wait")), QStringLiteral("hidden"));
  QCOMPARE(Shown(f.view, QStringLiteral("button-auto")), QStringLiteral("shown"));
  QCOMPARE(Shown(f.view, QStringLiteral("button-info")), QStringLiteral("hidden"));
}

void WebPageViewTest::ShowElementTogglesDisplay() {
  Fixture f;
  QTRY_VERIFY_WITH_TIMEOUT(f.view.ready(), kWaitMs);
  const auto display = [&](const QString& id) {
    return Eval(f.view, QStringLiteral("document.getElementById('%1').style.display").arg(id))
        .toString();
  };
  // Showing sets display to "inline" and hiding sets it to "none"; the computed visibility
  // follows.
  for (const QString id : {"button-info", "button-support", "button-auto", "button-delete"}) {
    f.view.ShowElement(id, true);
    QCOMPARE(display(id), QStringLiteral("inline"));
    QCOMPARE(Shown(f.view, id), QStringLiteral("shown"));
    f.view.ShowElement(id, false);
    QCOMPARE(display(id), QStringLiteral("none"));
    QCOMPARE(Shown(f.view, id), QStringLiteral("hidden"));
  }
  // Ids that name nothing, or that would break out of a script string, change nothing and
  // leave the page working.
  for (const QString id : {"no-such-id", "x'); document.body.remove(); ('",
                           "x\"); document.body.remove(); (\"", "x\\', \n\u2028"}) {
    f.view.ShowElement(id, true);
  }
  // After those ids the page still works: a later ShowElement takes effect and the body with "mes"
  // is still there.
  f.view.ShowElement(QStringLiteral("button-delete"), true);
  QCOMPARE(display(QStringLiteral("button-delete")), QStringLiteral("inline"));
  QCOMPARE(Shown(f.view, QStringLiteral("mes")), QStringLiteral("shown"));
}

void WebPageViewTest::NavigationAwayIsRefused_data() {
  QTest::addColumn<QString>("script");
  QTest::addColumn<QUrl>("target");
  const QUrl local(QStringLiteral("http://127.0.0.1:1/x"));
  QTest::newRow("location") << QStringLiteral("window.location = 'http://127.0.0.1:1/x'") << local;
  QTest::newRow("link") << QStringLiteral(
                               "var a = document.createElement('a');"
                               "a.href = 'http://127.0.0.1:1/x';"
                               "document.body.appendChild(a); a.click()")
                        << local;
  QTest::newRow("form") << QStringLiteral(
                               "var form = document.createElement('form');"
                               "form.method = 'post'; form.action = 'http://127.0.0.1:1/x';"
                               "document.body.appendChild(form); form.submit()")
                        << local;
  // A bundled file other than the page itself is refused as well.
  QTest::newRow("another bundled file")
      << QStringLiteral("location.href = 'main.css'") << QUrl(QStringLiteral("qrc:/main/main.css"));
}

void WebPageViewTest::NavigationAwayIsRefused() {
  QFETCH(QString, script);
  QFETCH(QUrl, target);
  Fixture f;
  QTRY_VERIFY_WITH_TIMEOUT(f.view.ready(), kWaitMs);
  QWebEnginePage* page = PageOf(f.view);
  const QUrl home = page->url();
  // The attempt ends as stopped when refused; one let through would fail (nothing listens
  // there) or succeed, and leave the page.
  QList<QWebEngineLoadingInfo::LoadStatus> ends;
  // Only end states for the target URL are kept; NormalizePathSegments lets "main.css", resolved
  // against the page, match the qrc target.
  connect(page, &QWebEnginePage::loadingChanged, page, [&](const QWebEngineLoadingInfo& info) {
    if (info.url().matches(target, QUrl::NormalizePathSegments) &&
        info.status() != QWebEngineLoadingInfo::LoadStartedStatus) {
      ends << info.status();
    }
  });
  // "; true" gives the script a value, so Eval does not wait for the whole timeout.
  Eval(f.view, script + QStringLiteral("; true"));
  QTRY_VERIFY_WITH_TIMEOUT(!ends.isEmpty(), kWaitMs);
  QCOMPARE(ends.first(), QWebEngineLoadingInfo::LoadStoppedStatus);
  QCOMPARE(page->url(), home);
  // After the refusal the page still answers calls.
  f.view.Call(QStringLiteral("start_message()"));
  QCOMPARE(MesHtml(f.view), QStringLiteral("サイボウズOfficeと同期中・・・"));
}

void WebPageViewTest::NoWindowOpens() {
  Fixture f;
  QTRY_VERIFY_WITH_TIMEOUT(f.view.ready(), kWaitMs);
  // window.open returning null means no new window was created.
  QCOMPARE(Eval(f.view, QStringLiteral("window.open('http://127.0.0.1:1/') === null")),
           QVariant(true));
}

void WebPageViewTest::MouseOnThePage() {
  Fixture f;
  QTRY_VERIFY_WITH_TIMEOUT(f.view.ready(), kWaitMs);
  const QVariantList box =
      Eval(f.view, QStringLiteral("var r = document.getElementById('button-image')"
                                  ".getBoundingClientRect(); [r.left, r.top, r.width, r.height]"))
          .toList();
  QCOMPARE(box.size(), 4);
  // The centre of "button-image" in page coordinates, used as the click point on the input widget.
  const QPoint centre(qRound(box[0].toDouble() + box[2].toDouble() / 2),
                      qRound(box[1].toDouble() + box[3].toDouble() / 2));
  // The engine takes its input through the view's focus proxy.
  QWidget* input = f.view.widget()->focusProxy();
  QVERIFY(input);

  // On a busy machine the engine may take input only some time after the page said it was
  // ready: a click is sent again until one has arrived.
  auto left_click_arrived = [&] {
    if (f.clicks.isEmpty()) QTest::mouseClick(input, Qt::LeftButton, {}, centre);
    return !f.clicks.isEmpty();
  };
  QTRY_VERIFY_WITH_TIMEOUT(left_click_arrived(), kWaitMs);
  // Each click that arrived came from "button-image", even when resends produced more than one.
  QCOMPARE(f.clicks.count(QStringLiteral("button-image")), f.clicks.size());

  // A right click brings no menu of the engine; the window is told instead.
  QSignalSpy menu_requests(f.view.widget(), &QWidget::customContextMenuRequested);
  auto right_click_arrived = [&] {
    if (menu_requests.isEmpty()) QTest::mouseClick(input, Qt::RightButton, {}, centre);
    return !menu_requests.isEmpty();
  };
  QTRY_VERIFY_WITH_TIMEOUT(right_click_arrived(), kWaitMs);
  // No popup menu is open afterwards.
  QCOMPARE(QApplication::activePopupWidget(), nullptr);
}

void WebPageViewTest::MissingPageIsReadyAfterTheTimeout_data() {
  QTest::addColumn<QUrl>("url");
  QTest::newRow("resource") << QUrl(QStringLiteral("qrc:/main/no-such-page.html"));
  QTest::newRow("file") << QUrl::fromLocalFile(QStringLiteral("/nonexistent/page.html"));
}

void WebPageViewTest::MissingPageIsReadyAfterTheTimeout() {
  QFETCH(QUrl, url);
  // A 300 ms timeout makes the missing page count as ready soon.
  Fixture f(url, milliseconds(300));
  // A call made before readiness on a page that never loads must not block what follows.
  f.view.Call(QStringLiteral("start_message()"));
  QVERIFY(!f.view.ready());
  QTRY_VERIFY_WITH_TIMEOUT(f.view.ready(), kWaitMs);
  QCOMPARE(f.ready_calls, 1);
  // With no page there is no frame, so the size is invalid.
  QVERIFY(!f.view.FrameSize().isValid());
  // The window goes on calling the page as usual.
  f.view.Call(QStringLiteral("end_message()"));
  f.view.ShowElement(QStringLiteral("button-info"), true);
  // Calls after readiness do not report ready again.
  QCOMPARE(f.ready_calls, 1);
  // The view still offers the sync: a plain button over the whole view, whatever its size.
  f.view.widget()->resize(214, 142);
  // The fallback button has the id "button-image" and reports clicks under that id.
  auto* button = f.view.widget()->findChild<QPushButton*>(QStringLiteral("button-image"));
  QVERIFY(button != nullptr);
  QCOMPARE(button->text(), QStringLiteral("サイボウズOfficeと同期"));
  QCOMPARE(button->geometry(), QRect(0, 0, 214, 142));
  button->click();
  QCOMPARE(f.clicks, QStringList({"button-image"}));
}

void WebPageViewTest::PageWithoutFrameReportsNoSize() {
  QTemporaryDir dir;
  QVERIFY(dir.isValid());
  QFile html(dir.filePath(QStringLiteral("page.html")));
  QVERIFY(html.open(QIODevice::WriteOnly));
  // A page that has "mes" and loads the page script but has no "id_waku" frame.
  html.write(
      "<!DOCTYPE html><html><head><meta charset=\"utf-8\"></head><body><div id=\"mes\"></div>"
      "<script src=\"qrc:///qtwebchannel/qwebchannel.js\"></script>"
      "<script src=\"qrc:/main/main.js\"></script></body></html>");
  html.close();

  Fixture f(QUrl::fromLocalFile(html.fileName()));
  QTRY_VERIFY_WITH_TIMEOUT(f.view.ready(), kWaitMs);
  QCOMPARE(f.ready_calls, 1);
  // Without "id_waku" the view gives no frame size.
  QVERIFY(!f.view.FrameSize().isValid());
  // The page functions still run on this page.
  f.view.Call(QStringLiteral("CountDown_message(2)"));
  QCOMPARE(MesHtml(f.view), QStringLiteral("終了まで 2<br>クリックでキャンセル"));
}

void WebPageViewTest::ViewOutlivesItsWidget() {
  auto f = std::make_unique<Fixture>();
  QTRY_VERIFY_WITH_TIMEOUT(f->view.ready(), kWaitMs);
  // The widget is deleted out from under the view; widget() then returns null, and the calls and
  // the view's destruction below run with no widget.
  delete f->view.widget();
  QCOMPARE(f->view.widget(), nullptr);
  f->view.Call(QStringLiteral("start_message()"));
  f->view.ShowElement(QStringLiteral("button-info"), true);
  f.reset();
}

int main(int argc, char** argv) {
  // Qt WebEngine needs this attribute set before the QApplication is created.
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication app(argc, argv);
  WebPageViewTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "web_page_view_test.moc"
