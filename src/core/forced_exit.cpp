/*
 * Asks through the host's message box and, on Yes, ends programs through the given ProcessEnder,
 * then reports the outcome in a second box captioned with the application title. The Outlook
 * button ends only the first entry of kActiveSyncTargets; the ActiveSync button ends every entry
 * in table order, one report line each. An ender result of -1 is read as failure.
 */
#include "core/forced_exit.h"

#include <string>

#include "core/app_strings.h"

namespace core {
namespace {

constexpr unsigned kQuestionStyle = mb::kYesNo | mb::kIconExclamation;
constexpr unsigned kReportStyle = mb::kOk | mb::kIconExclamation;

constexpr std::string_view kOutlookQuestion =
    "タスクトレイの Outlook や非表示で常駐している Outlook を終了します。\n\n"
    "「はい」をクリックして Outlook終了させます。\n\n"
    "「いいえ」をクリックするとこの操作を終了します。";
constexpr std::string_view kOutlookDone = "操作が完了しました。";
constexpr std::string_view kOutlookFailed =
    "操作が完了できませんでした。タスクマネージャーのプロセスから OUTLOOK.EXE "
    "を削除してください。";

constexpr std::string_view kActiveSyncQuestion =
    "Outlook と ActiveSync を強制終了します。\n\n"
    "処理の前に次の手順を確認してください。\n\n"
    "１．モバイルデバイスを切断してください。\n"
    "２．Outlook の「削除済みアイテム」からスケジュールを削除してください。\n"
    "３．Outlook を終了します。\n"
    "４．ActiveSync を終了します。\n\n"
    "「はい」をクリックすると処理をを開始します。\n"
    "「いいえ」をクリックするとこの操作を終了します。";
constexpr std::string_view kLineDone = "操作が完了しました";
constexpr std::string_view kLineFailed = "操作が完了できませんでした";

}  // namespace

int RunEndOutlook(Host& host, const ProcessEnder& end_processes) {
  // A No, or a host that cannot ask (YesNo has no Cancel, so it answers No), returns 0 here
  // without ending anything.
  if (host.ShowMessageBox(kOutlookQuestion, kApplicationTitle, kQuestionStyle) != id::kYes) {
    return 0;
  }
  // Entry 0 of kActiveSyncTargets must stay OUTLOOK.EXE for this call to end Outlook.
  const int ended = end_processes(kActiveSyncTargets[0].executable, true);
  host.ShowMessageBox(ended == -1 ? kOutlookFailed : kOutlookDone, kApplicationTitle, kReportStyle);
  return ended;
}

std::string RunEndActiveSync(Host& host, const ProcessEnder& end_processes) {
  if (host.ShowMessageBox(kActiveSyncQuestion, kApplicationTitle, kQuestionStyle) != id::kYes) {
    return {};
  }
  std::string report;
  for (const ForcedExitTarget& target : kActiveSyncTargets) {
    const int ended = end_processes(target.executable, true);
    // For example, WMDC.EXE returning 2 gives "ActiveSync4：操作が完了しました(2)", and -1 gives the failure
    // text with "(-1)".
    report += std::string(target.label) + "：" +
              std::string(ended == -1 ? kLineFailed : kLineDone) + "(" + std::to_string(ended) +
              ")\n";
  }
  host.ShowMessageBox(report, kApplicationTitle, kReportStyle);
  return report;
}

}  // namespace core
