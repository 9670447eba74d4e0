#include "cli/meldo_sync.h"

#include <stdlib.h>

#include <optional>

#include "cli/console_host.h"
#include "core/run_settings.h"
#include "core/settings_store.h"
#include "core/sync_engine.h"
#include "groupware/api_client.h"
#include "groupware/client_session.h"
#include "outlook/com_error.h"
#include "outlook/localstore/local_store.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/shell.h"
#include "schedule/import_file.h"
#include "schedule/schedule_kind.h"
#include "todo_address/list_kind.h"
#include "transport/request_sender.h"

namespace cli {
namespace {

constexpr std::string_view kUsage =
    "Usage:\n"
    "  meldo-sync [options]                     one sync run with the user's settings\n"
    "  meldo-sync [--profile DIR] set SECTION KEY VALUE\n"
    "  meldo-sync [--profile DIR] get SECTION KEY\n"
    "\n"
    "Options:\n"
    "  --profile DIR            use DIR instead of the user's configuration folder\n"
    "                           ($XDG_CONFIG_HOME); the settings live in its folder\n"
    "                           \"Orvane Sync for サイボウズ Office 7\"\n"
    "  --store FILE             the PIM store to sync with (default: $MELDO_PIM_STORE,\n"
    "                           else $XDG_DATA_HOME/orvane-pim/store.db)\n"
    "  --yes                    answer Yes to questions (never to deleting everything)\n"
    "  --no                     answer No to questions\n"
    "                           (default: the safe answer, Cancel or No)\n"
    "  --confirm-mass-deletion  answer Yes when a run would delete everything on one side\n"
    "  --server-user USER       answer the server's credentials question once with USER\n"
    "  --server-password PASS   ... and PASS\n"
    "  --remember-password      ... and keep the password in the settings\n"
    "  --dry-run                read both sides and print what a run would write, one line\n"
    "                           per item; write and save nothing\n"
    "  --import FILE            import the schedules of a saved schedule.getDatas exchange\n"
    "  --import-to SIDE         ... to outlook, office or both (required with --import);\n"
    "                           the question before the import is answered by --yes\n"
    "  --restore SIDE           write back what the last deleting run of each kind\n"
    "                           deleted from outlook, office or both\n"
    "  --help                   show this text\n"
    "\n"
    "\"set\" stores \"ID\" and \"PassWord\" scrambled, as the program does.\n"
    "Exit codes: 0 the run ended normally, 1 the run failed or the server could not be\n"
    "reached, 2 bad command line,\n"
    "3 the run was cancelled or stopped by the deletion guard.\n";

struct Options {
  std::optional<std::string> profile;
  std::optional<std::string> store;
  Answers answers;
  std::vector<std::string> command;
  bool help = false;
  bool dry_run = false;
  std::optional<std::string> import_file;
  int import_bits = 0;
  int restore_bits = 0;
};

// "outlook", "office" or "both" as the two bits of a side (Outlook, groupware); 0 otherwise.
int SideBits(std::string_view side, int outlook_bit, int groupware_bit) {
  if (side == "outlook") return outlook_bit;
  if (side == "office") return groupware_bit;
  if (side == "both") return outlook_bit | groupware_bit;
  return 0;
}

// Parses `args`; an error text when they are not understood.
std::optional<std::string> Parse(const std::vector<std::string>& args, Options* options) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    auto value = [&](std::string* into) -> bool {
      if (i + 1 >= args.size()) return false;
      *into = args[++i];
      return true;
    };
    std::string text;
    if (!options->command.empty()) {
      options->command.push_back(arg);
    } else if (arg == "--help" || arg == "-h") {
      options->help = true;
    } else if (arg == "--profile") {
      if (!value(&text)) return "--profile needs a folder";
      options->profile = text;
    } else if (arg == "--store") {
      if (!value(&text)) return "--store needs a file";
      options->store = text;
    } else if (arg == "--yes") {
      options->answers.questions = Answers::Default::kYes;
    } else if (arg == "--no") {
      options->answers.questions = Answers::Default::kNo;
    } else if (arg == "--confirm-mass-deletion") {
      options->answers.confirm_mass_deletion = true;
    } else if (arg == "--server-user") {
      if (!value(&text)) return "--server-user needs a name";
      options->answers.server_user = text;
    } else if (arg == "--server-password") {
      if (!value(&options->answers.server_password)) return "--server-password needs a value";
    } else if (arg == "--remember-password") {
      options->answers.remember_password = true;
    } else if (arg == "--dry-run") {
      options->dry_run = true;
    } else if (arg == "--import") {
      if (!value(&text)) return "--import needs a file";
      options->import_file = text;
    } else if (arg == "--import-to") {
      if (!value(&text)) return "--import-to needs outlook, office or both";
      options->import_bits =
          SideBits(text, core::import_mode::kToOutlook, core::import_mode::kToGroupware);
      if (options->import_bits == 0) return "--import-to needs outlook, office or both";
    } else if (arg == "--restore") {
      if (!value(&text)) return "--restore needs outlook, office or both";
      // Every kind that the settings switch on brings back what it deleted.
      options->restore_bits =
          SideBits(text, core::restore::kScheduleToOutlook, core::restore::kScheduleToGroupware) |
          SideBits(text, core::restore::kToDoToOutlook, core::restore::kToDoToGroupware) |
          SideBits(text, core::restore::kAddressToOutlook, core::restore::kAddressToGroupware);
      if (options->restore_bits == 0) return "--restore needs outlook, office or both";
    } else if (arg == "set" || arg == "get") {
      options->command.push_back(arg);
    } else {
      return "unknown argument: " + arg;
    }
  }
  if (options->import_file.has_value() != (options->import_bits != 0)) {
    return "--import and --import-to go together";
  }
  if (options->dry_run && (options->import_file || options->restore_bits != 0)) {
    return "--dry-run reads and compares both sides; it takes no --import or --restore";
  }
  if (options->import_file && options->restore_bits != 0) {
    return "--import and --restore are separate runs";
  }
  if (!options->command.empty()) {
    size_t wanted = options->command[0] == "set" ? 4 : 3;
    if (options->command.size() != wanted) {
      return options->command[0] == "set" ? "set needs SECTION KEY VALUE" : "get needs SECTION KEY";
    }
  }
  return std::nullopt;
}

