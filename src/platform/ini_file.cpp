#include "platform/ini_file.h"

#include <unistd.h>

#include <optional>
#include <vector>

#include "platform/cp932.h"
#include "platform/files.h"
#include "platform/text.h"

namespace platform {
namespace {

// One line of the file as raw CP932 bytes; `end` is its line break: "\r\n", "\n", or for the
// last line also "\r" or none.
struct Line {
  std::string_view text;
  std::string_view end;
};

std::vector<Line> SplitLines(std::string_view file) {
  std::vector<Line> lines;
  size_t start = 0;
  while (start < file.size()) {
    size_t nl = file.find('\n', start);
    size_t stop = nl == std::string_view::npos ? file.size() : nl;
    size_t text_end = stop > start && file[stop - 1] == '\r' ? stop - 1 : stop;
    size_t next = nl == std::string_view::npos ? file.size() : nl + 1;
    lines.push_back({file.substr(start, text_end - start), file.substr(text_end, next - text_end)});
    start = next;
  }
  return lines;
}

// Compares a raw CP932 name from the file with a UTF-8 name from the caller. Both are taken
// to UTF-8 first, where no byte of a Japanese character falls into the ASCII letters.
bool SameName(std::string_view raw_cp932, std::string_view utf8) {
  return EqualsIgnoreAsciiCase(Cp932ToUtf8(raw_cp932), utf8);
}

// The section name when `line` is a section header. The closing bracket is searched for
// character by character, since 0x5D is also a valid second byte of a double-byte character.
bool SectionName(std::string_view line, std::string_view* name) {
  line = TrimBlanks(line);
  if (line.empty() || line[0] != '[') return false;
  size_t i = 1;
  while (i < line.size() && line[i] != ']') {
    i += IsCp932LeadByte(static_cast<unsigned char>(line[i])) ? 2 : 1;
  }
  if (i >= line.size()) return false;
  *name = TrimBlanks(line.substr(1, i - 1));
  return true;
}

// Splits a "key=value" line; "=" never occurs inside a double-byte character.
bool KeyAndValue(std::string_view line, std::string_view* key, std::string_view* value) {
  size_t eq = line.find('=');
  if (eq == std::string_view::npos) return false;
  *key = TrimBlanks(line.substr(0, eq));
  *value = TrimBlanks(line.substr(eq + 1));
  return true;
}

struct Location {
  bool section_found = false;
  size_t section_line = 0;
  size_t insert_at = 0;  // after the last non-blank line of the section
  bool key_found = false;
  size_t key_line = 0;
  std::string_view value;
};

Location Find(const std::vector<Line>& lines, std::string_view section, std::string_view key) {
  Location loc;
  bool inside = false;
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string_view name;
    if (SectionName(lines[i].text, &name)) {
      if (inside) break;  // only the first section of that name counts
      if (SameName(name, section)) {
        inside = true;
        loc.section_found = true;
        loc.section_line = i;
        loc.insert_at = i + 1;
      }
      continue;
    }
    if (!inside) continue;
    if (!TrimBlanks(lines[i].text).empty()) loc.insert_at = i + 1;
    std::string_view k, v;
    if (KeyAndValue(lines[i].text, &k, &v) && SameName(k, key)) {
      loc.key_found = true;
      loc.key_line = i;
      loc.value = v;
      break;
    }
  }
  return loc;
}

bool HasLineBreak(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

}  // namespace

std::string ReadProfileString(const std::string& path, std::string_view section,
                              std::string_view key, std::string_view default_value) {
  std::optional<std::string> file = ReadWholeFile(path);
  if (!file) return std::string(default_value);
  Location loc = Find(SplitLines(*file), section, key);
  if (!loc.key_found) return std::string(default_value);
  return Cp932ToUtf8(loc.value.substr(0, Cp932PrefixLength(loc.value, kProfileValueBytes)));
}

bool WriteProfileString(const std::string& path, std::string_view section, std::string_view key,
                        std::string_view value) {
  if (HasLineBreak(section) || HasLineBreak(key) || HasLineBreak(value) ||
      section.find(']') != std::string_view::npos || key.find('=') != std::string_view::npos ||
      TrimBlanks(key).empty() || TrimBlanks(key).front() == '[') {
    return false;
  }
  std::string old;
  if (std::optional<std::string> file = ReadWholeFile(path)) {
    old = std::move(*file);
    // The new file is renamed into place, which a read-only file would not stop.
    if (access(path.c_str(), W_OK) != 0) return false;
  } else if (FileExists(path)) {
    return false;  // present but unreadable: rewriting it would lose its contents
  }
  std::vector<Line> lines = SplitLines(old);
  Location loc = Find(lines, section, key);
  const std::string entry = Utf8ToCp932(key) + "=" + Utf8ToCp932(value);

  std::string out;
  out.reserve(old.size() + entry.size() + section.size() + 8);
  // Lines keep their own line breaks; a last line without one gains "\r\n" only when something
  // is written after it, and one ending in a bare "\r" gains the "\n", which a bare "\r" inside
  // the file would not end.
  auto copy_line = [&](const Line& line) {
    out.append(line.text);
    out.append(line.end);
  };
  auto add_line = [&](std::string_view text) {
    if (!out.empty() && out.back() != '\n') out += out.back() == '\r' ? "\n" : "\r\n";
    out.append(text);
    out += "\r\n";
  };
  if (!loc.section_found) {
    for (const Line& line : lines) copy_line(line);
    add_line("[" + Utf8ToCp932(section) + "]");
    add_line(entry);
  } else {
    for (size_t i = 0; i < lines.size(); ++i) {
      if (!loc.key_found && i == loc.insert_at) add_line(entry);
      if (loc.key_found && i == loc.key_line) {
        out += entry;
        out.append(lines[i].end);
        continue;
      }
      copy_line(lines[i]);
    }
    if (!loc.key_found && loc.insert_at == lines.size()) add_line(entry);
  }
  return ReplaceFileAtomically(path, out);
}

}  // namespace platform
