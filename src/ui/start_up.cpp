/*
 * Makes the start-up decisions as plain functions over strings and passed-in services, so they run
 * without a window: the display check, the instance lock's path and how it is taken, the stored
 * window position, and the command-line import. The import gets its host, engine, schedules and
 * settings through ImportSteps. It works in a fixed order: it clears the import mode, asks the
 * user, prepares the file, switches the automatic sync off, then reports.
 */
#include "ui/start_up.h"

#include <charconv>

#include "core/app_strings.h"
#include "schedule/import_file.h"

namespace ui {
namespace {

// Null and "" both count as unset.
bool Empty(const char* value) { return value == nullptr || *value == '\0'; }

std::optional<int> Number(const std::string& text) {
  int value = 0;
  const char* end = text.data() + text.size();
  auto [at, error] = std::from_chars(text.data(), end, value);
  // The whole string must be the number: "12" gives 12, while "", " 12", "12px" and values out of
  // int range give nothing.
  if (error != std::errc() || at != end || text.empty()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<std::string> NoDisplayProblem(const char* qpa_platform, const char* display,
                                            const char* wayland_display) {
  // Any one of the three set, even QT_QPA_PLATFORM alone, means no problem is reported.
  if (!Empty(qpa_platform) || !Empty(display) || !Empty(wayland_display)) return std::nullopt;
  return "meldo: no display: neither DISPLAY nor WAYLAND_DISPLAY is set. The desktop program "
         "needs a graphical session; meldo-sync runs a sync without one.";
}

std::string InstanceLockPath(const char* runtime_folder, const std::string& settings_folder) {
  std::string folder = Empty(runtime_folder) ? settings_folder : std::string(runtime_folder);
  // "/run/user/1000" becomes "/run/user/1000/" before the name and ".lock" are appended; a folder
  // already ending in "/" is left as it is.
  if (!folder.ends_with('/')) folder += '/';
  return folder + std::string(kInstanceLockName) + ".lock";
}

std::unique_ptr<platform::RunLock> TakeInstanceLock(const std::string& path, bool* running) {
  bool busy = false;
  std::unique_ptr<platform::RunLock> lock = platform::RunLock::TryAcquire(path, &busy);
  *running = !lock && busy;
  return lock;
}

std::optional<std::pair<int, int>> StoredPosition(const std::string& x, const std::string& y) {
  std::optional<int> left = Number(x);
  std::optional<int> top = Number(y);
  // Either coordinate at -1 sends the window to the centre, even when the other is valid.
  if (!left || !top || *left == -1 || *top == -1) return std::nullopt;
  return std::make_pair(*left, *top);
}

bool RunCommandLineImport(const CommandLine& line, ImportSteps& steps) {
  // Cleared first, so every early return below leaves no import mode set.
  steps.engine.set_import_mode(0);
  if (!line.import_named || line.import_bits == 0 || line.import_path.empty()) return false;
  std::string question = line.import_path + std::string(schedule::kImportNextSteps);
  if (line.import_bits & core::import_mode::kToOutlook) question += schedule::kImportToOutlook;
  if (line.import_bits & core::import_mode::kToGroupware) question += schedule::kImportToOffice;
  if (steps.host.ShowMessageBox(question, core::kApplicationTitle,
                                core::mb::kYesNo | core::mb::kIconExclamation) != core::id::kYes) {
    return false;
  }
  if (steps.show_console) steps.show_console();
  core::RunSettings run_settings = core::ReadRunSettings(steps.settings, steps.options);
  std::string problem;
  std::optional<int> count =
      schedule::PrepareImportFromFile(steps.schedules, steps.engine, run_settings, steps.host,
                                      line.import_path, line.import_bits, &problem);
  if (!count) {
    // Cleared again after a failed preparation, so the engine ends with no import mode whatever
    // the call left behind.
    steps.engine.set_import_mode(0);
    steps.host.StatusLine(problem);
    steps.host.ShowMessageBox(problem, core::kApplicationTitle,
                              core::mb::kOk | core::mb::kIconExclamation);
    return false;
  }
  // The automatic sync would carry the import out unasked; it stays off until the program
  // ends (the settings file keeps its value).
  steps.options.auto_sync = false;
  // Only a successful preparation reaches the report, which uses the count that
  // PrepareImportFromFile returned.
  steps.host.ConsoleText(schedule::ImportReadReport(*count, line.import_bits));
  return true;
}

}  // namespace ui
