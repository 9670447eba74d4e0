#include "ui/web_page_view.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QObject>
#include <QPushButton>
#include <QResizeEvent>
#include <QTimer>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineSettings>
#include <QWebEngineView>
#include <utility>

#include "ui/fallback_page.h"

// The page's files live in a static library, whose resources the linker keeps only when
// something names them; the macro must be used outside any namespace.
static void InitMainPageResources() {
  static const bool registered = [] {
    Q_INIT_RESOURCE(main);
    return true;
  }();
  (void)registered;
}

namespace ui {
namespace {

// Keeps a child widget over the whole of the widget whose events it watches.
class CoverFollower : public QObject {
 public:
  explicit CoverFollower(QWidget* cover) : QObject(cover), cover_(cover) {}
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Resize) {
      cover_->setGeometry(QRect(QPoint(0, 0), static_cast<QResizeEvent*>(event)->size()));
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  QWidget* cover_;
};

}  // namespace

namespace {

// Calls for a page that never comes are kept up to this many, the latest ones.
constexpr qsizetype kMaxWaitingCalls = 256;

// True when both addresses name the same document (a reload, or a jump within the page).
bool SamePage(const QUrl& a, const QUrl& b) {
  return a.scheme() == b.scheme() && a.host() == b.host() && a.port() == b.port() &&
         a.path() == b.path() && a.query() == b.query();
}

// `text` as a script string literal, quotes and control characters escaped.
QString ScriptString(const QString& text) {
  const QString array =
      QString::fromUtf8(QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact));
  return array.mid(1, array.size() - 2);
}

// Keeps the view on its own page: a link, a script or a drop cannot take it elsewhere, and no
// window opens from it.
class HomePage : public QWebEnginePage {
 public:
  HomePage(const QUrl& home, QObject* parent) : QWebEnginePage(parent), home_(home) {}

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType /*type*/,
                               bool is_main_frame) override {
    return is_main_frame && SamePage(url, home_);
  }

  QWebEnginePage* createWindow(WebWindowType /*type*/) override { return nullptr; }

 private:
  QUrl home_;
};

}  // namespace

// The object the page's script sees as "bridge". Its calls are handed on from the event loop,
// not from inside the channel's message handling: a click may start a whole sync run with an
// event loop of its own.
class PageBridge : public QObject {
  Q_OBJECT

 public:
  explicit PageBridge(WebPageView* owner) : owner_(owner) {}

  Q_INVOKABLE void click(const QString& id) {
    QTimer::singleShot(0, this, [this, id] { owner_->OnPageClick(id); });
  }

  Q_INVOKABLE void ready(int width, int height) {
    QTimer::singleShot(0, this, [this, width, height] { owner_->OnPageReady(width, height); });
  }

 private:
  WebPageView* owner_;
};

WebPageView::WebPageView(const QUrl& url, std::chrono::milliseconds ready_timeout)
    : bridge_(std::make_unique<PageBridge>(this)), ready_timer_(std::make_unique<QTimer>()) {
  InitMainPageResources();

  view_ = new QWebEngineView;
  view_->setContextMenuPolicy(Qt::CustomContextMenu);
  view_->setAcceptDrops(false);

  auto* page = new HomePage(url, view_);
  page->setBackgroundColor(Qt::transparent);
  QWebEngineSettings* settings = page->settings();
  settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
  settings->setAttribute(QWebEngineSettings::ShowScrollBars, false);
  settings->setAttribute(QWebEngineSettings::FocusOnNavigationEnabled, false);
  settings->setAttribute(QWebEngineSettings::NavigateOnDropEnabled, false);
  // A page that fails to load leaves the see-through window empty rather than showing the
  // engine's error page in it.
  settings->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);
  settings->setUnknownUrlSchemePolicy(QWebEngineSettings::DisallowUnknownUrlSchemes);

  auto* channel = new QWebChannel(page);
  channel->registerObject(QStringLiteral("bridge"), bridge_.get());
  page->setWebChannel(channel);
  view_->setPage(page);

  ready_timer_->setSingleShot(true);
  QObject::connect(ready_timer_.get(), &QTimer::timeout, ready_timer_.get(),
                   [this] { OnTimeout(); });
  ready_timer_->start(ready_timeout);

  page->load(url);
}

WebPageView::~WebPageView() { delete view_.data(); }

QWidget* WebPageView::widget() { return view_.data(); }

void WebPageView::Call(const QString& call) {
  if (page_ready_) {
    Run(call);
    return;
  }
  waiting_calls_.append(call);
  if (waiting_calls_.size() > kMaxWaitingCalls) waiting_calls_.removeFirst();
}

void WebPageView::ShowElement(const QString& id, bool visible) {
  Call(QStringLiteral("(function(e){if(e)e.style.display=%1;})(document.getElementById(%2))")
           .arg(visible ? QStringLiteral("'inline'") : QStringLiteral("'none'"), ScriptString(id)));
}

QSize WebPageView::FrameSize() const { return frame_size_; }

bool WebPageView::ready() const { return ready_; }

void WebPageView::OnPageClick(const QString& id) {
  if (on_click) on_click(id);
}

void WebPageView::OnPageReady(int width, int height) {
  // Also a page that reports after the time-out (slow, not failed) gives its size and
  // receives the calls that waited for it.
  frame_size_ = width > 0 && height > 0 ? QSize(width, height) : QSize();
  page_ready_ = true;
  if (fallback_button_) delete fallback_button_.data();
  const QStringList calls = std::exchange(waiting_calls_, {});
  for (const QString& call : calls) Run(call);
  BecomeReady();
}

void WebPageView::OnTimeout() {
  if (!page_ready_) ShowFallbackButton();
  BecomeReady();
}

void WebPageView::ShowFallbackButton() {
  if (!view_ || fallback_button_) return;
  auto* button = new QPushButton(FallbackPage::ButtonText(), view_);
  button->setObjectName(QStringLiteral("button-image"));
  button->setGeometry(view_->rect());
  // It covers the view whatever size the window gives it afterwards.
  view_->installEventFilter(new CoverFollower(button));
  QObject::connect(button, &QPushButton::clicked, button,
                   [this] { OnPageClick(QStringLiteral("button-image")); });
  fallback_button_ = button;
  button->show();
}

void WebPageView::BecomeReady() {
  ready_timer_->stop();
  if (ready_) return;
  ready_ = true;
  if (on_ready) on_ready();
}

void WebPageView::Run(const QString& script) {
  if (view_) view_->page()->runJavaScript(script);
}

}  // namespace ui

#include "web_page_view.moc"
