#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>

#include "core/support_file.h"
#include "mock/temp_folder.h"
#include "platform/cp932.h"

namespace {

using testing_support::TempFolder;
using testing_support::WriteFile;

struct Result {
  int exit_code;
  std::string out;
};

Result RunDecoder(const std::string& args) {
  std::string command = std::string(MELDO_LOGDECODE) + " " + args + " 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  Result result{-1, ""};
  if (!pipe) return result;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) result.out.append(buf, n);
  int status = pclose(pipe);
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

TEST(MeldoLogdecodeTest, TurnsTheSupportFileBackIntoText) {
  TempFolder temp;
  const std::string text = "【サポートメニューの開始】\n～表\\n";
  WriteFile(temp.path() + "meldo.log", core::EncipherSupportFile(platform::Utf8ToCp932(text)));

  Result utf8 = RunDecoder("'" + temp.path() + "meldo.log'");
  EXPECT_EQ(utf8.exit_code, 0);
  EXPECT_EQ(utf8.out, text);

  Result raw = RunDecoder("--raw '" + temp.path() + "meldo.log'");
  EXPECT_EQ(raw.exit_code, 0);
  EXPECT_EQ(raw.out, platform::Utf8ToCp932(text));
}

TEST(MeldoLogdecodeTest, ReportsBadInput) {
  TempFolder temp;
  WriteFile(temp.path() + "plain.txt", "not enciphered");
  EXPECT_EQ(RunDecoder("'" + temp.path() + "plain.txt'").exit_code, 1);
  EXPECT_EQ(RunDecoder("'" + temp.path() + "missing.log'").exit_code, 1);
  EXPECT_EQ(RunDecoder("").exit_code, 2);
  EXPECT_EQ(RunDecoder("--bogus x").exit_code, 2);
  EXPECT_EQ(RunDecoder("--help").exit_code, 0);
}

}  // namespace
