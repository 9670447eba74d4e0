/*
 * Runs the built meldo-logdecode program through popen and checks its standard output and exit
 * code. Each test writes input into a TempFolder: an enciphered support file, a plain CP932 trace
 * written by core::Log, or damaged bytes. It then compares the output with the expected UTF-8, or
 * with the CP932 bytes under --raw. The exit codes checked are 0 for success, --help and
 * --version, 1 for a missing or undecodable file, and 2 for bad usage.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>

#include "core/log.h"
#include "core/support_file.h"
#include "mock/temp_folder.h"
#include "platform/clock.h"
#include "platform/cp932.h"
#include "platform/shell.h"

namespace {

using testing_support::TempFolder;
using testing_support::WriteFile;

struct Result {
  int exit_code;
  std::string out;
};

Result RunDecoder(const std::string& args) {
  // MELDO_LOGDECODE names the program to run; standard error is discarded so that only standard
  // output lands in out.
  std::string command = std::string(MELDO_LOGDECODE) + " " + args + " 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  Result result{-1, ""};
  if (!pipe) return result;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) result.out.append(buf, n);
  int status = pclose(pipe);
  // A run ended by a signal gives -1, as does a failed popen above.
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

// Single quotes keep the shell from splitting a temporary path that contains spaces.
std::string Quoted(const std::string& path) { return "'" + path + "'"; }

TEST(MeldoLogdecodeTest, TurnsTheSupportFileBackIntoText) {
  TempFolder temp;
  // Holds 表, whose second CP932 byte has the backslash's value, and a literal backslash-n, so the
  // round trip shows both survive byte for byte.
  const std::string text = "【サポートメニューの開始】\n～表\\n";
  WriteFile(temp.path() + "meldo.log", core::EncipherSupportFile(platform::Utf8ToCp932(text)));

  Result utf8 = RunDecoder(Quoted(temp.path() + "meldo.log"));
  EXPECT_EQ(utf8.exit_code, 0);
  EXPECT_EQ(utf8.out, text);

  Result raw = RunDecoder("--raw " + Quoted(temp.path() + "meldo.log"));
  EXPECT_EQ(raw.exit_code, 0);
  EXPECT_EQ(raw.out, platform::Utf8ToCp932(text));
}

TEST(MeldoLogdecodeTest, ShowsThePlainTraceFileAsUtf8) {
  TempFolder temp;
  // The trace as a run with a plain trace level writes it.
  const std::string lines[] = {"サイボウズ Office Version 7.1.1 3", "～表示\\ｶﾅ\tタブ",
                               "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>"};
  platform::FixedClock clock(platform::FromLocalTime({2024, 5, 1, 9, 0, 0}));
  platform::NullShell shell;
  {
    core::Log log(clock, temp.path(), shell);
    // With a plain level the trace is written as CP932 text, not enciphered, which the ASSERT
    // below confirms.
    log.set_support_level(std::string(core::kPlainTraceLevel1));
    for (const std::string& line : lines) log.Trace(line);
  }
  const std::string trace = temp.path() + std::string(core::kTraceFileName);
  std::string expected;
  for (const std::string& line : lines) expected += line + "\n";
  ASSERT_EQ(testing_support::ReadFile(trace), platform::Utf8ToCp932(expected));

  Result utf8 = RunDecoder(Quoted(trace));
  EXPECT_EQ(utf8.exit_code, 0);
  EXPECT_EQ(utf8.out, expected);
  Result raw = RunDecoder("--raw " + Quoted(trace));
  EXPECT_EQ(raw.exit_code, 0);
  EXPECT_EQ(raw.out, platform::Utf8ToCp932(expected));

  // The content tells the two apart, not the name.
  WriteFile(temp.path() + "trace.log", platform::Utf8ToCp932(expected));
  // The file name carries no weight: plain text under "trace.log" and an enciphered file under
  // "support.txt" are both recognised by their bytes.
  EXPECT_EQ(RunDecoder(Quoted(temp.path() + "trace.log")).out, expected);
  WriteFile(temp.path() + "support.txt", core::EncipherSupportFile(platform::Utf8ToCp932("暗号")));
  EXPECT_EQ(RunDecoder(Quoted(temp.path() + "support.txt")).out, "暗号");
}

TEST(MeldoLogdecodeTest, ReportsBadInput) {
  TempFolder temp;
  std::string support = core::EncipherSupportFile(platform::Utf8ToCp932("表"));
  // Flipping the lowest bit of the last byte damages the support file without changing its length.
  support.back() ^= 1;
  const std::pair<const char*, std::string> files[] = {
      {"damaged support file", support},
      {"binary bytes", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16)},
      {"a byte CP932 does not use", "abc\xff"},
      {"a lead byte with a bad trail byte", "abc\x82\x0a"},
  };
  // Every bad input must give exit code 1 and no output at all, not partly decoded text.
  for (const auto& [what, bytes] : files) {
    WriteFile(temp.path() + "bad", bytes);
    Result r = RunDecoder(Quoted(temp.path() + "bad"));
    EXPECT_EQ(r.exit_code, 1) << what;
    EXPECT_EQ(r.out, "") << what;
  }
  EXPECT_EQ(RunDecoder(Quoted(temp.path() + "missing.log")).exit_code, 1);
  // No argument at all is a usage error, exit code 2, the same as an unknown option.
  EXPECT_EQ(RunDecoder("").exit_code, 2);
  EXPECT_EQ(RunDecoder("--bogus x").exit_code, 2);
  EXPECT_EQ(RunDecoder("--help").exit_code, 0);
}

TEST(MeldoLogdecodeTest, VersionNamesTheProgramAndTheBuiltVersion) {
  Result r = RunDecoder("--version");
  EXPECT_EQ(r.exit_code, 0);
  // The string literals join with the MELDO_EXPECTED_VERSION macro at compile time, so the test
  // checks the exact line, newline included.
  EXPECT_EQ(r.out, "meldo-logdecode (OrvaneSync) " MELDO_EXPECTED_VERSION "\n");
}

}  // namespace
