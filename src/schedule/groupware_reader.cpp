#include "schedule/groupware_reader.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "groupware/answer_reader.h"
#include "groupware/xml_document.h"
#include "platform/cp932.h"
#include "platform/text.h"
#include "platform/utf8.h"
#include "schedule/answer_scan.h"
#include "schedule/large_pages.h"

namespace schedule {
namespace {

constexpr std::string_view kMidnight = "00:00:00";

// "%H:%M:%S" of a time of day; an end may also be "24:00:00", midnight after its day.
bool IsTime(std::string_view text, bool end) {
  if (end && text == "24:00:00") return true;
  if (text.size() != 8 || text[2] != ':' || text[5] != ':') return false;
  for (size_t i : {0, 1, 3, 4, 6, 7}) {
    if (text[i] < '0' || text[i] > '9') return false;
  }
  auto two = [&](size_t at) { return (text[at] - '0') * 10 + (text[at + 1] - '0'); };
  return two(0) < 24 && two(3) < 60 && two(6) < 60;
}

// A decimal number from `low` to `high`, one or two digits.
bool IsSmallNumber(std::string_view text, int low, int high) {
  if (text.empty() || text.size() > 2) return false;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  return value >= low && value <= high;
}

// Why the repeat rule of a series cannot be read; empty when it can.
std::string RepeatProblem(const COfficeSchedule& r) {
  // The rules on one weekday, which repeatDay names ("0" Sunday to "6" Saturday).
  constexpr std::array<std::string_view, 7> kWeekdayRules = {
      "week", "twoweek", "1stweek", "2ndweek", "3rdweek", "4thweek", "lastweek"};
  const std::string& type = r.repeatType;
  if (type == "day" || type == "weekday") return {};
  bool weekday_rule =
      std::find(kWeekdayRules.begin(), kWeekdayRules.end(), type) != kWeekdayRules.end();
  // "month" takes the day of the month, "0" for its last day.
  if (weekday_rule || type == "month") {
    bool sound = IsSmallNumber(r.repeatDay, 0, weekday_rule ? 6 : 31);
    return sound ? "" : "repeatDay=" + r.repeatDay;
  }
  return "repeatType=" + type;
}

// Whole-word search: the first word `word` from `from` on, where words are separated by
// single blanks (names may hold blanks of their own, which only makes more words).
size_t FindWord(std::string_view text, std::string_view word, size_t from) {
  for (size_t at = text.find(word, from); at != std::string_view::npos;
       at = text.find(word, at + 1)) {
    bool starts = at == 0 || text[at - 1] == ' ';
    size_t end = at + word.size();
    bool ends = end == text.size() || text[end] == ' ';
    if (starts && ends) return at;
  }
  return std::string_view::npos;
}

// The members of one entry in the plain form servers send, read without a document tree:
// elements without attributes, texts with the predefined references and "&yen;", nothing
// else. Anything beyond that (comments, CDATA, processing instructions, attributes, character
// references, unusual names, NUL bytes) makes Parse refuse, and the entry goes through the
// document loader instead. For what it accepts, the members are those ForEachMember gives on
// the loaded entry: texts with their line breaks made "\n" and references replaced, trimmed,
// the blank ones left out.
class PlainEntry {
 public:
  // `entry` is one well-formed element, as the answer scan found it. With `cp932` its bytes are
  // CP932: the markup it reads is ASCII below 0x40, which is never part of a double-byte
  // character, and only the texts are decoded, each before its references are replaced, so
  // that the members are those of the decoded entry.
  bool Parse(std::string_view entry, bool cp932) {
    cp932_ = cp932;
    count_ = 0;
    texts_.clear();
    open_.clear();
    // An element ends with ">", which ends every name: the walks over names below need no
    // bounds checks.
    if (entry.empty() || entry.back() != '>') return false;
    const char* const begin = entry.data();
    const char* const end = begin + entry.size();
    const char* p = begin;
    while (p < end) {
      if (*p != '<') {
        // The line break between two tags, a third of all texts, is blank: passed over at once.
        if (*p == '\r' && end - p > 2 && p[1] == '\n' && p[2] == '<' && !open_.empty()) {
          p += 2;
          continue;
        }
        const char* start = p;
        bool special = false;
        p = TextEnd<'&', '\r', '\0'>(p, end, special);
        if (open_.empty()) return false;
        if (!AddText(std::string_view(start, p - start), special)) return false;
        continue;
      }
      ++p;
      const bool closing = p < end && *p == '/';
      if (closing) ++p;
      if (closing && !open_.empty()) {
        // The scan matched this end tag with the open element's start tag, whose name was read
        // here already: only what follows the name is looked at.
        const Open& open = open_.back();
        p += open.name_size;
        if (p >= end || *p != '>') return false;
        ++p;
        nodes_[open.node].end = static_cast<uint32_t>(count_);
        open_.pop_back();
        continue;
      }
      const char* const name = p;
      if (p >= end || !IsNameStart(*p)) return false;
      while (IsNameChar(*p)) ++p;
      if (p < end && *p == '/' && !closing) {
        ++p;
        if (p >= end || *p != '>') return false;
        ++p;
        if (open_.empty() && count_ > 0) return false;
        Add({static_cast<uint32_t>(count_ + 1), true, 0, 0});
        continue;
      }
      if (p >= end || *p != '>') return false;
      ++p;
      if (closing) {
        if (open_.empty()) return false;
        nodes_[open_.back().node].end = static_cast<uint32_t>(count_);
        open_.pop_back();
      } else {
        if (open_.empty() && count_ > 0) return false;
        open_.push_back({static_cast<uint32_t>(count_), static_cast<uint32_t>(p - 1 - name)});
        Add({0, true, 0, 0});
      }
    }
    return open_.empty() && count_ > 0 && p == end;
  }