int RunOnce(const Options& options, const core::SettingsStore& settings, std::ostream& out,
            std::ostream& err, const platform::Clock& clock,
            const volatile std::sig_atomic_t* cancel) {
  platform::NullShell shell;
  core::Log log(clock, settings.LogFolder(), shell);
  log.set_support_level(settings.GetString("Window", "debug"));
  ConsoleHost host(out, clock, log, options.answers, cancel);
  transport::RequestSender sender(host, settings);
  groupware::CJsSubClass2 client(host, clock, settings, log, sender);
  groupware::ClientSession session(client, clock, settings);
  std::string store_path = options.store.value_or(outlook::localstore::DefaultStorePath());
  core::SyncEngine engine(host, clock, settings, log, session, session,
                          [&]() -> std::shared_ptr<outlook::Application> {
                            try {
                              return outlook::localstore::OpenLocalStore(store_path, clock);
                            } catch (const outlook::ComError& error) {
                              out << "The PIM store " << store_path
                                  << " cannot be opened: " << error.description << "\n";
                              return nullptr;
                            }
                          });
  schedule::ScheduleKind schedules(engine, session, host, log, clock);
  engine.SetKind(core::Kind::kSchedule, &schedules);
  todo_address::ToDoKind todos(engine, session, host, log, clock);
  engine.SetKind(core::Kind::kToDo, &todos);
  todo_address::AddressKind addresses(engine, session, host, log, clock);
  engine.SetKind(core::Kind::kAddress, &addresses);
  sender.set_trace([&](std::string_view text) { client.TraceText(text); });
  sender.set_pump([&](int ms, bool dispatch) { return engine.ProcessMessages(ms, dispatch); });

  engine.set_dry_run(options.dry_run);
  engine.set_restore_selection(options.restore_bits);
  if (options.import_file) {
    core::RunSettings run_settings =
        core::ReadRunSettings(settings, core::ReadWindowOptions(settings));
    std::string question = *options.import_file + std::string(schedule::kImportNextSteps);
    if (options.import_bits & core::import_mode::kToOutlook) question += schedule::kImportToOutlook;
    if (options.import_bits & core::import_mode::kToGroupware)
      question += schedule::kImportToOffice;
    if (host.ShowMessageBox(question, core::kApplicationTitle,
                            core::mb::kYesNo | core::mb::kIconExclamation) != core::id::kYes) {
      err << "meldo-sync: the import was not confirmed (--yes confirms it)\n";
      return kSyncInterrupted;
    }
    std::string problem;
    std::optional<int> count = schedule::PrepareImportFromFile(
        schedules, engine, run_settings, host, *options.import_file, options.import_bits, &problem);
    if (!count) {
      err << "meldo-sync: " << problem << "\n";
      return kSyncFailed;
    }
    out << *count << " 件のデータを読み込みました。\n";
  }
  engine.SyncRequest();
  for (const std::string& line : engine.planned_writes()) out << "would " << line << "\n";
  if (!options.dry_run && engine.last_outcome() == core::RunOutcome::kCompleted &&
      engine.last_version_status() == 0) {
    const core::WindowOptions& window = engine.run_settings().window;
    if (window.sync_kind[0]) out << schedules.Summary() << "\n";
    if (window.sync_kind[1]) out << todos.Summary() << "\n";
    if (window.sync_kind[2]) out << addresses.Summary() << "\n";
  }
  if (!client.collected_messages().empty()) {
    out << "[" << client.collected_caption() << "]\n" << client.collected_messages() << "\n";
  }
  // What kept a kind from syncing, for scripts and timers that only keep standard error.
  for (const std::string& message : engine.run_errors()) err << "meldo-sync: " << message << "\n";
  // The program packs the support log when it ends; a command-line run ends here.
  if (log.support_log_on()) {
    log.EndSupportLog(host);
    if (platform::FileExists(log.SupportFilePath())) {
      out << "Support log: " << log.SupportFilePath() << "\n";
    }
  }
  switch (engine.last_outcome()) {
    case core::RunOutcome::kCompleted:
      // The run goes on when the server cannot be reached, but nothing was synced.
      return engine.last_version_status() == 0 ? kSyncOk : kSyncFailed;
    case core::RunOutcome::kInterrupted:
      return kSyncInterrupted;
    default:
      return kSyncFailed;
  }
}

}  // namespace

