// The one-time import of schedules from a saved exchange with the groupware: the answer to a
// "schedule.getDatas" call, read with the same reader as live answers into the kind's import
// list, which the next run writes to Outlook and/or the groupware in bulk.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/host.h"
#include "core/sync_engine.h"
#include "schedule/schedule_kind.h"

namespace schedule {

// The answer within a saved exchange (CP932 bytes): from the XML declaration that follows
// "<methodName>schedule.getDatas</methodName>" to the end of the "</methodResponse>" after
// it. Nothing when a marker is missing.
std::optional<std::string_view> ImportAnswer(std::string_view file);

// Reads the file at `path` into `kind`'s import list (with the "Exceptions" option of
// `settings`) and sets `import_bits` (core::import_mode) as the engine's import mode; the read
// entries are logged through `host`. Returns the number of schedules read, or nothing with
// `problem` set (a file that cannot be read, a marker missing, an answer that cannot be read):
// then no import is pending. A silent failure would let the user believe the import was made.
std::optional<int> PrepareImportFromFile(ScheduleKind& kind, core::SyncEngine& engine,
                                         const core::RunSettings& settings, core::Host& host,
                                         const std::string& path, int import_bits,
                                         std::string* problem);

// What the log console shows once the file is read, for `count` schedules and the targets.
std::string ImportReadReport(int count, int import_bits);

// Texts of the import.
inline constexpr std::string_view kImportToOutlook = "●OUTLOOK にインポートします。 \n\n";
inline constexpr std::string_view kImportToOffice = "●OFFICE にインポートします。 \n\n";
inline constexpr std::string_view kImportNextSteps = "\n\n次の動作を行います。\n\n";
inline constexpr std::string_view kImportNoFile = "インポートファイルを読み込めませんでした。";
inline constexpr std::string_view kImportNoAnswer =
    "インポートファイルにスケジュールの応答が見つかりませんでした。";

}  // namespace schedule