  // Calls `on_member(name, value)` as ForEachMember does on the entry's root.
  template <typename OnMember>
  void ForEachMember(OnMember&& on_member) {
    for (uint32_t member = 1; member < nodes_[0].end; member = nodes_[member].end) {
      if (!nodes_[member].element) continue;  // a text has no parts
      int seen = 0;
      for (uint32_t part = member + 1; part < nodes_[member].end && seen < 2;
           part = nodes_[part].end) {
        Text(part, seen++ == 0 ? name_ : value_);
      }
      if (seen == 1) value_.clear();
      if (seen > 0) on_member(std::string_view(name_), std::string(value_));
    }
  }

 private:
  struct Node {
    uint32_t end;  // one past the last node inside it: nodes are kept in document order
    bool element;
    uint32_t text_at;  // where a text node's text is in texts_
    uint32_t text_size;
  };
  // An element whose end tag is still to come.
  struct Open {
    uint32_t node;
    uint32_t name_size;
  };

  // Bit 1: a character that may start a name; bit 2: one that may go on with it.
  static constexpr std::array<unsigned char, 256> kNameChars = [] {
    std::array<unsigned char, 256> table{};
    for (int c = 0; c < 256; ++c) {
      bool start = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':';
      bool more = start || (c >= '0' && c <= '9') || c == '-' || c == '.';
      table[c] = (start ? 1 : 0) | (more ? 2 : 0);
    }
    return table;
  }();
  static bool IsNameStart(char c) { return kNameChars[static_cast<unsigned char>(c)] & 1; }
  static bool IsNameChar(char c) { return kNameChars[static_cast<unsigned char>(c)] & 2; }
  static bool IsXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

  // Keeps a text that is not blank; false for what only the loader may judge.
  bool AddText(std::string_view raw, bool special) {
    size_t first = 0;
    while (first < raw.size() && IsXmlSpace(raw[first])) ++first;
    size_t last = raw.size();
    while (last > first && IsXmlSpace(raw[last - 1])) --last;
    if (first == last) return true;
    raw = raw.substr(first, last - first);
    // The blanks trimmed above are ASCII below 0x40 too, so trimming before decoding keeps
    // what trimming the decoded text keeps.
    if (cp932_ && !platform::IsAscii(raw)) {
      decoded_ = platform::Cp932ToUtf8(raw);
      raw = decoded_;
    }
    const size_t at = texts_.size();
    if (!special) {
      texts_.append(raw);
    } else {
      for (size_t i = 0; i < raw.size(); ++i) {
        char c = raw[i];
        if (c == '\0') return false;
        if (c == '\r') {
          texts_.push_back('\n');
          if (i + 1 < raw.size() && raw[i + 1] == '\n') ++i;
          continue;
        }
        if (c != '&') {
          texts_.push_back(c);
          continue;
        }
        size_t semicolon = raw.find(';', i + 1);
        if (semicolon == std::string_view::npos) return false;
        std::string_view name = raw.substr(i + 1, semicolon - i - 1);
        char replaced;
        if (name == "amp") {
          replaced = '&';
        } else if (name == "lt") {
          replaced = '<';
        } else if (name == "gt") {
          replaced = '>';
        } else if (name == "quot") {
          replaced = '"';
        } else if (name == "apos") {
          replaced = '\'';
        } else if (name == "yen") {
          replaced = '\\';
        } else {
          return false;
        }
        texts_.push_back(replaced);
        i = semicolon;
      }
    }
    Add({static_cast<uint32_t>(count_ + 1), false, static_cast<uint32_t>(at),
         static_cast<uint32_t>(texts_.size() - at)});
    return true;
  }

