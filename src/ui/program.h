// The desktop program put together: the settings, the log, the Host, the groupware client, the
// engine with its kinds, the main window and the tray, wired as the command-line runner wires
// one run, and the start-up and shutdown of the window.
#pragma once

#include <memory>
#include <string>

#include "core/log.h"
#include "core/settings_store.h"
#include "core/sync_engine.h"
#include "groupware/api_client.h"
#include "groupware/client_session.h"
#include "platform/clock.h"
#include "platform/shell.h"
#include "schedule/schedule_kind.h"
#include "todo_address/list_kind.h"
#include "transport/request_sender.h"
#include "ui/command_line.h"
#include "ui/log_console.h"
#include "ui/main_window.h"
#include "ui/message_socket.h"
#include "ui/power_watcher.h"
#include "ui/qt_host.h"
#include "ui/tray_menu.h"

namespace ui {

class Program {
 public:
  // `roaming_folder` holds the settings folder; `store_path` is the PIM store the runs sync
  // with. `clock` and `shell` must outlive the program.
  Program(const platform::Clock& clock, const std::string& roaming_folder, std::string store_path,
          platform::Shell& shell, const MainWindow::PageFactory& make_page);
  ~Program();
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  // The window's start-up: status line, the short show that lets the page load, the options,
  // the tray icon, the support log of the command line, the size and position, the import of
  // the command line; then the window shows and its timer starts working.
  void Start(const CommandLine& line);
  // Stores the window position, ends the support log, removes the tray icon and ends the
  // helper processes of the sessions. Once; also from the destructor.
  void Shutdown();

  core::SettingsStore& settings() { return settings_; }
  core::Log& log() { return log_; }
  QtHost& host() { return host_; }
  groupware::CJsSubClass2& client() { return client_; }
  core::SyncEngine& engine() { return engine_; }
  schedule::ScheduleKind& schedules() { return schedules_; }
  MainWindow& window() { return *window_; }
  TrayMenu& tray() { return *tray_; }
  LogConsole& console() { return *console_; }

 private:
  void PlaceWindow();
  // The windows and watchers around the main window: the log console, the Outlook dialogs,
  // help, the store viewer, the message socket and the power events.
  void WireWindows();
  void ShowOutlookError();
  void OpenPimViewer();

  const platform::Clock& clock_;
  platform::Shell& shell_;
  core::SettingsStore settings_;
  core::Log log_;
  QtHost host_;
  transport::RequestSender sender_;
  groupware::CJsSubClass2 client_;
  groupware::ClientSession session_;
  std::string store_path_;
  core::SyncEngine engine_;
  schedule::ScheduleKind schedules_;
  todo_address::ToDoKind todos_;
  todo_address::AddressKind addresses_;
  std::unique_ptr<MainWindow> window_;
  std::unique_ptr<TrayMenu> tray_;
  std::unique_ptr<LogConsole> console_;
  std::unique_ptr<MessageSocket> socket_;
  std::unique_ptr<PowerWatcher> power_;
  bool shut_down_ = false;
};

}  // namespace ui
