/*
 * Runs the meldo-sync command. Parse turns the arguments into Options and refuses any conflicting
 * set. Dispatch settles the profile folder, then either reads or writes one setting through
 * SetOrGet, or performs one run through RunOnce. A run needs the per-profile run lock and a
 * profile that is set up; RunOnce then builds the host, sender, client, session, engine and the
 * three kinds on its stack. Every path reports through the two streams and ends in one of the
 * kSync codes. A failed write to standard output turns a good code into a failure.
 */
#include "cli/meldo_sync.h"

#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <memory>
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
#include "platform/memory.h"
#include "platform/run_lock.h"
#include "platform/shell.h"
#include "schedule/import_file.h"
#include "schedule/schedule_kind.h"
#include "todo_address/list_kind.h"
#include "transport/request_sender.h"

namespace cli {
namespace {

// The text --help prints: the command's three forms, each option Parse accepts, and the exit
// codes.
constexpr std::string_view kUsage =
    "Usage:\n"
    "  meldo-sync [options]                     one sync run with the user's settings\n"
    "  meldo-sync [--profile DIR] set SECTION KEY VALUE   (VALUE \"-\": read from stdin)\n"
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
    "  --force                  let set write a section or key the program does not know\n"
    "  --show-secret            let get print \"ID\" and \"PassWord\"\n"
    "  --version                show the program's version\n"
    "  --help                   show this text\n"
    "Options may stand before or after set and get; \"--\" ends them.\n"
    "Ctrl-C cancels a run (exit 3); a second Ctrl-C ends the program at once.\n"
    "Status lines go to standard output; errors and warnings also to standard error.\n"
    "\n"
    "\"set\" stores \"ID\" and \"PassWord\" scrambled, as the program does; give \"-\" as the\n"
    "value to type it without echo (or pipe it in), so that it stays out of the process list\n"
    "and the shell history.\n"
    "Exit codes: 0 the run ended normally, 1 the run failed, a kind was not synced, the\n"
    "server could not be reached or its answers could not be read, 2 bad command line or\n"
    "unknown setting, 3 the run was cancelled or stopped by the deletion guard, 4 another\n"
    "sync of the same profile is running, 5 the profile has no server URL or no account\n"
    "(Office7 URL, Office7 User or ID): \"set\" writes them.\n";

// What Parse gathers. `command` holds the set/get words and is empty for a run. The two bit fields
// stay 0 when their option was not given.
struct Options {
  std::optional<std::string> profile;
  std::optional<std::string> store;
  Answers answers;
  std::vector<std::string> command;
  bool help = false;
  bool version = false;
  bool force = false;
  bool show_secret = false;
  bool dry_run = false;
  std::optional<std::string> import_file;
  int import_bits = 0;
  int restore_bits = 0;
};

// "outlook", "office" or "both" as the two bits of a side (Outlook, groupware); 0 otherwise.
int SideBits(std::string_view side, int outlook_bit, int groupware_bit) {
  // For example, "both" with bits 1 and 2 gives 3. Any other word, a capitalised "Both" included,
  // gives 0, which the callers refuse as a bad value.
  if (side == "outlook") return outlook_bit;
  if (side == "office") return groupware_bit;
  if (side == "both") return outlook_bit | groupware_bit;
  return 0;
}

// Parses `args`; an error text when they are not understood.
std::optional<std::string> Parse(const std::vector<std::string>& args, Options* options) {
  bool options_ended = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Takes the next argument as this option's value and moves i past it, whatever that argument
    // looks like: "--server-password -x" stores "-x". Returns false when the option is the last
    // argument.
    auto value = [&](std::string* into) -> bool {
      if (i + 1 >= args.size()) return false;
      *into = args[++i];
      return true;
    };
    std::string text;
    // Words: the command and its words ("-" reads the value from stdin, "-1" is a number).
    bool word =
        options_ended || arg.size() < 2 || arg[0] != '-' || (arg[1] >= '0' && arg[1] <= '9');
    if (word) {
      // Only the first word must be set or get. Later words are taken as they come, and their
      // count is checked after the loop.
      if (options->command.empty() && arg != "set" && arg != "get") {
        return "unknown argument: " + arg;
      }
      options->command.push_back(arg);
    } else if (arg == "--") {
      options_ended = true;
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
      // An empty or unknown side gives 0 bits and is refused here, so import_bits is nonzero
      // whenever --import-to was accepted.
      if (options->import_bits == 0) return "--import-to needs outlook, office or both";
    } else if (arg == "--restore") {
      if (!value(&text)) return "--restore needs outlook, office or both";
      // Every kind that the settings switch on brings back what it deleted.
      options->restore_bits =
          SideBits(text, core::restore::kScheduleToOutlook, core::restore::kScheduleToGroupware) |
          SideBits(text, core::restore::kToDoToOutlook, core::restore::kToDoToGroupware) |
          SideBits(text, core::restore::kAddressToOutlook, core::restore::kAddressToGroupware);
      if (options->restore_bits == 0) return "--restore needs outlook, office or both";
    } else if (arg == "--version") {
      options->version = true;
    } else if (arg == "--force") {
      options->force = true;
    } else if (arg == "--show-secret") {
      options->show_secret = true;
    } else {
      return "unknown argument: " + arg;
    }
  }
  // Both or neither: --import without --import-to, or --import-to without --import, is refused.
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
    // set needs its verb plus SECTION KEY VALUE, four words; get, the only other verb the loop
    // admits, needs three.
    size_t wanted = options->command[0] == "set" ? 4 : 3;
    if (options->command.size() != wanted) {
      return options->command[0] == "set" ? "set needs SECTION KEY VALUE" : "get needs SECTION KEY";
    }
  }
  return std::nullopt;
}

