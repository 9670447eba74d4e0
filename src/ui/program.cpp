/*
 * Builds the desktop program's objects in member order, each handed the ones declared before it.
 * It then registers the three kinds with the engine and wires the window, tray, console, dialogs,
 * message socket and power watcher to the Host through callbacks. Start runs the visible start-up
 * after construction. Shutdown saves the window position and ends the tray and helper processes.
 * Because the window, tray and console members are destroyed before the Host and the log, the
 * destructor detaches them from both, so neither keeps a pointer to a destroyed object.
 */
#include "ui/program.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>

#include "core/outlook_recovery.h"
#include "outlook/com_error.h"
#include "outlook/localstore/local_store.h"
#include "platform/folders.h"
#include "platform/processes.h"
#include "ui/account_dialog.h"
#include "ui/browser_window.h"
#include "ui/credentials_dialog_view.h"
#include "ui/help_page.h"
#include "ui/outlook_error_dialog.h"
#include "ui/pim_viewer.h"
#include "ui/restore_dialog.h"
#include "ui/settings_sheet.h"
#include "ui/single_sign_on.h"
#include "ui/start_up.h"

namespace ui {
namespace {

// The program of the groupware's browser sessions that is ended with this one.
constexpr std::string_view kSessionHelper = "meldnet1.dll";

}  // namespace

Program::Program(const platform::Clock& clock, const std::string& roaming_folder,
                 std::string store_path, platform::Shell& shell,
                 const MainWindow::PageFactory& make_page)
    : clock_(clock),
      shell_(shell),
      settings_(roaming_folder),
      log_(clock, settings_.LogFolder(), shell),
      host_(log_),
      sender_(host_, settings_),
      client_(host_, clock, settings_, log_, sender_),
      session_(client_, clock, settings_),
      store_path_(std::move(store_path)),
      engine_(host_, clock, settings_, log_, session_, session_,
              [this]() -> std::shared_ptr<outlook::Application> {
                // The engine calls this whenever it needs the store. store_path_ is declared
                // before engine_, so it is already set when this runs. A ComError while opening is
                // written to the status line and turned into nullptr instead of propagating.
                try {
                  return outlook::localstore::OpenLocalStore(store_path_, clock_);
                } catch (const outlook::ComError& error) {
                  log_.StatusLine("PIM store " + store_path_ + ": " + error.description);
                  return nullptr;
                }
              }),
      schedules_(engine_, session_, host_, log_, clock),
      todos_(engine_, session_, host_, log_, clock),
      addresses_(engine_, session_, host_, log_, clock) {
  // The kind objects are constructed after the engine and take it as an argument, so they can only
  // be registered with it here.
  engine_.SetKind(core::Kind::kSchedule, &schedules_);
  engine_.SetKind(core::Kind::kToDo, &todos_);
  engine_.SetKind(core::Kind::kAddress, &addresses_);
  // sender_ is constructed before client_ and engine_, so it reaches them only through these
  // callbacks, which are set once both exist.
  sender_.set_trace([this](std::string_view text) { client_.TraceText(text); });
  sender_.set_pump([this](int ms, bool dispatch) { return engine_.ProcessMessages(ms, dispatch); });

  // The window is created in the body because WindowServices refers to the engine, Host, client,
  // log and settings, which must all be constructed first.
  window_ = std::make_unique<MainWindow>(
      WindowServices{engine_, host_, client_, log_, settings_, clock}, make_page);
  tray_ = std::make_unique<TrayMenu>(*window_, engine_);
  engine_.SetWindowOptions([this] { return window_->options(); });
  host_.AttachWindow(window_.get(), &window_->page());
  // The Host's event filter and cancel question read this; a value above 0 means a run is active
  // and a click in the cancel square counts.
  host_.run_state = [this] { return engine_.run_state(); };
  host_.on_tray_icon = [this](int icon) {
    tray_->SetIcon(icon);
    // The gate puts up the busy icon exactly when a run starts.
    if (icon == core::kTrayIconBusy) window_->RunStarted();
  };
  WireWindows();
}

void Program::WireWindows() {
  console_ = std::make_unique<LogConsole>();
  // Its close button only hides it; the log's flag (and the menu's tick) follow.
  console_->on_closed = [this] { log_.SetConsoleVisible(false); };
  log_.AttachConsole(console_.get());
  window_->toggle_console = [this] { log_.ToggleConsole(); };

  // Without these callbacks the Host shows a "missing dialog" notice instead, so setting them here
  // is what brings up the real dialogs.
  host_.show_outlook_error = [this] { ShowOutlookError(); };
  host_.run_outlook_recovery = [this] {
    core::RunOutlookRecoverySteps(
        host_, settings_, core::SystemProcessEnder(),
        [this](const std::string& mode) { window_->options().outlook_connection = mode; });
  };
  // The credentials dialog is parented to whichever window is active, for example a dialog opened
  // over the main window, and falls back to the main window when none is.
  host_.credentials_dialog = [this](core::CredentialsDialog& dialog) {
    QWidget* active = QApplication::activeWindow();
    return RunCredentialsDialogView(dialog, active != nullptr ? active : window_.get());
  };
  window_->open_account_dialog = [this] {
    AccountDialog dialog({host_, clock_, settings_, log_, transport::DefaultTransportLibraryPath()},
                         window_.get());
    // The next run reads the stored account; the lists of the old one must not serve it.
    if (dialog.exec() == QDialog::Accepted) session_.lists().Forget();
  };
  window_->open_help = [this] { return OpenHelpPage(shell_, platform::ProgramFolder()); };
  window_->open_settings_dialog = [this] {
    SettingsSheet sheet(host_, settings_, window_.get());
    sheet.open_help = window_->open_help;
    // The sheet is captured by reference and lives only for the exec() call below, which is also
    // the only time its buttons can call this.
    sheet.open_restore = [this, &sheet] { OpenRestoreDialog(&sheet, engine_, host_, settings_); };
    sheet.exec();
  };
  window_->open_pim_viewer = [this] { OpenPimViewer(); };
  window_->single_sign_on = [this] {
    // The account as stored now: the account dialog may have changed it a moment ago.
    const core::WindowOptions& options = window_->options();
    RunSingleSignOn(
        PlanSingleSignOn(ReadSingleSignOnAccount(settings_), options.browser, options.browser_get),
        host_, shell_, [this](const std::string& address, const std::string& form_data) {
          OpenBrowserWindow(window_.get(), address, form_data);
        });
  };

  socket_ = std::make_unique<MessageSocket>();
  socket_->on_status_line = [this](std::string_view text) { host_.StatusLine(text); };
  socket_->on_console_text = [this](std::string_view text) { host_.ConsoleText(text); };
  // Without the socket the program works as before; only other programs cannot write to its
  // console.
  socket_->Listen();

  // The hooks let the power logic write the status line, ask whether a run is active and release
  // the store connection through the engine. The result of Start is ignored: without a system bus
  // the program simply gets no power events.
  power_ = std::make_unique<PowerWatcher>(PowerWatcherLogic::Hooks{
      [this](std::string_view text) { host_.StatusLine(text); },
      [this] { return engine_.running(); }, [this] { engine_.ReleaseOutlook(); }});
  power_->Start();
  // Feeding each run's end to the watcher is what carries out a release that was deferred while a
  // suspend arrived mid-run.
  window_->on_run_ended = [this] { power_->RunEnded(); };
}

void Program::ShowOutlookError() {
  OutlookErrorDialog dialog(shell_, HelpPageUrl(platform::ProgramFolder(), kHelpFaqAnchor),
                            window_.get());
  dialog.ask = [this](std::string_view text, std::string_view caption, unsigned style) {
    return host_.ShowMessageBox(text, caption, style);
  };
  dialog.exec();
}

// The sync window months come from the Option settings and default to 3 and 3 when they are unset.
void Program::OpenPimViewer() {
  // Its own window, gone when the user closes it.
  auto* viewer = new PimViewer(store_path_, clock_,
                               {settings_.GetInt("Option", "Date.start", "3"),
                                settings_.GetInt("Option", "Date.stop", "3")});
  viewer->setAttribute(Qt::WA_DeleteOnClose);
  viewer->show();
}

Program::~Program() {
  Shutdown();
  // Detached after Shutdown, which still uses the Host and the log, and before the window and
  // console members are destroyed.
  host_.AttachWindow(nullptr, nullptr);
  host_.on_tray_icon = nullptr;
  log_.AttachConsole(nullptr);
}

void Program::Start(const CommandLine& line) {
  host_.StatusLine("【起動】");
  // Shown once and hidden again, so that the page starts loading.
  window_->show();
  // Runs the event loop for 100 ms, with input dispatched, while the window is visible, so the
  // page starts loading.
  host_.ProcessMessages(100, true);
  window_->hide();

  window_->LoadOptions();
  tray_->Show();

  log_.set_support_level(settings_.GetString("Window", "debug"));
  // A level stored under Window/debug wins. The command-line flag applies kSupportLevel only when
  // no level is stored.
  if (log_.support_level().empty() && line.support_log) {
    log_.set_support_level(std::string(core::kSupportLevel));
  }
  window_->page().ShowElement(QString::fromUtf8(core::kSupportButtonId.data()),
                              log_.support_log_on());

  window_->SizeToPage();
  PlaceWindow();

  ImportSteps steps{host_, engine_, schedules_, settings_, window_->options(), [this] {
                      if (!log_.console_visible()) window_->RunCommand(command::kConsole);
                    }};
  // When RunCommandLineImport reports that it acted, the window's automatic sync is held off
  // before the window is initialised.
  if (RunCommandLineImport(line, steps)) window_->HoldAutoSyncOff();

  window_->show();
  window_->Initialise();
}

void Program::PlaceWindow() {
  std::optional<std::pair<int, int>> stored =
      StoredPosition(settings_.GetString("Window", "x"), settings_.GetString("Window", "y"));
  QScreen* screen = QGuiApplication::primaryScreen();
  // A stored position is used only if the window frame there overlaps the available area of at
  // least one screen. For example, x=5000 with a single 1920-pixel-wide screen fails the test and
  // falls through to centring.
  if (stored) {
    const QRect frame(QPoint(stored->first, stored->second), window_->size());
    // A position on no screen (a monitor that is gone) would leave the window out of reach.
    for (QScreen* candidate : QGuiApplication::screens()) {
      if (candidate->availableGeometry().intersects(frame)) {
        window_->move(frame.topLeft());
        return;
      }
    }
  }
  if (screen != nullptr) {
    // Subtracting the window's own centre puts its centre on the centre of the primary screen's
    // available area.
    window_->move(screen->availableGeometry().center() - window_->rect().center());
  }
}

void Program::Shutdown() {
  // The flag makes a second call a no-op, so an explicit Shutdown followed by the destructor's
  // call saves the position and ends the processes only once.
  if (shut_down_) return;
  shut_down_ = true;
  settings_.PutString("Window", "x", std::to_string(window_->x()));
  settings_.PutString("Window", "y", std::to_string(window_->y()));
  if (log_.support_log_on()) log_.EndSupportLog(host_);
  tray_->Hide();
  platform::EndProcesses(kSessionHelper, true);
}

}  // namespace ui
