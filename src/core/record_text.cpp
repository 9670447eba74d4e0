/*
 * Escapes and splits record fields so that each record fits on one tab-separated line, and reads
 * files made of a header and two sections of such lines. Split a line at its raw tabs first and
 * unescape each field afterwards, since an escaped field never holds a raw tab.
 */
#include "core/record_text.h"

namespace core {

void EscapeField(std::string_view text, std::string& out) {
  for (char c : text) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\n':
        out += "\\n";
        break;
      default:
        out += c;
    }
  }
}

std::string UnescapeField(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // A backslash that ends the text is kept as it is; after any other backslash, a letter other
    // than t, r or n stands for itself.
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    char c = text[++i];
    out += c == 't' ? '\t' : c == 'r' ? '\r' : c == 'n' ? '\n' : c;
  }
  return out;
}

std::vector<std::string_view> SplitFields(std::string_view line) {
  std::vector<std::string_view> fields;
  size_t start = 0;
  while (true) {
    size_t tab = line.find('\t', start);
    // An empty line yields one empty field, and "a\t" yields "a" and "".
    fields.push_back(line.substr(start, tab == std::string_view::npos ? tab : tab - start));
    if (tab == std::string_view::npos) break;
    start = tab + 1;
  }
  return fields;
}

bool ParseNumberField(std::string_view text, std::int64_t* value) {
  // Twelve characters allow at most twelve digits, well inside int64, so the loop cannot overflow;
  // "-" alone, "+5" and blanks are refused.
  if (text.empty() || text.size() > 12) return false;
  bool negative = text.front() == '-';
  if (negative) text.remove_prefix(1);
  if (text.empty()) return false;
  std::int64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  *value = negative ? -v : v;
  return true;
}

bool ParseRecordSections(
    std::string_view text, std::string_view header,
    const std::function<bool(bool outlook, std::string_view line)>& on_record) {
  enum { kNone, kOutlook, kGroupware } section = kNone;
  bool header_seen = false;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (!header_seen) {
      if (line != header) return false;
      header_seen = true;
    } else if (line == "[outlook]") {
      section = kOutlook;
    } else if (line == "[groupware]") {
      section = kGroupware;
    } else if (section == kNone || !on_record(section == kOutlook, line)) {
      return false;
    }
  }
  // Empty text gives false because the header was never seen.
  return header_seen;
}

}  // namespace core
