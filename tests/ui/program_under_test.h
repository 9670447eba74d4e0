// The desktop program in a temporary profile, with a scripted main page and a shell that only
// records what it was asked to open.
#pragma once

#include <cstdlib>
#include <memory>
#include <string>

#include "core/settings_store.h"
#include "mock/recording_shell.h"
#include "mock/temp_folder.h"
#include "platform/clock.h"
#include "ui/program.h"
#include "ui/scripted_page.h"

namespace testing_support {

// Owns the temporary profile, a fixed clock, the recording shell and the Program built on them.
// The Program is declared last, so it goes before the objects it was given.
class ProgramUnderTest {
 public:
  ProgramUnderTest() {
    // Set before the Program is built, so anything reading the config location during construction
    // sees the temporary folder.
    setenv("XDG_CONFIG_HOME", temp_.path().c_str(), 1);
    program_ = std::make_unique<ui::Program>(clock_, temp_.path(), temp_.path() + "store.db",
                                             shell_, [this](QWidget* parent) {
                                               auto page = std::make_unique<ScriptedPage>(parent);
                                               page_ = page.get();
                                               return page;
                                             });
  }
  ~ProgramUnderTest() {
    // Reset before unsetenv, so the program's teardown still sees the temporary config location.
    program_.reset();
    unsetenv("XDG_CONFIG_HOME");
  }
  // Copying is deleted because the factory lambda captures `this`.
  ProgramUnderTest(const ProgramUnderTest&) = delete;
  ProgramUnderTest& operator=(const ProgramUnderTest&) = delete;

  void Set(const std::string& section, const std::string& key, const std::string& value) {
    // Each call writes through a new SettingsStore on the same profile folder.
    core::SettingsStore(temp_.path()).PutString(section, key, value);
  }
  ui::Program& program() { return *program_; }
  ScriptedPage& page() { return *page_; }
  RecordingShell& shell() { return shell_; }

 private:
  TempFolder temp_;
  platform::FixedClock clock_{platform::FromEpochSeconds(1'800'000'000), 5000};
  RecordingShell shell_;
  ScriptedPage* page_ = nullptr;
  std::unique_ptr<ui::Program> program_;
};

}  // namespace testing_support
