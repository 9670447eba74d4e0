// One synchronisation run and the gate every trigger goes through. The run checks the server,
// logs the versions, loads the user and facility lists and then runs the kinds in the fixed
// order Schedule, ToDO, Address; the same driver carries out a restore of deleted data and
// the one-time import of schedules. It talks to the user only through the Host and the
// notice operation, and to the groupware and the kinds only through the interfaces below.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/data_kind.h"
#include "core/host.h"
#include "core/log.h"
#include "core/run_settings.h"
#include "core/settings_store.h"
#include "core/state_files.h"
#include "outlook/outlook.h"
#include "platform/clock.h"

namespace core {

// Thrown to end a run early; only the driver catches it. 10: the user cancelled; 101: a mass
// deletion was refused; 102: a mass deletion was stopped or the Outlook calendar could not be
// read. Any other code ends the run as failed.
struct SyncInterrupt {
  int code = 0;
};

inline constexpr int kInterruptCancel = 10;
inline constexpr int kInterruptDeletionRefused = 101;
inline constexpr int kInterruptStopped = 102;

// Run states.
inline constexpr int kRunIdle = 0;
inline constexpr int kRunAbort = -1;
inline constexpr int kRunWritingOffset = 9;  // 1..3 reading a kind, 10..12 writing it

// Bits of the restore selection.
namespace restore {
inline constexpr int kScheduleToGroupware = 1 << 0;
inline constexpr int kScheduleToOutlook = 1 << 1;
inline constexpr int kToDoToGroupware = 1 << 2;
inline constexpr int kToDoToOutlook = 1 << 3;
inline constexpr int kAddressToGroupware = 1 << 4;
inline constexpr int kAddressToOutlook = 1 << 5;
}  // namespace restore

// Bits of the import mode.
namespace import_mode {
inline constexpr int kToGroupware = 1 << 0;  // "OFFICE"
inline constexpr int kToOutlook = 1 << 1;    // "OUTLOOK"
}  // namespace import_mode

// Outlook results of the readers and writers.
inline constexpr int kOutlookDataUnreachable = -3;
inline constexpr int kOutlookFolderUnreachable = -2;
// Results of a kind's groupware read besides the fetch's own outcome: the user cancelled, or an
// answer part could not be read (a partial list must not pass for the whole).
inline constexpr int kReadAborted = -2;
inline constexpr int kGroupwareAnswerUnreadable = -4;

// The tray icons.
inline constexpr int kTrayIconNormal = 128;
inline constexpr int kTrayIconBusy = 148;

// A user or facility of the groupware's lists: its display name and its id.
struct NamedId {
  std::string name;
  std::string id;
};

// What the run asks of the groupware client.
class GroupwareSession {
 public:
  virtual ~GroupwareSession() = default;
  // Takes the account and connection settings of this run.
  virtual void Configure(const RunSettings& settings) = 0;
  // Asks the server for its version: the HTTP status (or exchange outcome) and the two
  // version fields, blank-separated.
  virtual int QueryVersion(std::string* version_fields) = 0;
  // Load the facility and user lists (from the cache or the server); 0 when loaded.
  virtual int LoadFacilities() = 0;
  virtual int LoadUsers() = 0;
  // Calls a read method (by its index) once per slice of the sync window, or once when it
  // takes no range, and hands back each answer as a part of its own, for the kinds' readers.
  // Connection problems are reported to the user. 0 when every call succeeded; otherwise the
  // failed call's outcome, and `parts` then holds nothing of that call. A session that cannot
  // fetch (one that serves the run's own steps only) fails every fetch with -1.
  virtual int FetchWindowed(int /*method*/, bool /*with_date_range*/,
                            std::vector<std::string>* /*parts*/) {
    return -1;
  }
  // FetchWindowed, with each part kept as the CP932 bytes the server sent where the session
  // can (then `*cp932` is set), so that a large answer is never held decoded as well; a reader
  // decodes it piece by piece.
  virtual int FetchWindowedBytes(int method, bool with_date_range, std::vector<std::string>* parts,
                                 bool* cp932) {
    *cp932 = false;
    return FetchWindowed(method, with_date_range, parts);
  }
  // The server's clock minus this computer's, in seconds, as the last version query read it;
  // 0 when the server did not tell its time.
  virtual std::int64_t TimeDifference() const = 0;
  // The names of the groupware's facilities as the run loaded them.
  virtual std::vector<std::string> FacilityNames() const { return {}; }
  // The users and the facilities as the run loaded them, in list order.
  virtual std::vector<NamedId> UserList() const { return {}; }
  virtual std::vector<NamedId> FacilityList() const { return {}; }
  // Sends one sync document: `method` is the index of "schedule.sync", "todo.sync" or
  // "address.sync", `items` the item values it carries (UTF-8). The document is authenticated
  // afresh for this send. Returns the exchange's status: 200 when the server answered, else
  // the HTTP status or the sender's error number (a session that cannot send: -1). `answer`
  // receives the answer, `document` the document as sent (both UTF-8, for the log).
  virtual int SendSync(int /*method*/, std::string_view /*items*/, std::string* /*document*/,
                       std::string* /*answer*/) {
    return -1;
  }
};

// The notice operation: shows a message or, in quiet mode, collects it (then returns 0).
class Notices {
 public:
  virtual ~Notices() = default;
  virtual int NoticeBox(std::string_view text, std::string_view caption, unsigned style) = 0;
  virtual bool HasCollected() const = 0;
  virtual void ClearCollected() = 0;
};

// One kind of data as the run drives it. Each step returns 0 on success; the Outlook steps
// return kOutlookDataUnreachable or kOutlookFolderUnreachable when Outlook cannot be reached.
// A step that fails for a reason the user should read puts it into the engine's last error
// text (SyncEngine::set_last_error); the engine then names the failed step in the run's
// error messages.
class KindSync {
 public:
  virtual ~KindSync() = default;
  virtual int ReadGroupware() = 0;
  virtual int ReadOutlook() = 0;
  // Pairs and compares both lists. `id_map` is the kind's ID map as the engine loaded it from
  // the account's state file: the kind copies it into the records' partner ids and removes
  // the pairs that are no longer complete.
  virtual int Reconcile(IdMap& id_map) = 0;
  virtual int WriteOutlook() = 0;
  virtual int WriteGroupware() = 0;
  // The bank: rebuilds `id_map` from the partner ids of both record lists (core::SaveBank)
  // and traces it; the engine then saves it to the account's state file.
  virtual void Bank(IdMap& id_map) = 0;
  // After a write step failed: adds to `id_map` (the pairs as loaded) the pairs of the writes
  // that did happen, dropping nothing, so that the next run neither duplicates nor forgets.
  virtual void KeepWrites(IdMap& /*id_map*/) {}
  // What the writers would do after the reconciliation, one line per item, for a dry run.
  virtual std::vector<std::string> PlannedWrites() const { return {}; }

