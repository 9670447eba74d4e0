/*
 * Parses arguments in one pass into a CommandLine: switches set flags, import targets are OR-ed
 * into bits, and anything not matched lands in unknown.
 */
#include "ui/command_line.h"

#include <string_view>

#include "core/sync_engine.h"
#include "platform/text.h"

namespace ui {
namespace {

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         platform::EqualsIgnoreAsciiCase(text.substr(0, prefix.size()), prefix);
}

// The import target named by `word` ("OUTLOOK", "OFFICE", "BOTH" in any case); 0 for none.
int TargetBits(std::string_view word, bool both_allowed) {
  if (platform::EqualsIgnoreAsciiCase(word, "OUTLOOK")) return core::import_mode::kToOutlook;
  if (platform::EqualsIgnoreAsciiCase(word, "OFFICE")) return core::import_mode::kToGroupware;
  if (both_allowed && platform::EqualsIgnoreAsciiCase(word, "BOTH")) {
    return core::import_mode::kToOutlook | core::import_mode::kToGroupware;
  }
  return 0;
}

}  // namespace

const char* const kCommandLineUsage =
    "Usage: meldo [options]\n"
    "  --log, /LOG=1              write the support log until the program ends\n"
    "  --import FILE              import the schedules of a saved schedule.getDatas exchange\n"
    "  --import-to SIDE           ... to outlook, office or both, at the next sync\n"
    "  /IMPORT=\"FILE\" /IMPORT=OUTLOOK /IMPORT=OFFICE   the same in the slash form\n"
    "  --version                  show the program's version\n"
    "  --help                     show this text\n"
    "One instance runs per user; a second start ends at once.\n";

CommandLine ParseCommandLine(const std::vector<std::string>& args) {
  constexpr std::string_view kImport = "/IMPORT=";
  CommandLine line;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Only the slash form ignores letter case; "--log" must match exactly.
    if (platform::EqualsIgnoreAsciiCase(arg, "/LOG=1") || arg == "--log") {
      line.support_log = true;
    } else if (StartsWithNoCase(arg, kImport)) {
      std::string_view rest = std::string_view(arg).substr(kImport.size());
      // A target word is tried before a file name, so "/IMPORT=OUTLOOK" sets the Outlook bit and
      // names no file.
      if (int bits = TargetBits(rest, false); bits != 0) {
        line.import_bits |= bits;
      } else if (rest.starts_with('"')) {
        // The quoted form, as written on a command line that keeps its quotes.
        rest.remove_prefix(1);
        line.import_named = true;
        // Takes the path up to the closing quote; with no closing quote find gives npos and the
        // rest is taken whole.
        line.import_path = std::string(rest.substr(0, rest.find('"')));
      } else {
        // The shell took the quotes away.
        line.import_named = true;
        line.import_path = std::string(rest);
      }
    } else if (arg == "--help" || arg == "-h") {
      line.help = true;
    } else if (arg == "--version") {
      line.version = true;
    } else if (arg == "--import" && i + 1 < args.size()) {
      line.import_named = true;
      // A later import file replaces an earlier one; only the last path is kept.
      line.import_path = args[++i];
    } else if (arg == "--import-to" && i + 1 < args.size()) {
      // The next argument is consumed even when it names no target, and the pair is reported
      // together.
      int bits = TargetBits(args[i + 1], true);
      if (bits == 0) {
        line.unknown.push_back(arg + " " + args[i + 1]);
      } else {
        line.import_bits |= bits;
      }
      ++i;
    } else {
      line.unknown.push_back(arg);
    }
  }
  return line;
}

}  // namespace ui
