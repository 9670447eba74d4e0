/*
 * Runs the later steps of the Outlook recovery dialogue as a fixed sequence of message boxes on
 * the Host, with the process ending and the mode switch placed between the question and its result
 * box. The settings store is read to pick the next connection mode and then written with it. The
 * optional callback hears the new mode after that write and before the result box. Processes are
 * ended through a ProcessEnder, and SystemProcessEnder supplies the platform's.
 */
#include "core/outlook_recovery.h"

#include "core/app_strings.h"
#include "platform/processes.h"

namespace core {
namespace {

constexpr std::string_view kOutlookProgram = "OUTLOOK.EXE";

constexpr std::string_view kStep2Status = "【スケジュールデータが同期できない場合には】";
constexpr std::string_view kStep2Text =
    "【スケジュールデータが同期できない場合には】\n\nステップ１：\n\n"
    "Outlook のデータが更新されない場合は Outlook の作業を中断して終了してください。\n"
    "（Outlookが起動していなければ OK をクリックしてください。）\n\n"
    "Outlook が終了したら OK をクリックしてください。\n"
    "(タスクトレイに Outlook が残っていても OK をクリックしてください。)";
constexpr std::string_view kStep3Question =
    "ステップ２：\n\nタスクトレイの Outlook や非表示で常駐している Outlook を終了します。\n\n"
    "「はい」をクリックして Outlook終了させます。\n\n"
    "「いいえ」をクリックするとこの操作を終了します。";
constexpr std::string_view kStep4Failed =
    "ステップ３：\n\n操作が完了できませんでした。"
    "タスクマネージャーのプロセスから OUTLOOK.EXE を削除してください。";
constexpr std::string_view kStep4DoneBefore =
    "ステップ３：\n\n操作が完了しました。次回からは、Outlook プロセスを残さない方法(";
constexpr std::string_view kStep4DoneAfter =
    ")で行います。\n\nこの設定は「シンクとブラウザの設定」で変更することができます。";
constexpr std::string_view kStep6Text =
    "ステップ４：再度シンクボタンをクリックしてシンクしてください。";

}  // namespace

// Only exact case matches: "level2" comes back unchanged, unlike ReconnectsPerStep, which ignores
// case.
std::string_view ConnectionModeName(std::string_view mode) {
  if (mode == kConnectionLevel1) return "読み書き同時モード";
  if (mode == kConnectionLevel2) return "読み書き独立モード";
  if (mode == kConnectionLevel3) return "１レコードモード";
  return mode;
}

ProcessEnder SystemProcessEnder() {
  return [](std::string_view executable_name, bool terminate) {
    return platform::EndProcesses(executable_name, terminate);
  };
}

RecoveryResult RunOutlookRecoverySteps(
    Host& host, const SettingsStore& settings, const ProcessEnder& end_processes,
    const std::function<void(const std::string&)>& on_mode_changed) {
  RecoveryResult result;
  host.StatusLine(kStep2Status);
  host.ShowMessageBox(kStep2Text, kApplicationTitle, mb::kOk | mb::kIconExclamation);
  // Any answer other than kYes skips straight to the final box and leaves the result at its
  // defaults: an empty mode and 0 ended.
  if (host.ShowMessageBox(kStep3Question, kApplicationTitle, mb::kYesNo | mb::kIconExclamation) ==
      id::kYes) {
    // An empty value moves to Level1; any stored value, Level1 or Level2 alike, moves to Level2.
    result.new_mode =
        std::string(settings.GetString("Option", "OutlookConnection").empty() ? kConnectionLevel1
                                                                              : kConnectionLevel2);
    result.ended = end_processes(kOutlookProgram, true);
    std::string message;
    // Only -1 counts as failure; ending 0 processes still gives the success text naming the new
    // mode.
    if (result.ended == -1) {
      message = kStep4Failed;
    } else {
      message = std::string(kStep4DoneBefore);
      message += ConnectionModeName(result.new_mode);
      message += kStep4DoneAfter;
    }
    // Written in both outcomes: the connection that could not be ended is the reason to
    // switch modes all the same.
    settings.PutString("Option", "OutlookConnection", result.new_mode);
    if (on_mode_changed) on_mode_changed(result.new_mode);
    host.ShowMessageBox(message, kApplicationTitle, mb::kOk | mb::kIconExclamation);
  }
  host.ShowMessageBox(kStep6Text, kApplicationTitle, mb::kOk | mb::kIconInformation);
  return result;
}

}  // namespace core