  // Empties both record lists and fills them from the deleted-records lists: the records
  // deleted from Outlook go back to Outlook, those deleted from the groupware back to it.
  virtual void PrepareRestore(bool to_outlook, bool to_groupware) = 0;
  // Empties the deleted-records lists that were restored.
  virtual void ForgetRestored(bool to_outlook, bool to_groupware) = 0;
  // Empties both record lists and fills them from the import list (schedules only).
  virtual void PrepareImport(bool to_outlook, bool to_groupware) = 0;
  virtual void DropImport() = 0;

  // For the mass-deletion guard: list sizes and the partner-gone counts that the
  // reconciliation left (groupware side, Outlook side).
  virtual size_t GroupwareCount() const = 0;
  virtual size_t OutlookCount() const = 0;
  virtual std::pair<int, int> PartnerGoneCounts() const = 0;

  // The sizes of the deleted-records lists kept for the account whose state file of this kind
  // is `state_file`: {deleted on the groupware, deleted in Outlook}. What a restore of that
  // account would write back; {0, 0} for a kind that keeps none.
  virtual std::pair<size_t, size_t> DeletedCounts(const std::string& /*state_file*/) const {
    return {0, 0};
  }
};

using Kind = DataKind;

// A step of a kind that failed in a run: the kind ended there.
struct KindFailure {
  DataKind kind = DataKind::kSchedule;
  std::string step;    // the step's name, as the run's error message gives it
  std::string detail;  // what the step recorded, or what the run knows of the failure
};

struct RunWarning {
  std::string title;
  std::string text;
  friend bool operator==(const RunWarning&, const RunWarning&) = default;
};

// How the last run ended.
enum class RunOutcome {
  kNone,           // no run yet, or the gate refused it
  kCompleted,      // every step of the run went through (single kinds may have failed)
  kInterrupted,    // the user cancelled, or a guard stopped the run
  kServerRefused,  // the server answered the version query with 401 or 500
  kFailed,         // a failure ended the run
};

// Makes the Outlook connection; nullptr when Outlook cannot be reached.
using OutlookConnector = std::function<std::shared_ptr<outlook::Application>()>;

// The program's own version text.
std::string_view ProgramVersion();

class SyncEngine {
 public:
  SyncEngine(Host& host, const platform::Clock& clock, const SettingsStore& settings, Log& log,
             GroupwareSession& groupware, Notices& notices, OutlookConnector connect_outlook);

