// The INI reader and writer on any file: writing one key keeps the value of every other key
// of the file, a refused write leaves the file as it was, and a written key reads back.
//
// Input: section NUL key NUL value NUL file bytes.
#include <string>
#include <utility>
#include <vector>

#include "fuzz_support.h"
#include "platform/cp932.h"
#include "platform/ini_file.h"
#include "platform/text.h"

namespace {

constexpr char kMissing[] = "\x01missing";

struct Name {
  std::string section;
  std::string key;
};

// Every section and key name the file may hold, as UTF-8: a line's text up to "=" under the
// last line that starts with "[". Found loosely on purpose: a name that is not one reads as
// missing before and after the write alike.
std::vector<Name> NamesIn(std::string_view file) {
  std::vector<Name> names;
  std::string section;
  bool in_section = false;
  while (!file.empty() && names.size() < 256) {
    const size_t end = file.find('\n');
    std::string_view line = platform::TrimBlanks(file.substr(0, end));
    file.remove_prefix(end == std::string_view::npos ? file.size() : end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!line.empty() && line.front() == '[') {
      const std::string_view inner = line.substr(1, line.find(']') - 1);
      section = platform::Cp932ToUtf8(platform::TrimBlanks(inner));
      in_section = true;
    } else if (in_section && line.find('=') != std::string_view::npos) {
      names.push_back(
          {section, platform::Cp932ToUtf8(platform::TrimBlanks(line.substr(0, line.find('='))))});
    }
  }
  return names;
}

std::string ReadAll(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return {};
  std::string bytes;
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) bytes.append(buffer, n);
  std::fclose(file);
  return bytes;
}

// A name as the file holds it and a reader sees it: in CP932, without blanks at its ends.
std::string Stored(std::string_view name) {
  return platform::Cp932ToUtf8(platform::TrimBlanks(platform::Utf8ToCp932(name)));
}

// A name whose written line a later read finds: it is the same as stored.
bool Findable(std::string_view name) { return Stored(name) == name; }

// The names the write may set: as given, and as the file then holds them.
bool Written(const Name& n, std::string_view section, std::string_view key) {
  for (const auto& [s, k] : {std::pair<std::string, std::string>(section, key),
                             std::pair(Stored(section), Stored(key))}) {
    if (platform::EqualsIgnoreAsciiCase(n.section, s) &&
        platform::EqualsIgnoreAsciiCase(n.key, k)) {
      return true;
    }
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  std::string_view parts[3];
  std::string_view file;
  if (!fuzz::SplitParts(fuzz::AsText(data, size), '\0', 3, parts, &file)) return 0;
  const auto [section, key, value] = parts;
  const std::string path = fuzz::ScratchFolder() + "settings.ini";
  fuzz::WriteBytes(path, file);

  const std::vector<Name> names = NamesIn(file);
  std::vector<std::string> before;
  for (const Name& n : names) {
    before.push_back(platform::ReadProfileString(path, n.section, n.key, kMissing));
  }

  const bool written = platform::WriteProfileString(path, section, key, value);
  if (!written) fuzz::Check(ReadAll(path) == file, "a refused write leaves the file");

  for (size_t i = 0; i < names.size(); ++i) {
    const Name& n = names[i];
    if (Written(n, section, key)) continue;
    fuzz::Check(platform::ReadProfileString(path, n.section, n.key, kMissing) == before[i],
                "a write keeps every other key's value");
  }

  if (written && Findable(section) && Findable(key)) {
    const std::string stored = platform::Utf8ToCp932(value);
    const std::string_view trimmed = platform::TrimBlanks(stored);
    const std::string expected = platform::Cp932ToUtf8(
        trimmed.substr(0, platform::Cp932PrefixLength(trimmed, platform::kProfileValueBytes)));
    fuzz::Check(platform::ReadProfileString(path, section, key, kMissing) == expected,
                "a written key reads back");
  }
  return 0;
}