int RunMeldoSync(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                 const platform::Clock& clock, const volatile std::sig_atomic_t* cancel) {
  Options options;
  if (std::optional<std::string> problem = Parse(args, &options)) {
    err << "meldo-sync: " << *problem << "\n" << kUsage;
    return kSyncUsage;
  }
  if (options.help) {
    out << kUsage;
    return kSyncOk;
  }
  std::string roaming = platform::RoamingAppDataFolder();
  if (options.profile) {
    roaming = platform::WithTrailingSlash(*options.profile);
    if (!platform::CreateFolderTree(roaming)) {
      err << "meldo-sync: cannot create " << roaming << "\n";
      return kSyncFailed;
    }
    // The transport library finds the certificate store through the same folder.
    setenv("XDG_CONFIG_HOME", roaming.c_str(), 1);
  }
  core::SettingsStore settings(roaming);

  if (!options.command.empty()) {
    const std::vector<std::string>& c = options.command;
    if (c[0] == "get") {
      out << settings.GetString(c[1], c[2]) << "\n";
      return kSyncOk;
    }
    if (!settings.PutString(c[1], c[2], c[3])) {
      err << "meldo-sync: cannot write " << c[1] << "/" << c[2] << " to " << settings.IniPath()
          << "\n";
      return kSyncFailed;
    }
    return kSyncOk;
  }
  return RunOnce(options, settings, out, err, clock, cancel);
}

}  // namespace cli