  // The kind's implementation; none (the default) for a kind not built into this program:
  // a run with that kind switched on says so and goes on with the next.
  void SetKind(Kind kind, KindSync* implementation) {
    kinds_[static_cast<int>(kind)] = implementation;
  }

  // Where the gate and the run take the options the main window keeps. Without a source set,
  // they are read from the settings file each time (the command-line runner's source).
  void SetWindowOptions(std::function<WindowOptions()> source) {
    window_options_ = std::move(source);
  }

  // The gate of every trigger: refuses a second run, connects to Outlook, runs and cleans up.
  void SyncRequest();
  // The run itself: 1 when it ended normally or was interrupted by the user or a guard, 0
  // when it failed.
  int SyncRun();

  // Idle processing through the host; a confirmed cancel requests the abort. 1 while the abort
  // is requested (from the confirming call until the run state goes back to idle), else 0, so
  // that an exchange waiting on the network with this as its pump ends at once.
  int ProcessMessages(int ms, bool dispatch = true);

  int run_state() const { return run_state_; }
  // -1 is sticky: only 0 clears it.
  void SetRunState(int state);
  void RequestAbort() { run_state_ = kRunAbort; }
  bool AbortRequested() const { return run_state_ == kRunAbort; }
  // Throws SyncInterrupt{10} when an abort was requested.
  void AbortTest() const;

  // A dry run reads and reconciles, collects what the writers would do, and writes and saves
  // nothing.
  void set_dry_run(bool dry_run) { dry_run_ = dry_run; }
  bool dry_run() const { return dry_run_; }
  const std::vector<std::string>& planned_writes() const { return planned_writes_; }

  // The sizes of the kind's deleted-records lists for the account stored now (the one a
  // restore run would write to): {deleted on the groupware, deleted in Outlook}; {0, 0} for a
  // kind not built in.
  std::pair<size_t, size_t> DeletedCounts(Kind kind) const;

  int restore_selection() const { return restore_; }
  void set_restore_selection(int bits) { restore_ = bits; }
  int import_mode() const { return import_; }
  void set_import_mode(int bits) { import_ = bits; }
  const std::string& last_error() const { return last_error_; }
  void set_last_error(std::string text) {
    last_error_ = std::move(text);
    ++last_error_serial_;
  }
  // The run's error messages, shown together at the end of the run; a text already among
  // them is not added again.
  void AddRunError(std::string text);
  const std::vector<std::string>& run_errors() const { return run_errors_; }
  // The kinds that failed in the last run, with the failed step, in the order they failed.
  const std::vector<KindFailure>& kind_failures() const { return kind_failures_; }
  // The run's warnings (a series Outlook holds that the groupware cannot), shown after the
  // run with their title as the caption, the texts of one title together in one box; a
  // warning already among them is not added again.
  void AddRunWarning(std::string title, std::string text);
  const std::vector<RunWarning>& run_warnings() const { return run_warnings_; }
  // Added to Outlook's timestamps so that they count in the server's clock: the time
  // difference the version query of this run read (0 before it, or without one).
  std::int64_t time_offset() const { return time_offset_; }
  bool running() const { return running_; }
  RunOutcome last_outcome() const { return outcome_; }
  // The outcome of the last run's version query (0 when the server answered it).
  int last_version_status() const { return version_status_; }
  // True when the last run's version query was answered with a readable version (a web
  // server that is not the groupware answers, but with something else).
  bool version_read() const { return version_read_; }
  int exit_countdown() const { return exit_countdown_; }
  void set_exit_countdown(int seconds) { exit_countdown_ = seconds; }
  int auto_sync_counter() const { return auto_sync_counter_; }
  const RunSettings& run_settings() const { return run_settings_; }
  // The notice operation of the run (message boxes, or their collection in quiet mode).
  Notices& notices() const { return notices_; }
  outlook::Application* outlook() const { return outlook_.get(); }
  // The kind's ID map as it stands between runs.
  const IdMap& id_map(Kind kind) const { return id_maps_[static_cast<int>(kind)].map(); }

