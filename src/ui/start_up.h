// What the desktop program decides before and while its window comes up, without Qt: whether
// there is a display, whether another instance runs, where the window goes, and the one-time
// import the command line asks for.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "core/host.h"
#include "core/run_settings.h"
#include "core/settings_store.h"
#include "core/sync_engine.h"
#include "platform/run_lock.h"
#include "schedule/schedule_kind.h"
#include "ui/command_line.h"

namespace ui {

// The name of the lock that keeps a user's second instance from starting.
inline constexpr std::string_view kInstanceLockName = "ORVANE_PFFICE7SYNC";

// Why the program cannot show a window, from the environment's values (null for unset): no
// QT_QPA_PLATFORM chosen and neither DISPLAY nor WAYLAND_DISPLAY set. Nothing when it can.
std::optional<std::string> NoDisplayProblem(const char* qpa_platform, const char* display,
                                            const char* wayland_display);

// The instance lock's file: in `runtime_folder` ($XDG_RUNTIME_DIR) when one is given, else in
// the settings folder (ending in "/").
std::string InstanceLockPath(const char* runtime_folder, const std::string& settings_folder);

// Takes the instance lock without waiting; nullptr when another instance holds it (then
// `*running` is set) or the file cannot be opened (then the program runs unguarded: a lock
// that cannot be had must not keep the only instance from starting).
std::unique_ptr<platform::RunLock> TakeInstanceLock(const std::string& path, bool* running);

// The stored window position ("Window" "x", "y"); nothing (centre the window) when either is
// "-1" or is not a number.
std::optional<std::pair<int, int>> StoredPosition(const std::string& x, const std::string& y);

// What the import of the command line needs.
struct ImportSteps {
  core::Host& host;
  core::SyncEngine& engine;
  schedule::ScheduleKind& schedules;
  const core::SettingsStore& settings;
  // The window's copy of the options: the import switches the automatic sync off in it.
  core::WindowOptions& options;
  // Shows the log console (if it is not shown), where the import's report goes.
  std::function<void()> show_console;
};

// The import of the command line: asks, reads the file into the import list that the next
// run writes, and reports on the console. A file that cannot be read or holds no schedule
// answer is reported and nothing is pending; an answer but Yes, no target or no path leaves
// nothing pending either. True when an import is pending.
bool RunCommandLineImport(const CommandLine& line, ImportSteps& steps);

}  // namespace ui