// What the last run did not sync, in one line; empty when it synced every kind it ran.
std::string NotSynced(const core::SyncEngine& engine) {
  static constexpr std::string_view kKindNames[] = {"schedules", "ToDos", "addresses"};
  std::string text;
  // A completed run whose version status is 0 yet that read no version is taken as a server that
  // is not the groupware.
  if (engine.last_version_status() == 0 && !engine.version_read() &&
      engine.last_outcome() == core::RunOutcome::kCompleted) {
    text = "the server at " + engine.run_settings().url +
           " did not answer as the groupware does (is the URL right?)";
  }
  for (const core::KindFailure& failure : engine.kind_failures()) {
    if (!text.empty()) text += "; ";
    text += std::string(kKindNames[static_cast<int>(failure.kind)]) + " (" + failure.step + ": " +
            OneLine(failure.detail) + ")";
  }
  return text;
}

// One line naming what a run needs and the profile lacks, with the commands that write it;
// empty when the profile is set up. A timer's run thus fails once with a reason the journal
// shows, instead of asking a server that is not there.
std::string MissingSetup(const Options& options, const core::SettingsStore& settings) {
  // Reads the settings the same way a run does, so the check and the run agree on URL and account.
  core::RunSettings run = core::ReadRunSettings(settings, core::ReadWindowOptions(settings));
  const bool no_url = run.url.empty();
  // The account is the user id, or the login name when no id is chosen.
  const bool no_account = !core::NamedByUserId(run.user_id) && run.login_name.empty();
  if (!no_url && !no_account) return {};
  std::string command = "meldo-sync ";
  // The profile is quoted so that the printed command can be pasted back into a shell.
  if (options.profile) command += "--profile '" + *options.profile + "' ";
  command += "set Office7 ";
  std::string missing, commands;
  if (no_url) {
    missing = "Office7 URL";
    commands = command + "URL ADDRESS";
  }
  if (no_account) {
    // With both missing the line reads "no Office7 URL and Office7 User (or ID) in FILE; write it
    // with: meldo-sync set Office7 URL ADDRESS; meldo-sync set Office7 User LOGIN-NAME".
    missing += std::string(missing.empty() ? "" : " and ") + "Office7 User (or ID)";
    commands += std::string(commands.empty() ? "" : "; ") + command + "User LOGIN-NAME";
  }
  return "the profile is not set up: no " + missing + " in " + settings.IniPath() +
         "; write it with: " + commands;
}