  // The kind's state file of the run's account.
  std::string StateFile(Kind kind) const;

  // Makes the Outlook connection unless it is held; false when Outlook cannot be reached.
  bool ConnectOutlook();
  void ReleaseOutlook() { outlook_.reset(); }

 private:
  void Status(std::string_view text);
  void StatusAndTrace(std::string_view text);
  WindowOptions CurrentWindowOptions() const;
  // True when this run is a restore that writes back something of `kind`.
  bool RestoreChosen(Kind kind) const;
  void RunSchedules(KindSync& kind);
  void RunListKind(Kind which, KindSync& kind);
  // True when a step's `result` is 0. Otherwise the failure goes into the run's error
  // messages under `label`, with the last error text when the step set one after
  // `errors_before` (a count of set_last_error calls).
  bool Step(std::string_view label, int result, int errors_before);
  void LoadIdMap(Kind kind);
  void SaveIdMap(Kind kind, KindSync& implementation);
  // A write step failed: the loaded pairs and those of the writes done are saved.
  void KeepWrites(Kind kind, KindSync& implementation);
  // Asks or stops when the reconciliation would empty one side. `participants_rule`: only
  // while "Delete.Mode" is 1 (schedules).
  void MassDeletionGuard(KindSync& kind, bool participants_rule);
  // With "OutlookConnection" "Level2" the connection is made anew before each Outlook step.
  void ReconnectOutlook();
  // Shows the status and trace line of an unreachable Outlook; false for other results.
  bool ReportOutlookUnreachable(int result);
  void EndInterrupted();
  void ShowRunWarnings();

  Host& host_;
  const platform::Clock& clock_;
  const SettingsStore& settings_;
  Log& log_;
  GroupwareSession& groupware_;
  Notices& notices_;
  OutlookConnector connect_outlook_;
  std::shared_ptr<outlook::Application> outlook_;
  std::array<KindSync*, 3> kinds_ = {nullptr, nullptr, nullptr};
  std::array<IdMapStore, 3> id_maps_ = {
      IdMapStore(DataKind::kSchedule), IdMapStore(DataKind::kToDo), IdMapStore(DataKind::kAddress)};
  std::function<WindowOptions()> window_options_;

  RunSettings run_settings_;
  int run_state_ = kRunIdle;
  int restore_ = 0;
  int import_ = 0;
  std::string last_error_;
  int last_error_serial_ = 0;
  std::vector<std::string> run_errors_;
  std::vector<KindFailure> kind_failures_;
  Kind current_kind_ = Kind::kSchedule;
  bool version_read_ = false;
  bool dry_run_ = false;
  std::vector<std::string> planned_writes_;
  std::vector<RunWarning> run_warnings_;
  std::int64_t time_offset_ = 0;
  bool running_ = false;
  RunOutcome outcome_ = RunOutcome::kNone;
  int version_status_ = 0;
  int exit_countdown_ = 0;
  int auto_sync_counter_ = 0;
};

// Texts of the run.
inline constexpr std::string_view kOutlookConnectFailed =
    "Microsoft Outlook に接続できませんでした。Outlook のインストールを確認してください。";
inline constexpr std::string_view kInterruptedText = "オペレーションにより中断しました。";
inline constexpr std::string_view kRunEndText = "【シンク終了】";
inline constexpr std::string_view kOutlookDataText = "Outlook のデータにアクセスできませんでした。";
inline constexpr std::string_view kOutlookFolderText =
    "Outlook のスケジュールフォルダにアクセスできませんでした。";
// The caption of the warning about a repeat pattern the groupware cannot hold.
inline constexpr std::string_view kUnconvertibleTitle = "この指定は変換できません。";
// String 106: a phase ended with errors; the phase's name, then its error text.
inline constexpr std::string_view kPhaseErrorFormat =
    "「　%s　」 で次のエラーが発生しました。確認してください。\n\n%s";
// kPhaseErrorFormat filled with the phase's name and its error text.
std::string PhaseErrorMessage(std::string_view phase, std::string_view errors);

inline constexpr std::string_view kMassDeletionQuestion =
    "削除シンクで全件削除が指定されました。\n\n処理を続ける場合は "
    "[はい]をクリックしてください。\n\n"
    "中止する場合は [いいえ]をクリックしてください。";
inline constexpr std::string_view kMassDeletionStopped =
    "削除シンクで全件削除が指定されました。\n\n処理を中止します。\n\n時間をおいてから再度シンクして"
    "くだ"
    "さい。";

}  // namespace core
