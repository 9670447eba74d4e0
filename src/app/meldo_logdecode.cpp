// meldo-logdecode: turns a support file ("meldo.log") back into the readable trace.
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "core/support_file.h"
#include "platform/cp932.h"
#include "platform/files.h"

namespace {

constexpr char kUsage[] =
    "usage: meldo-logdecode [--raw] FILE\n"
    "Writes the trace held in the support file FILE to standard output, as UTF-8\n"
    "(with --raw: the CP932 bytes as the program wrote them).\n";

}  // namespace

int main(int argc, char** argv) {
  bool raw = false;
  const char* path = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--raw") == 0) {
      raw = true;
    } else if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (!path && argv[i][0] != '-') {
      path = argv[i];
    } else {
      std::fputs(kUsage, stderr);
      return 2;
    }
  }
  if (!path) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  std::optional<std::string> file = platform::ReadWholeFile(path);
  if (!file) {
    std::fprintf(stderr, "meldo-logdecode: cannot read %s\n", path);
    return 1;
  }
  std::optional<std::string> plain = core::DecipherSupportFile(*file);
  if (!plain) {
    std::fprintf(stderr, "meldo-logdecode: %s is not an intact support file\n", path);
    return 1;
  }
  std::string out = raw ? *plain : platform::Cp932ToUtf8(*plain);
  if (std::fwrite(out.data(), 1, out.size(), stdout) != out.size() || std::fflush(stdout) != 0) {
    std::fprintf(stderr, "meldo-logdecode: write error\n");
    return 1;
  }
  return 0;
}