  // The texts inside node `n` (or its own), joined by single blanks, into `out`.
  void Text(uint32_t n, std::string& out) const {
    out.clear();
    for (uint32_t i = nodes_[n].element ? n + 1 : n; i < nodes_[n].end; ++i) {
      const Node& node = nodes_[i];
      if (node.element) continue;
      if (!out.empty()) out.push_back(' ');
      out.append(texts_, node.text_at, node.text_size);
    }
  }

  void Add(const Node& node) {
    if (count_ == nodes_.size()) nodes_.resize(nodes_.empty() ? 256 : nodes_.size() * 2);
    nodes_[count_++] = node;
  }

  std::vector<Node> nodes_;  // the first count_ are the entry's
  size_t count_ = 0;
  std::string texts_;
  std::vector<Open> open_;
  std::string name_;
  std::string value_;
  bool cp932_ = false;
  std::string decoded_;
};

}  // namespace

std::string ReduceNames(std::string_view flattened, std::initializer_list<std::string_view> words) {
  // The first separator word at or after `from`; npos when none.
  auto next_separator = [&](size_t from) {
    size_t best = std::string_view::npos;
    for (std::string_view word : words) best = std::min(best, FindWord(flattened, word, from));
    return best;
  };
  if (next_separator(0) == std::string_view::npos) return std::string(flattened);
  constexpr std::string_view kName = "name";
  std::string names;
  size_t from = 0;
  for (size_t at; (at = FindWord(flattened, kName, from)) != std::string_view::npos;) {
    size_t start = at + kName.size();
    size_t end = next_separator(start);
    std::string_view name =
        platform::TrimBlanks(flattened.substr(start, std::min(end, flattened.size()) - start));
    if (!name.empty()) {
      if (!names.empty()) names.push_back(';');
      names.append(name);
    }
    if (end == std::string_view::npos) break;
    from = end + 1;
  }
  return std::string(platform::TrimBlanks(names));
}

GroupwareScheduleReader::GroupwareScheduleReader(std::vector<COfficeSchedule>& list,
                                                 ReadOptions options, core::EntryCounterLog& log,
                                                 std::function<bool()> aborted,
                                                 std::function<void(std::string_view)> report)
    : list_(list),
      options_(std::move(options)),
      log_(log),
      aborted_(std::move(aborted)),
      report_(std::move(report)) {
  for (const COfficeSchedule& record : list_) ids_.insert(record.id);
}

AnswerRead GroupwareScheduleReader::Read(std::string_view answer) {
  log_.Restart();
  // The whole answer is checked first: a broken one adds nothing, as if it had been loaded
  // whole, and then its entries are parsed one at a time.
  AnswerScan scan = ScanAnswer(answer, kScheduleEntryPath);
  if (!scan.ok || scan.root != kScheduleEntryPath[0]) {
    report_(std::string(kUnreadableAnswerText) + "(" +
            (scan.ok ? "no methodResponse" : scan.error) + ")");
    return AnswerRead::kUnreadable;
  }
  return ReadEntries(answer, scan, false);
}

AnswerRead GroupwareScheduleReader::ReadCp932(std::string_view body) {
  // The scan finds the same structure in the bytes as in their decoded text: everything it
  // looks at is ASCII below 0x40, which is never part of a double-byte character and which
  // decoding keeps. Only when the bytes pass are they read here; an answer that does not is
  // decoded whole, so that it is judged and reported exactly as the text would be. So is one
  // with CDATA, whose end mark starts with "]", which can be a second byte.
  AnswerScan scan = ScanAnswer(body, kScheduleEntryPath);
  if (!scan.ok || scan.cdata || scan.root != kScheduleEntryPath[0]) {
    return Read(platform::Cp932ToUtf8(body));
  }
  log_.Restart();
  return ReadEntries(body, scan, true);
}

AnswerRead GroupwareScheduleReader::ReadEntries(std::string_view answer, const AnswerScan& scan,
                                                bool cp932) {
  const size_t list_before = list_.size();
  // Room for every entry at once: a list of large records grown by doubling would hold up to
  // three times its size while it moves.
  list_.reserve(list_before + scan.elements.size());
  AskForLargePages(list_);
  ids_.reserve(ids_.size() + scan.elements.size());
  groupware::XmlDocument doc;
  PlainEntry plain;
  std::string decoded;
  for (const AnswerScan::Range& range : scan.elements) {
    if (aborted_()) {
      log_.Flush();
      return AnswerRead::kAborted;
    }
    std::string_view entry = answer.substr(range.offset, range.length);
    COfficeSchedule record;
    int members = 0;
    auto on_member = [&](std::string_view name, std::string value) {
      ++members;
      SetField(record, name, std::move(value), options_.exceptions_on);
    };
    // Entries in the plain form are read from the bytes as they came; any other goes to the
    // document loader as decoded text.
    const bool read_plain = plain.Parse(entry, cp932);
    if (!read_plain && cp932) {
      decoded = platform::Cp932ToUtf8(entry);
      entry = decoded;
    }
    if (read_plain) {
      plain.ForEachMember(on_member);
    } else if (doc.Load(entry)) {
      groupware::ForEachMember(doc.Root(), on_member);
    } else {
      // Only what a whole-document load also refuses gets here (an entity inside an entry):
      // the answer counts as unreadable, and what it added goes again.
      for (size_t i = list_before; i < list_.size(); ++i) ids_.erase(list_[i].id);
      list_.resize(list_before);
      log_.Flush();
      report_(std::string(kUnreadableAnswerText) + "(" + doc.ParseError() + ")");
      return AnswerRead::kUnreadable;
    }
    if (members == 0) {
      report_(std::string(kSkippedEntryText) + "(members=0)");
      continue;
    }
    if (Complete(record)) Append(std::move(record));
  }
  log_.Flush();
  return AnswerRead::kRead;
}

bool GroupwareScheduleReader::Complete(COfficeSchedule& r) {
  auto drop = [&](const std::string& why) {
    report_(std::string(kSkippedEntryText) + "(id=" + r.id + ") " + why);
    if (!r.id.empty()) unreadable_ids_.push_back(r.id);
    return false;
  };
  if (r.id.empty()) return drop("id=");

  // Participants and facilities arrive as flattened arrays of name/id structs.
  r.facilities = ReduceNames(r.facilities, {"fid"});
  r.users = ReduceNames(r.users, {"uid", "gid"});

  // Dates and times must be sound before any rule below reads them.
  const std::string& end_text = r.endDate.empty() ? r.date : r.endDate;
  if (!ParseDate(r.setDate)) return drop("setDate=" + r.setDate);
  if (!ParseDate(end_text)) return drop("endDate=" + end_text);
  if (!r.date.empty() && !ParseDate(r.date)) return drop("date=" + r.date);
  if (!r.limitDate.empty() && !ParseDate(r.limitDate)) return drop("limitDate=" + r.limitDate);
  if (!r.setTime.empty() && !IsTime(r.setTime, false)) return drop("setTime=" + r.setTime);
  if (!r.endTime.empty() && !IsTime(r.endTime, true)) return drop("endTime=" + r.endTime);
  if (r.type == "regular") {
    if (std::string problem = RepeatProblem(r); !problem.empty()) return drop(problem);
  }

  // An end without a time of its own ends with the start time.
  if (r.endTime.empty()) r.endTime = r.setTime;
  const core::CalendarDate end = *ParseDate(end_text);

  // Midnight ends: an untimed "normal" entry over several days, and an end at 24:00, end at
  // 00:00 of the next day.
  bool untimed_span =
      r.type == "normal" && !r.date.empty() && r.endDate != r.date && r.endTime.empty();
  if (untimed_span || r.endTime.find("24:00") != std::string::npos) {
    r.endDate = FormatDate(NextDay(end));
    r.endTime = kMidnight;
  }

  // Take or drop: what the filters would drop is kept, flagged, so that the pairing still sees
  // it; only creating it on the other side is left out.
  bool regular = r.type == "regular";
  bool taken =
      !options_.limit_on || (regular && r.limitDate.empty()) ||
      NotBefore(regular && !r.limitDate.empty() ? *ParseDate(r.limitDate) : end, options_.today);
  if (IsExcludedEvent(options_, r.event)) taken = false;
  r.filteredOut = !taken;

  if (r.type == "banner") r.private_ = "0";
  return true;
}

void GroupwareScheduleReader::Append(COfficeSchedule&& record) {
  if (!ids_.insert(record.id).second) return;  // an overlapping slice brought it already
  Normalise(record);
  log_.Add(LogLine(record));
  list_.push_back(std::move(record));
}

}  // namespace schedule
