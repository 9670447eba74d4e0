// The main window: a small frameless page with the big sync button, fading with the focus,
// driving the automatic sync and the exit countdown from its timer, and carrying out the page's
// clicks and the menu's commands. It knows the page only as a PageView, and the dialogs of
// other windows only through the hooks below.
#pragma once

#include <QPoint>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "core/log.h"
#include "core/run_settings.h"
#include "core/settings_store.h"
#include "core/sync_engine.h"
#include "groupware/api_client.h"
#include "platform/clock.h"
#include "ui/page_view.h"
#include "ui/qt_host.h"
#include "ui/window_timing.h"

namespace ui {

// The window's commands, by their menu ids.
namespace command {
inline constexpr int kAccount = 32772;
inline constexpr int kSettings = 32780;
inline constexpr int kSchedule = 32781;
inline constexpr int kToDo = 32782;
inline constexpr int kAddress = 32783;
inline constexpr int kDeleteSync = 32794;
inline constexpr int kAutoSync = 32793;
inline constexpr int kIconClick = 32803;
inline constexpr int kAlarm = 32804;
inline constexpr int kHelp = 32789;
inline constexpr int kVersion = 32785;
inline constexpr int kSupportLog = 32797;
inline constexpr int kConsole = 32799;
inline constexpr int kExit = 32774;
}  // namespace command

// Shown when a sync is asked for while another program's run (meldo-sync, say from its timer)
// holds the profile.
inline constexpr std::string_view kOtherSyncRunning =
    "別のシンクが実行中です。終わってから、もう一度シンクしてください。";

// The window's size when the page reports no frame.
inline constexpr int kFallbackWidth = 214;
inline constexpr int kFallbackHeight = 142;
inline constexpr int kMinimumOpacity = 128;

// What the window works with; all must outlive it.
struct WindowServices {
  core::SyncEngine& engine;
  QtHost& host;
  // The notice operation's client: what it collected in quiet mode waits behind "button-info".
  groupware::CJsSubClass2& client;
  core::Log& log;
  const core::SettingsStore& settings;
  const platform::Clock& clock;
};

class MainWindow : public QWidget {
  Q_OBJECT

 public:
  using PageFactory = std::function<std::unique_ptr<PageView>(QWidget* parent)>;

  MainWindow(WindowServices services, const PageFactory& make_page);
  ~MainWindow() override;

  // Dialogs and windows of other parts of the program; each has a default that says the
  // dialog is missing (the support log and its question work without help).
  std::function<void()> open_account_dialog;
  std::function<void()> open_settings_dialog;
  std::function<void()> show_version;
  // Opens the help; false when there is none.
  std::function<bool()> open_help;
  std::function<void()> single_sign_on;   // "button-server"
  std::function<void()> open_pim_viewer;  // "button-outlook"
  std::function<void()> toggle_console;
  std::function<void()> toggle_support_log;
  // After each sync request the window passed to the engine, whatever became of it.
  std::function<void()> on_run_ended;
  // Shows the window's menu at a screen position (the tray's menu, for a right click where
  // there is no tray).
  std::function<void(QPoint)> show_menu;

  PageView& page() { return *page_; }
  // The options the window keeps; the engine reads them for each run.
  core::WindowOptions& options() { return options_; }
  // Reads the options from the settings file (at start-up and after the settings dialog).
  void LoadOptions();
  // An import is pending: the automatic sync stays off in the window's copy until the program
  // ends (or the user switches it on from the menu), whatever the settings file says.
  void HoldAutoSyncOff() {
    auto_sync_held_off_ = true;
    options_.auto_sync = false;
  }
  bool icon_click() const { return icon_click_; }
  bool alarm_enabled() const { return alarm_enabled_; }

  // The window is ready for its timer: the first automatic sync falls due, the indicators
  // show the options. Until then the timer does nothing.
  void Initialise();
  bool initialised() const { return initialised_; }

  // One tick of the 10 ms timer: the one-second work when a second of clock time has passed,
  // the fade, and the first-start work once the window stands still.
  void OnTick();

  // The sync request of every trigger: cancels a pending exit instead, else goes through the
  // engine's gate unless a dialog is open.
  void RequestSync();
  // A click on the page's element `id`.
  void OnPageClick(const QString& id);
  // Carries out a menu command (command::); refused while the window is busy, except the
  // console.
  void RunCommand(int command_id);
  // The commands that show a tick mark, and whether they show it now.
  bool Ticked(int command_id) const;

  // A run started: the next automatic sync is an interval later.
  void RunStarted();
  // Shows the window from the tray: on top and in front.
  void ShowFromTray();
  // Sizes the window to the page's frame, or to the fixed size when it reports none.
  void SizeToPage();

  // One flag per reason to be busy: a run, an open menu, an open dialog or box.
  bool menu_open() const { return menu_open_; }
  void set_menu_open(bool open) { menu_open_ = open; }
  bool DialogOpen() const { return dialogs_open_ > 0 || services_.host.open_boxes() > 0; }
  bool Busy() const { return services_.engine.running() || menu_open_ || DialogOpen(); }
  // Runs `show` as a modal dialog of the window: busy meanwhile.
  void InDialog(const std::function<void()>& show);

  int opacity() const { return opacity_; }
  // The exit countdown reached 0 while something kept the program from ending.
  bool exit_held() const { return exit_held_; }
  const AutoSyncDue& auto_sync_due() const { return auto_sync_; }

 signals:
  // An automatic or tray sync request; delivered later, when the event loop runs.
  void syncRequested();
  // The program is to end.
  void quitRequested();
  // An option that the tray shows changed (its tip).
  void optionsChanged();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  void OneSecond(std::int64_t now_ms);
  void Fade();
  void FirstStart();
  // The settings dialog, then its effects: the options read again, the automatic sync's
  // countdown restarted when its interval changed, the indicators, a chosen restore started.
  void OpenSettings();
  void Exit();
  void ShowNotice();
  void RefreshIndicators();
  void RefreshInfo();
  void Toggle(std::string_view key, bool& value, std::string_view status);
  void Missing(std::string_view name);

  WindowServices services_;
  std::unique_ptr<PageView> page_;
  QTimer timer_;
  WindowClock clock_;
  SecondBeat beat_;
  AutoSyncDue auto_sync_;
  core::WindowOptions options_;
  bool icon_click_ = false;
  bool alarm_enabled_ = false;
  bool auto_sync_held_off_ = false;
  bool initialised_ = false;
  bool in_tick_ = false;
  bool first_tick_ = true;
  bool menu_open_ = false;
  int dialogs_open_ = 0;
  bool exit_held_ = false;
  // When the exit countdown reaches 0, on the window's clock; set when a countdown is first
  // seen, so that a timer held up shortens the steps instead of stretching the countdown.
  std::optional<std::int64_t> exit_at_ms_;
  bool exiting_ = false;
  int opacity_ = 20;
};

}  // namespace ui
