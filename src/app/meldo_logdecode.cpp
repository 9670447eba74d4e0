// meldo-logdecode: turns a support file ("meldo.log") back into the readable trace, and shows
// a plain trace file ("meldo.txt") as UTF-8.
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "core/support_file.h"
#include "core/sync_engine.h"
#include "platform/cp932.h"
#include "platform/files.h"

namespace {

constexpr char kUsage[] =
    "usage: meldo-logdecode [--raw] FILE\n"
    "Writes the trace held in FILE to standard output, as UTF-8 (with --raw: the CP932 bytes\n"
    "as the program wrote them). FILE is a support file (meldo.log) or a plain trace file\n"
    "(meldo.txt); which one is told by its content, whatever its name.\n"
    "  --version   the program's version\n";

// The support file's first bytes: a damaged one must not pass for a trace.
constexpr std::string_view kSupportFileMagic = "MELDOLOG";

// True when `bytes` reads as CP932 text: no NUL byte and no byte that CP932 text cannot hold.
// Other control characters pass, as the trace carries the user's own texts. A double-byte
// character cut off at the very end is allowed, as a trace read while the program still
// writes it may end that way.
bool IsCp932Text(std::string_view bytes) {
  for (size_t i = 0; i < bytes.size(); ++i) {
    auto b = static_cast<unsigned char>(bytes[i]);
    if (b != 0 && b < 0x80) continue;
    if (b >= 0xA1 && b <= 0xDF) continue;  // half-width katakana
    if (!platform::IsCp932LeadByte(b)) return false;
    if (++i == bytes.size()) return true;
    auto trail = static_cast<unsigned char>(bytes[i]);
    if (trail < 0x40 || trail == 0x7F || trail > 0xFC) return false;
  }
  return true;
}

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
    } else if (std::strcmp(argv[i], "--version") == 0) {
      std::string line = "meldo-logdecode (OrvaneSync) " + std::string(core::ProgramVersion());
      return std::puts(line.c_str()) >= 0 && std::fflush(stdout) == 0 ? 0 : 1;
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
  if (!plain && file->starts_with(kSupportFileMagic)) {
    std::fprintf(stderr, "meldo-logdecode: %s is not an intact support file\n", path);
    return 1;
  }
  if (!plain && !IsCp932Text(*file)) {
    std::fprintf(stderr, "meldo-logdecode: %s is neither a support file nor a trace file\n", path);
    return 1;
  }
  if (!plain) plain = std::move(file);
  std::string out = raw ? *plain : platform::Cp932ToUtf8(*plain);
  if (std::fwrite(out.data(), 1, out.size(), stdout) != out.size() || std::fflush(stdout) != 0) {
    std::fprintf(stderr, "meldo-logdecode: write error\n");
    return 1;
  }
  return 0;
}
