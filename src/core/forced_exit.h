// The two buttons of the settings that end Outlook, or Outlook and the ActiveSync programs,
// after asking; each reports what became of it in one box.
#pragma once

#include <string>
#include <string_view>

#include "core/host.h"
#include "core/outlook_recovery.h"

namespace core {

// A program that the ActiveSync button ends: the label of its report line and its program
// file, matched as written here.
struct ForcedExitTarget {
  std::string_view label;
  std::string_view executable;
};

// In the order they are ended.
inline constexpr ForcedExitTarget kActiveSyncTargets[] = {
    {"OUTLOOK", "OUTLOOK.EXE"},       {"ActiveSync1", "WCESMGR.EXE"},
    {"ActiveSync2", "WCESCOOMM.EXE"}, {"ActiveSync3", "RAPIMGR.EXE"},
    {"ActiveSync4", "WMDC.EXE"},      {"ActiveSync5", "WMDHOST.EXE"}};

// "Outlookの強制終了を試みる...": asks, and on Yes ends every Outlook process and says whether
// that could be done (no Outlook running counts as done). Returns what `end_processes`
// returned, or 0 when the user said No.
int RunEndOutlook(Host& host, const ProcessEnder& end_processes);

// "ActiveSyncの強制終了を試みる...": asks, and on Yes ends the programs of kActiveSyncTargets in
// order and reports one line per program with its count. Returns the report ("" on No).
std::string RunEndActiveSync(Host& host, const ProcessEnder& end_processes);

}  // namespace core
