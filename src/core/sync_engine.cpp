/*
 * Runs one synchronisation between the groupware server and Outlook and reports the outcome.
 * SyncRequest blocks overlapping runs, connects to Outlook, calls SyncRun and then shows the
 * collected errors and warnings. SyncRun reads the run settings, checks the server and walks the
 * three kinds, handing each to RunSchedules or RunListKind through its KindSync. A normal kind
 * loads its id map from the account's state file, reads both sides, reconciles, passes the
 * mass-deletion guard, writes, and then saves the map. Cancels and stops travel as SyncInterrupt
 * exceptions and end in the single catch in SyncRun.
 */
#include "core/sync_engine.h"

#include <algorithm>

#include "core/app_strings.h"
#include "platform/text.h"

#ifndef MELDO_VERSION
// When the build defines no MELDO_VERSION, the program reports 0.0.0 as its version.
#define MELDO_VERSION "0.0.0"
#endif

namespace core {
namespace {

// Indexed by the Kind's integer value, which is the same index used for kinds_ and id_maps_.
constexpr std::string_view kKindNames[3] = {"スケジュール", "ToDO", "アドレス帳"};

// The texts of a kind, in the order the run uses them.
struct KindTexts {
  std::string_view restore_status;
  std::string_view sync_status;
  std::string_view heading;  // written when its phase starts, or (Address) when it reads
  std::string_view get_groupware_status, get_groupware_trace;
  std::string_view get_outlook_status, get_outlook_trace;
  std::string_view put_outlook_status, put_outlook_trace;
  std::string_view put_groupware_status, put_groupware_trace;
  // The kind's two restore_ bits, one for each direction of the write-back; RestoreChosen and the
  // run functions test them.
  int to_groupware_bit, to_outlook_bit;
};

constexpr KindTexts kScheduleTexts = {
    "削除スケジュールの復旧",
    "スケジュールの同期",
    "\n≪スケジュール≫\n",
    "サイボウズ Office スケジュール 取得中・・・",
    "GET:サイボウズ Office schedule\n",
    "Outlook スケジュール 取得中・・・",
    "GET:Outlook schedule\n",
    "Outlook スケジュール 書込中・・・",
    "PUT:Outlook schedule\n",
    "サイボウズ Office スケジュール 書込中・・・",
    "PUT:サイボウズ Office schedule\n",
    restore::kScheduleToGroupware,
    restore::kScheduleToOutlook,
};

constexpr KindTexts kToDoTexts = {
    "削除ToDOの復旧",
    "ToDOの同期",
    "\n≪ＴｏＤＯ≫\n",
    "サイボウズ Office ToDO 取得中・・・",
    "GET:サイボウズ Office ToDO\n",
    "Outlook ToDO 取得中・・・",
    "GET:Outlook ToDO\n",
    "Outlook ToDO 書込中・・・",
    "PUT:Outlook ToDO\n",
    "サイボウズ Office ToDO 書込中・・・",
    "PUT:サイボウズ Office ToDO\n",
    restore::kToDoToGroupware,
    restore::kToDoToOutlook,
};

// This heading has no trailing newline, unlike the headings of the other two kinds.
constexpr KindTexts kAddressTexts = {
    "削除アドレスの復旧",
    "アドレス帳の同期",
    "\n≪アドレス≫",
    "サイボウズ Office アドレス帳 取得中・・・",
    "GET:サイボウズ Office Address\n",
    "Outlook アドレス帳 取得中・・・",
    "GET:Outlook Address\n",
    "Outlook アドレス帳 書込中・・・",
    "PUT:Outlook Address\n",
    "サイボウズ Office アドレス帳 書込中・・・",
    "PUT:サイボウズ Office Address\n",
    restore::kAddressToGroupware,
    restore::kAddressToOutlook,
};

std::string LocalTimeText(const platform::Clock& clock) {
  return platform::FormatTime("%Y-%m-%d %H:%M:%S", clock.LocalNow());
}

// The name of a step in the error messages: its status text without the trailing "中・・・".
std::string_view StepName(std::string_view status) {
  constexpr std::string_view kRunning = "中・・・";
  if (status.ends_with(kRunning)) status.remove_suffix(kRunning.size());
  return status;
}

bool IsInterruption(int code) {
  // These three codes end a run as interrupted; any other SyncInterrupt code ends it as failed.
  return code == kInterruptCancel || code == kInterruptDeletionRefused || code == kInterruptStopped;
}

}  // namespace

std::string_view ProgramVersion() { return MELDO_VERSION; }

std::string PhaseErrorMessage(std::string_view phase, std::string_view errors) {
  std::string message(kPhaseErrorFormat);
  // The second "%s" is looked for after the name, which may hold one of its own.
  size_t at = message.find("%s");
  message.replace(at, 2, phase);
  // Example: with a format of "%s: %s", the phase "X" and the errors "E", the result is "X: E".
  message.replace(message.find("%s", at + phase.size()), 2, errors);
  return message;
}

SyncEngine::SyncEngine(Host& host, const platform::Clock& clock, const SettingsStore& settings,
                       Log& log, GroupwareSession& groupware, Notices& notices,
                       OutlookConnector connect_outlook)
    : host_(host),
      clock_(clock),
      settings_(settings),
      log_(log),
      groupware_(groupware),
      notices_(notices),
      connect_outlook_(std::move(connect_outlook)) {}

void SyncEngine::SetRunState(int state) {
  // Once the state is aborted, only a return to idle replaces it, so a later phase's SetRunState
  // cannot undo a cancel.
  if (run_state_ == kRunAbort && state != kRunIdle) return;
  run_state_ = state;
}

void SyncEngine::AbortTest() const {
  if (AbortRequested()) throw SyncInterrupt{kInterruptCancel};
}

int SyncEngine::ProcessMessages(int ms, bool dispatch) {
  // Any nonzero answer from the host counts as a cancel; the return is 1 while any abort is
  // pending, including one requested earlier.
  if (host_.ProcessMessages(ms, dispatch) != 0) RequestAbort();
  return AbortRequested() ? 1 : 0;
}

bool SyncEngine::ConnectOutlook() {
  // The connection is made once and kept until ReleaseOutlook; a null from the connector leaves it
  // unset, so the next call tries again.
  if (!outlook_) outlook_ = connect_outlook_();
  return outlook_ != nullptr;
}

void SyncEngine::Status(std::string_view text) { host_.StatusLine(text); }

void SyncEngine::StatusAndTrace(std::string_view text) {
  host_.StatusLine(text);
  log_.Trace(text);
}

void SyncEngine::SyncRequest() {
  if (exit_countdown_ > 0) {
    // A request during the countdown cancels the exit instead of syncing.
    exit_countdown_ = -1;
    host_.CallPage("exit_message()");
    return;
  }
  // A request that arrives while a run is in progress is dropped.
  if (running_) return;
  outcome_ = RunOutcome::kNone;
  run_errors_.clear();
  run_warnings_.clear();
  // Busy from the connect on: while the box below is open, further requests (a timer's)
  // must not open a box each.
  running_ = true;
  if (!ConnectOutlook()) {
    notices_.NoticeBox(kOutlookConnectFailed, kApplicationTitle, mb::kOk | mb::kIconQuestion);
    running_ = false;
    return;
  }
  log_.Trace("\n【シンク開始】" + LocalTimeText(clock_) + "\n");

  notices_.ClearCollected();
  host_.SetTrayIcon(kTrayIconBusy);
  // The setting is multiplied by 60, so an auto_sync_time of 5 sets the counter to 300.
  auto_sync_counter_ = CurrentWindowOptions().auto_sync_time * 60;
  for (std::string_view id : {"button-auto", "button-info", "button-delete", "button-support"}) {
    host_.ShowPageElement(id, false);
  }
  host_.CallPage("start_message()");

  // SyncRun returns 0 only for a SyncInterrupt that is not a cancel or a stop; Outlook is then
  // released, last_error_ shown and the host's Outlook recovery started.
  const int result = SyncRun();
  // All run errors are joined into one box, separated by blank lines.
  if (!run_errors_.empty()) {
    std::string text;
    for (const std::string& message : run_errors_) {
      if (!text.empty()) text += "\n\n";
      text += message;
    }
    notices_.NoticeBox(text, kApplicationTitle, mb::kOk | mb::kIconExclamation);
  }
  ShowRunWarnings();
  if (result == 0) {
    Status("エラーメッセージを表示...");
    ReleaseOutlook();
    if (!last_error_.empty()) {
      host_.ShowMessageBox(last_error_, kApplicationTitle, mb::kOk | mb::kIconExclamation);
    }
    host_.RunOutlookRecovery();
  }
  WindowOptions window = CurrentWindowOptions();
  bool exit_after = window.auto_sync && window.auto_sync_exit;
  // When the program will exit after this run, the page's end message is skipped and the countdown
  // set below leads to the exit.
  if (!exit_after) host_.CallPage("end_message()");

  log_.Trace("\n【シンク終了】" + LocalTimeText(clock_) + "\n");
  ProcessMessages(10);
  host_.SetTrayIcon(kTrayIconNormal);
  // With a connection setting, the Outlook link is dropped after each run; without one, it is kept
  // for the next run.
  if (!CurrentWindowOptions().outlook_connection.empty()) ReleaseOutlook();
  host_.ShowPageElement("button-info", notices_.HasCollected());
  running_ = false;
  // Set only after running_ is cleared; a request that arrives while the countdown is above zero
  // cancels the exit instead of syncing.
  if (exit_after) exit_countdown_ = 4;
}

int SyncEngine::SyncRun() {
  log_.ClearConsole();
  // Every per-run field is reset here, so an earlier run's state, errors, planned writes and time
  // offset do not carry over.
  SetRunState(kRunIdle);
  run_errors_.clear();
  kind_failures_.clear();
  version_read_ = false;
  planned_writes_.clear();
  run_warnings_.clear();
  time_offset_ = 0;
  last_error_.clear();  // an earlier run's error is not this run's
  run_settings_ = ReadRunSettings(settings_, CurrentWindowOptions());
  log_.Trace(SupportDump(settings_));

  try {
    Status("サイボウズ Ofiice 確認中…");
    groupware_.Configure(run_settings_);
    std::string version_fields;
    int status = groupware_.QueryVersion(&version_fields);
    version_status_ = status;
    // The version counts as read only when the query succeeded and returned fields.
    version_read_ = status == 0 && !version_fields.empty();
    time_offset_ = groupware_.TimeDifference();
    AbortTest();
    // A 401 or 500 ends the run as refused rather than failed: SyncRun returns 1 and keeps
    // restore_ and import_.
    if (status == 401 || status == 500) {
      // The restore selection and a pending import stay for the next run.
      Status("HTTP Error:" + std::to_string(status));
      outcome_ = RunOutcome::kServerRefused;
      return 1;
    }
    StatusAndTrace("Outlook Version " + (outlook_ ? outlook_->Version() : std::string()));
    StatusAndTrace("サイボウズ Office Version " + version_fields);
    std::string program_version = "OrvaneSync Version " + std::string(ProgramVersion());
    StatusAndTrace(program_version);

    groupware_.LoadFacilities();
    AbortTest();
    // The program version is written to the settings once the server has answered, whatever then
    // happens to the kinds.
    settings_.PutString("Office7", "Version", program_version);
    if (restore_ != 0) Status("  ◆削除データ復旧フェーズ◆");
    groupware_.LoadUsers();
    AbortTest();

    for (Kind which : {Kind::kSchedule, Kind::kToDo, Kind::kAddress}) {
      int index = static_cast<int>(which);
      // A restore writes back every kind the user chose, whatever its switch says now.
      if (!run_settings_.window.sync_kind[index] && !RestoreChosen(which)) continue;
      KindSync* kind = kinds_[index];
      // A kind with no implementation is reported in the status and trace and skipped, without
      // counting as an error.
      if (kind == nullptr) {
        StatusAndTrace(std::string(kKindNames[index]) +
                       "の同期は、このプログラムには組み込まれていません。");
      } else if (which == Kind::kSchedule) {
        RunSchedules(*kind);
      } else {
        RunListKind(which, *kind);
      }
      // Checked after each kind, so a cancel during one kind stops the run before the next kind
      // starts.
      AbortTest();
    }

    SetRunState(kRunIdle);
    // restore_ and import_ are requests for one run and are cleared after a completed pass; the
    // import is dropped through the schedule implementation at index 0.
    restore_ = 0;
    Status(kRunEndText);
    if (import_ != 0) {
      import_ = 0;
      if (kinds_[0] != nullptr) kinds_[0]->DropImport();
    }
    outcome_ = RunOutcome::kCompleted;
    return 1;
  } catch (const SyncInterrupt& interrupt) {
    // Clears the same requests as a completed run does, so a cancelled restore or import is not
    // repeated on the next run.
    EndInterrupted();
    if (IsInterruption(interrupt.code)) {
      Status(kInterruptedText);
      log_.Trace(std::string(kInterruptedText) + "\n");
      Status(kRunEndText);
      outcome_ = RunOutcome::kInterrupted;
      return 1;
    }
    Status(kRunEndText);
    outcome_ = RunOutcome::kFailed;
    return 0;
  }
}

void SyncEngine::EndInterrupted() {
  run_state_ = kRunIdle;
  restore_ = 0;
  if (import_ != 0) {
    import_ = 0;
    if (kinds_[0] != nullptr) kinds_[0]->DropImport();
  }
}

bool SyncEngine::RestoreChosen(Kind kind) const {
  if (import_ != 0) return false;  // an import run restores nothing
  const KindTexts& texts = kind == Kind::kSchedule ? kScheduleTexts
                           : kind == Kind::kToDo   ? kToDoTexts
                                                   : kAddressTexts;
  // True when either direction bit of the kind is set in restore_.
  return (restore_ & (texts.to_groupware_bit | texts.to_outlook_bit)) != 0;
}

std::pair<size_t, size_t> SyncEngine::DeletedCounts(Kind kind) const {
  const KindSync* implementation = kinds_[static_cast<int>(kind)];
  if (implementation == nullptr) return {0, 0};
  // The account stored now, not the last run's: the next run, the restore, writes to it.
  RunSettings stored = ReadRunSettings(settings_, CurrentWindowOptions());
  return implementation->DeletedCounts(StateFilePath(
      settings_.SettingsFolder(), kind, RequestUrl(stored.url), stored.user_id, stored.login_name));
}

WindowOptions SyncEngine::CurrentWindowOptions() const {
  // A window_options_ callback, when set, supplies the options; otherwise they are read from the
  // settings.
  return window_options_ ? window_options_() : ReadWindowOptions(settings_);
}

void SyncEngine::AddRunError(std::string text) {
  // An identical message is kept only once, and the order of first appearance is preserved.
  if (std::find(run_errors_.begin(), run_errors_.end(), text) == run_errors_.end()) {
    run_errors_.push_back(std::move(text));
  }
}

void SyncEngine::AddRunWarning(std::string title, std::string text) {
  RunWarning warning{std::move(title), std::move(text)};
  if (std::find(run_warnings_.begin(), run_warnings_.end(), warning) == run_warnings_.end()) {
    run_warnings_.push_back(std::move(warning));
  }
}

// Groups warnings by title in the order the titles first appear and shows one box per title, so
// two warnings with the same title share one box.
void SyncEngine::ShowRunWarnings() {
  std::vector<std::string> titles;
  for (const RunWarning& warning : run_warnings_) {
    if (std::find(titles.begin(), titles.end(), warning.title) == titles.end()) {
      titles.push_back(warning.title);
    }
  }
  for (const std::string& title : titles) {
    std::string text;
    for (const RunWarning& warning : run_warnings_) {
      if (warning.title != title) continue;
      if (!text.empty()) text += "\n\n";
      text += warning.text;
    }
    notices_.NoticeBox(text, title, mb::kOk | mb::kIconExclamation);
  }
}

bool SyncEngine::Step(std::string_view label, int result, int errors_before) {
  if (result == 0) return true;
  // A step that stopped for the user's cancel failed for no reason to report.
  AbortTest();
  // Without a word from the step, the user still learns that the kind was not synced.
  std::string detail;
  // A serial that differs from the one taken at the kind's start means a message was recorded
  // since then, and that message becomes the detail.
  if (last_error_serial_ != errors_before) {
    detail = last_error_;
  } else if (result == kOutlookDataUnreachable || result == kOutlookFolderUnreachable) {
    detail = result == kOutlookDataUnreachable ? kOutlookDataText : kOutlookFolderText;
  } else {
    // Example: a result of 7 with no recorded message gives "処理を完了できませんでした。(7)".
    detail = "処理を完了できませんでした。(" + std::to_string(result) + ")";
  }
  // kind_failures_ keeps the kind, step label and detail, while the formatted message goes to the
  // run errors and the trace.
  kind_failures_.push_back({current_kind_, std::string(label), detail});
  std::string message = PhaseErrorMessage(label, detail);
  AddRunError(message);
  log_.Trace(message);
  // False ends only the current kind; the run goes on with the next one.
  return false;
}

std::string SyncEngine::StateFile(Kind kind) const {
  // Uses this run's settings, unlike DeletedCounts, which reads the settings stored now.
  return StateFilePath(settings_.SettingsFolder(), kind, RequestUrl(run_settings_.url),
                       run_settings_.user_id, run_settings_.login_name);
}

void SyncEngine::LoadIdMap(Kind kind) { id_maps_[static_cast<int>(kind)].Load(StateFile(kind)); }

void SyncEngine::KeepWrites(Kind kind, KindSync& implementation) {
  IdMapStore& store = id_maps_[static_cast<int>(kind)];
  // Used after a failed write: the implementation's KeepWrites updates the map, which is then
  // saved. After full success, SaveIdMap uses Bank instead.
  implementation.KeepWrites(store.map());
  store.Save(StateFile(kind));
}

void SyncEngine::SaveIdMap(Kind kind, KindSync& implementation) {
  IdMapStore& store = id_maps_[static_cast<int>(kind)];
  implementation.Bank(store.map());
  store.Save(StateFile(kind));
}

void SyncEngine::RunSchedules(KindSync& kind) {
  current_kind_ = Kind::kSchedule;
  const KindTexts& texts = kScheduleTexts;
  log_.Trace(texts.heading);
  SetRunState(1);
  // The error serial at the start of the phase; Step compares against it to tell whether a step
  // recorded its own message.
  const int errors = last_error_serial_;
  // ReconnectsPerStep decides whether Outlook is reconnected before the Outlook read and the
  // Outlook write.
  bool level2 = ReconnectsPerStep(run_settings_.window.outlook_connection);
  bool to_outlook = (restore_ & texts.to_outlook_bit) != 0;
  bool to_groupware = (restore_ & texts.to_groupware_bit) != 0;
  bool normal = false;
  bool restoring = false;
  // Import is checked before restore, and both skip reading, reconciling and the deletion guard
  // and go straight to the writes.
  if (import_ != 0) {
    Status("インポートの実施");
    run_settings_.office_mode = "ALL";  // a bulk transfer
    kind.PrepareImport((import_ & import_mode::kToOutlook) != 0,
                       (import_ & import_mode::kToGroupware) != 0);
  } else if (restore_ != 0) {
    restoring = true;
    Status(texts.restore_status);
    kind.PrepareRestore(to_outlook, to_groupware);
  } else {
    normal = true;
    Status(texts.sync_status);
    LoadIdMap(Kind::kSchedule);
    Status(texts.get_groupware_status);
    log_.Trace(texts.get_groupware_trace);
    if (!Step(StepName(texts.get_groupware_status), kind.ReadGroupware(), errors)) return;
    Status(texts.get_outlook_status);
    log_.Trace(texts.get_outlook_trace);
    if (level2) ReconnectOutlook();
    int read = kind.ReadOutlook();
    // An unreachable Outlook store during the read ends the whole run as stopped, not just this
    // kind.
    if (ReportOutlookUnreachable(read)) {
      host_.ShowOutlookError();
      throw SyncInterrupt{kInterruptStopped};
    }
    if (!Step(StepName(texts.get_outlook_status), read, errors)) return;
    // Reconcile works from the schedule map just loaded into slot 0.
    if (!Step(texts.sync_status, kind.Reconcile(id_maps_[0].map()), errors)) return;
    MassDeletionGuard(kind, true);
    // A dry run collects the planned writes and returns before writing, so the state file is
    // neither kept nor saved.
    if (dry_run_) {
      for (std::string& line : kind.PlannedWrites()) planned_writes_.push_back(std::move(line));
      return;
    }
  }

  Status(texts.put_outlook_status);
  SetRunState(1 + kRunWritingOffset);
  log_.Trace(texts.put_outlook_trace);
  if (level2) ReconnectOutlook();
  // When the Outlook write fails, the groupware write is skipped and, in a normal run, the map is
  // kept and saved before the failure is reported.
  if (int written = kind.WriteOutlook(); written != 0) {
    // The kind ends; later kinds run.
    if (normal) KeepWrites(Kind::kSchedule, kind);
    ReportOutlookUnreachable(written);
    Step(StepName(texts.put_outlook_status), written, errors);
    return;
  }
  // A one-way kind writes nothing to the groupware, except what the user asked back there.
  if (!run_settings_.window.one_way[0] || (restoring && to_groupware)) {
    Status(texts.put_groupware_status);
    log_.Trace(texts.put_groupware_trace);
    int written = kind.WriteGroupware();
    if (written != 0 && normal) KeepWrites(Kind::kSchedule, kind);
    if (!Step(StepName(texts.put_groupware_status), written, errors)) return;
  }
  // A normal run that wrote both sides saves the rebuilt map; a restore forgets what it restored;
  // an import does neither.
  if (normal) {
    SaveIdMap(Kind::kSchedule, kind);
  } else if (import_ == 0) {
    kind.ForgetRestored(to_outlook, to_groupware);
  }
}

void SyncEngine::ReconnectOutlook() {
  ReleaseOutlook();
  ConnectOutlook();
}

bool SyncEngine::ReportOutlookUnreachable(int result) {
  if (result != kOutlookDataUnreachable && result != kOutlookFolderUnreachable) return false;
  StatusAndTrace(result == kOutlookDataUnreachable ? kOutlookDataText : kOutlookFolderText);
  return true;
}

void SyncEngine::MassDeletionGuard(KindSync& kind, bool participants_rule) {
  // "Delete.Mode" is about the participants of schedules; the other kinds are always guarded.
  if (participants_rule && run_settings_.delete_mode != 1) return;
  auto [groupware_gone, outlook_gone] = kind.PartnerGoneCounts();
  // One side read empty while deletions would go to the other: whatever else that side
  // holds, one new entry there must not disarm the guard.
  bool wipes = (groupware_gone > 0 && kind.OutlookCount() == 0) ||
               (outlook_gone > 0 && kind.GroupwareCount() == 0);
  // Example: groupware_gone 3 with OutlookCount 0 triggers the guard however many groupware
  // entries there are, while OutlookCount 1 does not.
  if (!wipes) return;
  // A delete_warning of 1 asks, and any answer but Yes stops the run; 2 stops with a notice; any
  // other value lets the deletions go ahead.
  if (run_settings_.window.delete_warning == 1) {
    int answer = notices_.NoticeBox(kMassDeletionQuestion, kApplicationTitle,
                                    mb::kYesNoCancel | mb::kIconExclamation);
    if (answer != id::kYes) throw SyncInterrupt{kInterruptDeletionRefused};
  } else if (run_settings_.window.delete_warning == 2) {
    notices_.NoticeBox(kMassDeletionStopped, kApplicationTitle, mb::kOk | mb::kIconExclamation);
    throw SyncInterrupt{kInterruptStopped};
  }
}

void SyncEngine::RunListKind(Kind which, KindSync& kind) {
  current_kind_ = which;
  const int index = static_cast<int>(which);
  const KindTexts& texts = which == Kind::kToDo ? kToDoTexts : kAddressTexts;
  SetRunState(index + 1);
  const int errors = last_error_serial_;
  // The ToDO heading opens the phase; the address heading only a normal run's reading.
  if (which == Kind::kToDo) log_.Trace(texts.heading);
  // The address sync status is shown first in every mode; in a restore it is replaced at once by
  // the restore status.
  if (which == Kind::kAddress) Status(texts.sync_status);
  bool to_outlook = (restore_ & texts.to_outlook_bit) != 0;
  bool to_groupware = (restore_ & texts.to_groupware_bit) != 0;
  // List kinds have no import path, so restore_ alone decides between a restore and a normal run.
  bool normal = restore_ == 0;
  if (!normal) {
    Status(texts.restore_status);
    kind.PrepareRestore(to_outlook, to_groupware);
  } else {
    if (which == Kind::kToDo) Status(texts.sync_status);
    if (which == Kind::kAddress) log_.Trace(texts.heading);
    LoadIdMap(which);
    Status(texts.get_groupware_status);
    log_.Trace(texts.get_groupware_trace);
    if (!Step(StepName(texts.get_groupware_status), kind.ReadGroupware(), errors)) return;
    Status(texts.get_outlook_status);
    log_.Trace(texts.get_outlook_trace);
    if (!Step(StepName(texts.get_outlook_status), kind.ReadOutlook(), errors)) return;
    if (!Step(texts.sync_status, kind.Reconcile(id_maps_[index].map()), errors)) return;
    MassDeletionGuard(kind, false);
    if (dry_run_) {
      for (std::string& line : kind.PlannedWrites()) planned_writes_.push_back(std::move(line));
      return;
    }
  }
  // Like the read state (index + 1), offset by kRunWritingOffset for the writing half of the
  // phase.
  SetRunState(index + 1 + kRunWritingOffset);
  Status(texts.put_outlook_status);
  log_.Trace(texts.put_outlook_trace);
  int written = kind.WriteOutlook();
  if (written != 0 && normal) KeepWrites(which, kind);
  if (!Step(StepName(texts.put_outlook_status), written, errors)) return;
  // A one-way kind writes nothing to the groupware, except what the user asked back there.
  if (!run_settings_.window.one_way[index] || (!normal && to_groupware)) {
    Status(texts.put_groupware_status);
    log_.Trace(texts.put_groupware_trace);
    written = kind.WriteGroupware();
    if (written != 0 && normal) KeepWrites(which, kind);
    if (!Step(StepName(texts.put_groupware_status), written, errors)) return;
  }
  // The map is saved only after both writes succeeded; a restore instead forgets the entries it
  // restored.
  if (normal) {
    SaveIdMap(which, kind);
  } else {
    kind.ForgetRestored(to_outlook, to_groupware);
  }
}

}  // namespace core
