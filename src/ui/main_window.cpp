#include "ui/main_window.h"

#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QSystemTrayIcon>
#include <QVBoxLayout>
#include <algorithm>

#include "core/app_strings.h"
#include "platform/run_lock.h"
#include "ui/qt_text.h"

namespace ui {
namespace {

constexpr std::string_view kYes = "Yes";
constexpr std::string_view kNo = "No";

// A text never stored as a value, to tell a missing key from a stored one.
constexpr std::string_view kNeverStored = "\x01";

}  // namespace

MainWindow::MainWindow(WindowServices services, const PageFactory& make_page)
    : services_(services), clock_(services.clock) {
  setWindowFlags(Qt::FramelessWindowHint | Qt::Tool);
  setAttribute(Qt::WA_TranslucentBackground);
  setWindowTitle(ToQt(core::kApplicationTitle));
  setWindowOpacity(opacity_ / 255.0);
  page_ = make_page(this);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(page_->widget());
  // A right click goes to the window (its menu where there is no tray), not to the page.
  page_->widget()->setContextMenuPolicy(Qt::NoContextMenu);
  page_->on_click = [this](const QString& id) { OnPageClick(id); };
  page_->on_ready = [this] { SizeToPage(); };
  SizeToPage();

  auto missing = [this](std::string_view name) { return [this, name] { Missing(name); }; };
  open_account_dialog = missing("アカウント設定");
  open_settings_dialog = missing("設定");
  single_sign_on = missing("サイボウズ Office");
  open_pim_viewer = missing("Outlook");
  show_version = [this] {
    services_.host.ShowMessageBox(
        std::string(core::kApplicationTitle) + "\n\nVersion " + std::string(core::ProgramVersion()),
        core::kApplicationTitle, core::mb::kOk | core::mb::kIconInformation);
  };
  open_help = [] { return false; };
  toggle_console = [this] {
    services_.log.ToggleConsole();
    if (services_.log.console_visible()) Missing("ログコンソール");
  };
  toggle_support_log = [this] { services_.log.ToggleSupportLog(services_.host); };

  // Posted, so that a run never starts inside the timer's handler (whose guard would stop the
  // timer's work for the whole run) or inside the menu.
  connect(this, &MainWindow::syncRequested, this, &MainWindow::RequestSync, Qt::QueuedConnection);
  timer_.setInterval(10);
  connect(&timer_, &QTimer::timeout, this, &MainWindow::OnTick);
  timer_.start();
  LoadOptions();
}

MainWindow::~MainWindow() { timer_.stop(); }

void MainWindow::LoadOptions() {
  options_ = core::ReadWindowOptions(services_.settings);
  if (auto_sync_held_off_) options_.auto_sync = false;
  icon_click_ = services_.settings.GetBool("Option", "Icon.click");
  alarm_enabled_ = services_.settings.GetBool("Option", "Alarm.Enable");
}

void MainWindow::Initialise() {
  const std::int64_t now = clock_.NowMs();
  beat_.Start(now);
  auto_sync_.DueNow(now);
  RefreshIndicators();
  initialised_ = true;
}

void MainWindow::OnTick() {
  // Until the page is there (or its wait timed out) nothing falls due: a run would show
  // nothing of itself.
  if (!initialised_ || in_tick_ || !page_->ready()) return;
  in_tick_ = true;
  const std::int64_t now = clock_.NowMs();
  if (beat_.Due(now)) OneSecond(now);
  const int before = opacity_;
  Fade();
  if (opacity_ == before && first_tick_) {
    first_tick_ = false;
    setEnabled(true);
    SizeToPage();
    // Posted: the dialogs must not hold up the timer.
    QTimer::singleShot(0, this, &MainWindow::FirstStart);
  }
  in_tick_ = false;
}

void MainWindow::OneSecond(std::int64_t now_ms) {
  core::SyncEngine& engine = services_.engine;
  if (exit_held_) {
    if (!Busy()) Exit();
    return;
  }
  if (const int countdown = engine.exit_countdown(); countdown > 0) {
    // The first step shows one less than the countdown; the others show the whole seconds left
    // on the clock, so the end comes on time however the beats fall.
    if (!exit_at_ms_) exit_at_ms_ = now_ms + (countdown - 1) * 1000LL;
    const std::int64_t left_ms = std::max<std::int64_t>(*exit_at_ms_ - now_ms, 0);
    const int shown = std::min(countdown - 1, static_cast<int>((left_ms + 999) / 1000));
    page_->Call(QStringLiteral("CountDown_message(%1)").arg(shown));
    engine.set_exit_countdown(shown);
    if (shown == 0) {
      exit_at_ms_.reset();
      // A dialog or box still open holds the exit until it is closed.
      if (Busy()) {
        exit_held_ = true;
      } else {
        Exit();
      }
    }
    return;
  }
  exit_at_ms_.reset();  // none running, or cancelled by a click
  if (options_.auto_sync && auto_sync_.Check(now_ms, Busy(), options_.auto_sync_time)) {
    emit syncRequested();
  }
}

void MainWindow::Fade() {
  if (isActiveWindow()) {
    opacity_ = std::min(opacity_ + 5, 255);
  } else {
    opacity_ = std::max(opacity_ - 5, kMinimumOpacity);
  }
  if (!qFuzzyCompare(windowOpacity(), opacity_ / 255.0)) setWindowOpacity(opacity_ / 255.0);
}

void MainWindow::FirstStart() {
  const core::SettingsStore& settings = services_.settings;
  if (!settings.GetString("Office7", "URL").empty() &&
      !settings.GetString("Office7", "User").empty()) {
    return;
  }
  InDialog(open_account_dialog);
  if (settings.GetString("Option", "Schedule", kNeverStored) == kNeverStored) OpenSettings();
}

void MainWindow::RequestSync() {
  core::SyncEngine& engine = services_.engine;
  if (exit_held_) {
    // The click meant to cancel the held exit.
    exit_held_ = false;
    engine.set_exit_countdown(-1);
    page_->Call(QStringLiteral("exit_message()"));
    return;
  }
  // A request delivered inside a dialog's or box's own loop waits for no one: it is dropped.
  if (engine.exit_countdown() <= 0 && DialogOpen()) return;
  // A request during the countdown cancels it; a later countdown measures from its own start.
  if (engine.exit_countdown() > 0) exit_at_ms_.reset();
  // One run at a time per profile, also across programs: a run of meldo-sync writes the same
  // state files and store. A request during this window's own run goes to the engine's gate.
  std::unique_ptr<platform::RunLock> run_lock;
  if (!engine.running()) {
    bool busy = false;
    run_lock = platform::RunLock::TryAcquire(
        platform::RunLockPath(services_.settings.SettingsFolder()), &busy);
    if (!run_lock && busy) {
      services_.host.ShowMessageBox(kOtherSyncRunning, core::kApplicationTitle,
                                    core::mb::kOk | core::mb::kIconInformation);
      return;
    }
  }
  engine.SyncRequest();
  run_lock.reset();
  if (on_run_ended) on_run_ended();
  if (engine.exit_countdown() > 0 && services_.client.collected_messages().empty() == false) {
    // A notice waits to be read: the program stays.
    engine.set_exit_countdown(0);
    page_->Call(QStringLiteral("end_message()"));
  }
  // A notice collected by a refused request shows at once.
  RefreshInfo();
}

void MainWindow::OpenSettings() {
  const int interval = options_.auto_sync_time;
  InDialog(open_settings_dialog);
  LoadOptions();
  // A new interval counts from now; an unchanged one keeps its due time.
  if (options_.auto_sync_time != interval) RunStarted();
  RefreshIndicators();
  emit optionsChanged();
  // A restore chosen in the settings runs at once.
  if (services_.engine.restore_selection() != 0) emit syncRequested();
}

void MainWindow::RunStarted() { auto_sync_.RunStarted(clock_.NowMs(), options_.auto_sync_time); }

void MainWindow::OnPageClick(const QString& id) {
  if (id == QLatin1String("button-image")) {
    RequestSync();
  } else if (id == QLatin1String("button-server")) {
    if (!Busy()) InDialog(single_sign_on);
  } else if (id == QLatin1String("button-close")) {
    hide();
  } else if (id == QLatin1String("button-outlook")) {
    if (!Busy()) {
      services_.host.StatusLine("Outlook アクセス");
      open_pim_viewer();
    }
  } else if (id == QLatin1String("button-info")) {
    ShowNotice();
  } else if (id == QLatin1String("button-write_message")) {
    services_.host.ProcessMessages(200, true);
    RefreshIndicators();
  }
}

void MainWindow::ShowNotice() {
  groupware::CJsSubClass2& client = services_.client;
  if (!client.collected_messages().empty()) {
    // Taken before the box opens: a notice collected meanwhile waits for the next click.
    std::string text = client.collected_messages();
    std::string caption = client.collected_caption();
    unsigned style = client.collected_style();
    client.ClearCollected();
    services_.host.ShowMessageBox(text, caption.empty() ? core::kApplicationTitle : caption, style);
  }
  RefreshInfo();
}

void MainWindow::RefreshInfo() {
  page_->ShowElement(QStringLiteral("button-info"), !services_.client.collected_messages().empty());
}

void MainWindow::RefreshIndicators() {
  page_->ShowElement(QStringLiteral("button-auto"), options_.auto_sync);
  RefreshInfo();
  page_->ShowElement(QStringLiteral("button-delete"), options_.delete_sync);
  page_->ShowElement(QStringLiteral("button-support"), services_.log.support_log_on());
}

void MainWindow::Toggle(std::string_view key, bool& value, std::string_view status) {
  value = !value;
  std::string_view text = value ? kYes : kNo;
  services_.settings.PutString("Option", key, text);
  if (!status.empty()) services_.host.StatusLine(std::string(status) + std::string(text));
}

void MainWindow::RunCommand(int command_id) {
  // Checked again when chosen: a run or a dialog may have started since the menu opened.
  if (command_id != command::kConsole && Busy()) return;
  QtHost& host = services_.host;
  switch (command_id) {
    case command::kAccount:
      host.StatusLine("アカウント設定...");
      InDialog(open_account_dialog);
      break;
    case command::kSettings:
      OpenSettings();
      break;
    case command::kSchedule:
      Toggle("Schedule", options_.sync_kind[0], "スケジュールのンシンク...");
      break;
    case command::kToDo:
      Toggle("ToDO", options_.sync_kind[1], "ToDOのンシンク...");
      break;
    case command::kAddress:
      Toggle("Address", options_.sync_kind[2], "アドレス帳のンシンク...");
      break;
    case command::kDeleteSync:
      Toggle("Delete.sync", options_.delete_sync, "削除ンシンク...");
      page_->ShowElement(QStringLiteral("button-delete"), options_.delete_sync);
      break;
    case command::kAutoSync:
      auto_sync_held_off_ = false;
      Toggle("Auto.sync", options_.auto_sync, "自動ンシンク...");
      page_->ShowElement(QStringLiteral("button-auto"), options_.auto_sync);
      break;
    case command::kIconClick:
      Toggle("Icon.click", icon_click_, "");
      emit optionsChanged();
      break;
    case command::kAlarm:
      Toggle("Alarm.Enable", alarm_enabled_, "Outlook アラーム...");
      break;
    case command::kHelp:
      host.StatusLine("ヘルプを表示...");
      if (!open_help()) {
        host.ShowMessageBox("ヘルプファイルが見つかりませんでした。", core::kApplicationTitle,
                            core::mb::kOk | core::mb::kIconExclamation);
      }
      break;
    case command::kVersion:
      host.StatusLine("バージョン情報...");
      InDialog(show_version);
      break;
    case command::kSupportLog:
      toggle_support_log();
      break;
    case command::kConsole:
      toggle_console();
      break;
    case command::kExit:
      Exit();
      break;
    default:
      break;
  }
}

bool MainWindow::Ticked(int command_id) const {
  switch (command_id) {
    case command::kSchedule:
      return options_.sync_kind[0];
    case command::kToDo:
      return options_.sync_kind[1];
    case command::kAddress:
      return options_.sync_kind[2];
    case command::kDeleteSync:
      return options_.delete_sync;
    case command::kAutoSync:
      return options_.auto_sync;
    case command::kIconClick:
      return icon_click_;
    case command::kAlarm:
      return alarm_enabled_;
    case command::kSupportLog:
      return services_.log.support_log_on();
    case command::kConsole:
      return services_.log.console_visible();
    default:
      return false;
  }
}

void MainWindow::Exit() {
  if (services_.engine.running()) return;
  exit_held_ = false;
  exiting_ = true;
  services_.host.StatusLine("【終了】");
  hide();
  emit quitRequested();
}

void MainWindow::InDialog(const std::function<void()>& show) {
  ++dialogs_open_;
  show();
  --dialogs_open_;
}

void MainWindow::ShowFromTray() {
  setAttribute(Qt::WA_ShowWithoutActivating, true);
  show();
  raise();
  setAttribute(Qt::WA_ShowWithoutActivating, false);
  setEnabled(true);
  activateWindow();
}

void MainWindow::SizeToPage() {
  QSize size = page_->FrameSize();
  if (!size.isValid() || size.isEmpty()) size = QSize(kFallbackWidth, kFallbackHeight);
  setFixedSize(size);
}

void MainWindow::Missing(std::string_view name) {
  InDialog([&] {
    services_.host.ShowMessageBox(MissingDialogMessage(name), core::kApplicationTitle,
                                  core::mb::kOk | core::mb::kIconInformation);
  });
}

void MainWindow::keyPressEvent(QKeyEvent* event) {
  // Escape does not close the window.
  if (event->key() == Qt::Key_Escape) {
    event->accept();
    return;
  }
  QWidget::keyPressEvent(event);
}

void MainWindow::closeEvent(QCloseEvent* event) {
  // Only the exit command ends the program; a close from the desktop hides the window.
  if (!exiting_) hide();
  event->ignore();
}

void MainWindow::contextMenuEvent(QContextMenuEvent* event) {
  if (!QSystemTrayIcon::isSystemTrayAvailable() && show_menu) show_menu(event->globalPos());
  event->accept();
}

}  // namespace ui
