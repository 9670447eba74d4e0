// The desktop program's command line: the support-log switch and the one-time schedule import,
// in the slash form ("/LOG=1", "/IMPORT=\"path\"", "/IMPORT=OUTLOOK", "/IMPORT=OFFICE", the
// switch names in any letter case) and in the dash form that shells invite ("--log",
// "--import FILE", "--import-to outlook|office|both").
#pragma once

#include <string>
#include <vector>

namespace ui {

struct CommandLine {
  bool support_log = false;
  // An import file was named (possibly empty: "/IMPORT=\"\"").
  bool import_named = false;
  // Kept exactly as given: file names are case-sensitive here.
  std::string import_path;
  int import_bits = 0;  // core::import_mode bits of the named targets
  bool help = false;
  bool version = false;
  // Arguments that were not understood, for a warning; they change nothing.
  std::vector<std::string> unknown;
};

// Parses the arguments after the program name.
CommandLine ParseCommandLine(const std::vector<std::string>& args);

// The text of "--help".
extern const char* const kCommandLineUsage;

}  // namespace ui