// Builds the run's objects in dependency order, all on the stack so they live exactly as long as
// the run: log and host first, then sender, client and session, then the engine and the three
// kinds it is given. The store itself is opened later, by the engine, through the factory.
int RunOnce(const Options& options, const core::SettingsStore& settings, std::ostream& out,
            std::ostream& err, const platform::Clock& clock,
            const volatile std::sig_atomic_t* cancel) {
  platform::NullShell shell;
  core::Log log(clock, settings.LogFolder(), shell);
  log.set_support_level(settings.GetString("Window", "debug"));
  ConsoleHost host(out, clock, log, options.answers, cancel);
  host.set_error_stream(&err);
  transport::RequestSender sender(host, settings);
  groupware::CJsSubClass2 client(host, clock, settings, log, sender);
  groupware::ClientSession session(client, clock, settings);
  std::string store_path = options.store.value_or(outlook::localstore::DefaultStorePath());
  // The factory prints an open failure to the output and returns null, so the error does not leave
  // it.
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
  // Trace and pump are set only once the objects they call into exist; the pump hands the sender's
  // waits to the engine's ProcessMessages.
  sender.set_trace([&](std::string_view text) { client.TraceText(text); });
  sender.set_pump([&](int ms, bool dispatch) { return engine.ProcessMessages(ms, dispatch); });

  engine.set_dry_run(options.dry_run);
  engine.set_restore_selection(options.restore_bits);
  if (options.import_file) {
    core::RunSettings run_settings =
        core::ReadRunSettings(settings, core::ReadWindowOptions(settings));
    // The question is the file name, then the next-step text, then one sentence for each chosen
    // side.
    std::string question = *options.import_file + std::string(schedule::kImportNextSteps);
    if (options.import_bits & core::import_mode::kToOutlook) question += schedule::kImportToOutlook;
    if (options.import_bits & core::import_mode::kToGroupware)
      question += schedule::kImportToOffice;
    // The import question is not the mass-deletion text, so --yes answers it Yes. With the default
    // flags the box's safe answer is No, and --no forces No.
    if (host.ShowMessageBox(question, core::kApplicationTitle,
                            core::mb::kYesNo | core::mb::kIconExclamation) != core::id::kYes) {
      err << "meldo-sync: the import was not confirmed (--yes confirms it)\n";
      // An unconfirmed import ends as interrupted (exit 3), not as a failure.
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
  // The one run, carrying the dry-run, restore and import choices made above.
  engine.SyncRequest();
  // The run's data is freed on the way out: no page of it needs to go back to the system.
  platform::KeepFreedMemory();
  // Filled on a dry run: one line per item the run would have written.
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
  // What kept a kind from syncing, for scripts and timers that only keep standard error: one
  // line per message, and one line that says what was not synced.
  for (const std::string& message : engine.run_errors()) {
    // Each message becomes one line, so a script reading standard error sees one entry per
    // message.
    err << "meldo-sync: " << OneLine(message) << "\n";
  }
  std::string not_synced = NotSynced(engine);
  if (!not_synced.empty()) err << "meldo-sync: not synced: " << not_synced << "\n";
  // The program packs the support log when it ends; a command-line run ends here.
  if (log.support_log_on()) {
    log.EndSupportLog(host);
    if (platform::FileExists(log.SupportFilePath())) {
      out << "Support log: " << log.SupportFilePath() << "\n";
    }
  }
  switch (engine.last_outcome()) {
    case core::RunOutcome::kCompleted:
      // The run goes on when the server cannot be reached or a kind fails, but then not
      // everything was synced.
      return engine.last_version_status() == 0 && not_synced.empty() ? kSyncOk : kSyncFailed;
    case core::RunOutcome::kInterrupted:
      return kSyncInterrupted;
    default:
      return kSyncFailed;
  }
}

// Reads a setting's value from `in`: one line, typed without echo on a terminal.
std::string ReadSecretLine(std::istream& in, std::ostream& err) {
  // Echo is turned off only when reading the process's own standard input and it is a terminal. A
  // pipe or any other stream is read as it is, with no prompt.
  const bool terminal = &in == &std::cin && isatty(STDIN_FILENO) == 1;
  termios saved{};
  if (terminal && tcgetattr(STDIN_FILENO, &saved) == 0) {
    termios quiet = saved;
    // Only ECHO is cleared, so the line is still read whole and ended by Enter. TCSAFLUSH drops
    // any input typed before the prompt.
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    err << "Value: " << std::flush;
  }
  std::string line;
  std::getline(in, line);
  if (terminal) {
    // The saved settings come back even when getline failed. The newline the hidden Enter did not
    // show is written to standard error.
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    err << "\n";
  }
  // Removes the CR that a value piped from a file with CRLF line ends would otherwise carry into
  // the setting.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

// "set" and "get".
int SetOrGet(const Options& options, const std::string& roaming, std::istream& in,
             std::ostream& out, std::ostream& err) {
  const std::vector<std::string>& c = options.command;
  const core::SettingDef* known = core::FindSetting(c[1], c[2]);
  // get refuses any unknown setting; set writes one only with --force. The refusal lists every
  // known setting.
  if (known == nullptr && (c[0] == "get" || !options.force)) {
    err << "meldo-sync: unknown setting " << c[1] << " " << c[2] << "; known:";
    std::string section;
    for (const core::SettingDef& def : core::AllSettings()) {
      // Starts a new indented "SECTION:" line whenever the section changes, then adds each key
      // after a blank, so keys listed together share one line.
      err << (def.section != section ? "\n  " + std::string(def.section) + ":" : "") << " "
          << def.key;
      section = def.section;
    }
    err << "\n" << (c[0] == "set" ? "(--force writes it all the same)\n" : "");
    return kSyncUsage;
  }
  core::SettingsStore settings(roaming);
  if (c[0] == "get") {
    settings.set_read_only(true);  // reading creates nothing
    // `known` is not null here, because get with an unknown setting has already returned above.
    if (known->type == core::SettingType::kSecret && !options.show_secret) {
      err << "meldo-sync: " << c[1] << " " << c[2]
          << " is kept scrambled; --show-secret prints it\n";
      return kSyncUsage;
    }
    out << settings.GetString(c[1], c[2]) << "\n";
    return kSyncOk;
  }
  // Only set creates the profile folder; get leaves the disk as it is.
  if (!platform::CreateFolderTree(roaming)) {
    err << "meldo-sync: cannot create " << roaming << "\n";
    return kSyncFailed;
  }
  // A value of "-" is read from standard input, so that secrets need not appear on the command
  // line.
  std::string value = c[3] == "-" ? ReadSecretLine(in, err) : c[3];
  if (!settings.PutString(c[1], c[2], value)) {
    err << "meldo-sync: cannot write " << c[1] << "/" << c[2] << " to " << settings.IniPath()
        << "\n";
    return kSyncFailed;
  }
  return kSyncOk;
}

int Dispatch(const Options& options, std::istream& in, std::ostream& out, std::ostream& err,
             const platform::Clock& clock, const volatile std::sig_atomic_t* cancel) {
  std::string roaming = platform::RoamingAppDataFolder();
  if (options.profile) {
    // Absolute, so that whatever looks into the folder later (the transport library, for the
    // client certificates) finds the same one whatever its working folder.
    std::error_code error;
    // If the absolute path cannot be formed, the folder is used as given.
    std::filesystem::path absolute = std::filesystem::absolute(*options.profile, error);
    roaming = platform::WithTrailingSlash(error ? *options.profile : absolute.string());
    // The transport library finds the certificate store through the same folder.
    setenv("XDG_CONFIG_HOME", roaming.c_str(), 1);
  }
  // set and get run before the folder is created and without the run lock, so they work while
  // another sync is running.
  if (!options.command.empty()) return SetOrGet(options, roaming, in, out, err);
  if (!platform::CreateFolderTree(roaming)) {
    err << "meldo-sync: cannot create " << roaming << "\n";
    return kSyncFailed;
  }
  core::SettingsStore settings(roaming);
  // One run at a time per profile: two would write the same state files and store.
  bool busy = false;
  std::unique_ptr<platform::RunLock> lock =
      platform::RunLock::TryAcquire(platform::RunLockPath(settings.SettingsFolder()), &busy);
  // Only a lock held by another run stops here. When the lock is not taken but busy stays false,
  // the run goes on without a lock.
  if (!lock && busy) {
    err << "meldo-sync: another sync is running with " << settings.SettingsFolder() << "\n";
    return kSyncBusy;
  }
  // Checked under the lock and before any object of the run is built, so a profile that is not set
  // up never contacts a server.
  std::string missing = MissingSetup(options, settings);
  if (!missing.empty()) {
    err << "meldo-sync: " << missing << "\n";
    return kSyncNotSetUp;
  }
  return RunOnce(options, settings, out, err, clock, cancel);
}

}  // namespace

int RunMeldoSync(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                 const platform::Clock& clock, const volatile std::sig_atomic_t* cancel) {
  // Reads any "set ... -" value from the process's standard input.
  return RunMeldoSync(args, std::cin, out, err, clock, cancel);
}

int RunMeldoSync(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
                 std::ostream& err, const platform::Clock& clock,
                 const volatile std::sig_atomic_t* cancel) {
  Options options;
  // A command line that is not understood ends with the usage code before anything is created or
  // read.
  if (std::optional<std::string> problem = Parse(args, &options)) {
    err << "meldo-sync: " << *problem << " (see --help)\n";
    return kSyncUsage;
  }
  int code = kSyncOk;
  // --help wins over --version, and either one skips the run and set/get entirely.
  if (options.help) {
    out << kUsage;
  } else if (options.version) {
    out << "meldo-sync (OrvaneSync) " << core::ProgramVersion() << "\n";
  } else {
    code = Dispatch(options, in, out, err, clock, cancel);
  }
  // A script must not take a run whose report it could not read for a good one.
  out.flush();
  if (!out) {
    err << "meldo-sync: cannot write to standard output\n";
    // Only a success becomes a failure; a code that already reports a problem is kept.
    if (code == kSyncOk) code = kSyncFailed;
  }
  return code;
}

}  // namespace cli
