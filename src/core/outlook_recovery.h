// The recovery dialogue after a failed run, from its second step on: it asks the user to end
// Outlook, ends the hidden Outlook processes, switches the Outlook connection mode and says
// how to go on. The first step (status, release of the connection, the run's error text) is
// the run driver's.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "core/host.h"
#include "core/settings_store.h"

namespace core {

// The connection modes of "Option"/"OutlookConnection".
inline constexpr std::string_view kConnectionLevel1 = "Level1";
inline constexpr std::string_view kConnectionLevel2 = "Level2";
inline constexpr std::string_view kConnectionLevel3 = "Level3";

// The name the user sees for a connection mode ("Level1" -> "読み書き同時モード", ...); any
// other value comes back as it is.
std::string_view ConnectionModeName(std::string_view mode);

// Ends every process whose program file is `executable_name` (terminate true) and returns how
// many there were, or -1 when the process list could not be taken.
using ProcessEnder = std::function<int(std::string_view executable_name, bool terminate)>;

// platform::EndProcesses.
ProcessEnder SystemProcessEnder();

struct RecoveryResult {
  // The mode written to the settings, or empty when the user ended the dialogue at the
  // question (nothing was ended or written then).
  std::string new_mode;
  // What ending the processes returned (0 when not asked).
  int ended = 0;
};

// Runs the dialogue's steps 2 to 6 through `host` (every box with the application title).
// On Yes at the question, the new mode is "Level1" when "OutlookConnection" is empty and
// "Level2" otherwise; it is written to the settings whether or not the processes could be
// ended, and handed to `on_mode_changed` (may be empty) so that the window's copy of the
// option follows and the next run uses the mode just announced.
RecoveryResult RunOutlookRecoverySteps(
    Host& host, const SettingsStore& settings, const ProcessEnder& end_processes,
    const std::function<void(const std::string&)>& on_mode_changed);

}  // namespace core
