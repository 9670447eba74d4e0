// meldo: the desktop program (see ui/program.h).
#include <QApplication>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "core/sync_engine.h"
#include "outlook/localstore/local_store.h"
#include "platform/clock.h"
#include "platform/folders.h"
#include "platform/shell.h"
#include "ui/command_line.h"
#include "ui/page_factory.h"
#include "ui/program.h"
#include "ui/start_up.h"

// Order matters. Help and version answer before anything else. The display check comes next, then
// the instance lock, and only then the application object. A second instance therefore ends
// without opening a window.
int main(int argc, char** argv) {
  const ui::CommandLine line =
      ui::ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  if (line.help) {
    std::cout << ui::kCommandLineUsage;
    return 0;
  }
  if (line.version) {
    std::cout << "meldo (OrvaneSync) " << core::ProgramVersion() << "\n";
    return 0;
  }
  for (const std::string& unknown : line.unknown) {
    std::cerr << "meldo: ignored argument: " << unknown << "\n";
  }
  // The three environment values may each be null when unset. A returned problem is printed and
  // the program ends with status 1.
  if (auto problem = ui::NoDisplayProblem(std::getenv("QT_QPA_PLATFORM"), std::getenv("DISPLAY"),
                                          std::getenv("WAYLAND_DISPLAY"))) {
    std::cerr << *problem << "\n";
    return 1;
  }
  const std::string roaming = platform::RoamingAppDataFolder();
  core::SettingsStore settings(roaming);
  bool running = false;
  // `lock` lives until main returns, so this instance stays marked as running through exec() and
  // Shutdown().
  auto lock = ui::TakeInstanceLock(
      ui::InstanceLockPath(std::getenv("XDG_RUNTIME_DIR"), settings.SettingsFolder()), &running);
  // Another instance of this user runs: end at once, without a word.
  if (running) return 0;

  // The web engine's pages share the window system's drawing contexts; set before the
  // application object exists.
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication app(argc, argv);
  // Closing the last window does not end the program. It ends through the window's quitRequested,
  // connected queued below, so the quit runs from the event loop after the signal's emitter
  // returns.
  QApplication::setQuitOnLastWindowClosed(false);
  ui::InstallStandardButtonTexts(app);
  platform::SystemClock clock;
  platform::DesktopShell shell;
  ui::Program program(clock, roaming, outlook::localstore::DefaultStorePath(), shell,
                      [](QWidget* parent) { return ui::MakeMainPage(parent); });
  QObject::connect(&program.window(), &ui::MainWindow::quitRequested, &app, &QApplication::quit,
                   Qt::QueuedConnection);
  // Start runs before the event loop and Shutdown after exec() returns, while the application
  // object still exists.
  program.Start(line);
  const int code = QApplication::exec();
  program.Shutdown();
  return code;
}
