/*
 * Turns an ItemData into the JSON text the local store keeps, and back. ToJson builds an nlohmann
 * tree: the appointment fields are always present, the pattern and its exceptions only when there
 * is a pattern, and the task or contact keys only for those classes. FromJson first tries
 * DirectReader, a single pass over text shaped as ToJson writes it. When that gives up, the text
 * is parsed into a tree and read with defaults, and a document that fails there becomes a
 * ComError. MessageClassOf maps an item class to its message class text.
 */
#include "outlook/localstore/item_data.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string_view>

namespace outlook::localstore {
namespace {

using nlohmann::json;

// Dates are stored as ToString text, so both readers parse them back with DateTime::Parse.
std::string Text(const DateTime& t) { return t.ToString(); }

// A missing key, a non-string value or text that Parse rejects all give `fallback`, never an
// error.
DateTime Time(const json& j, const char* key, const DateTime& fallback) {
  auto it = j.find(key);
  if (it == j.end() || !it->is_string()) return fallback;
  std::optional<DateTime> t = DateTime::Parse(it->get<std::string>());
  return t ? *t : fallback;
}

json FieldsJson(const AppointmentFields& f) {
  return json{{"subject", f.subject},
              {"body", f.body},
              {"categories", f.categories},
              {"location", f.location},
              {"attendees", f.attendees},
              {"reminder_file", f.reminder_file},
              {"importance", f.importance},
              {"sensitivity", f.sensitivity},
              {"start", Text(f.start)},
              {"end", Text(f.end)},
              {"all_day", f.all_day},
              {"reminder_set", f.reminder_set},
              {"reminder_minutes", f.reminder_minutes},
              {"reminder_sound", f.reminder_sound}};
}

// Missing keys take these defaults, such as importance 1, reminder on and 15 minutes. A present
// key of another type makes value() throw, which FromJson turns into a ComError.
AppointmentFields FieldsFrom(const json& j) {
  AppointmentFields f;
  f.subject = j.value("subject", "");
  f.body = j.value("body", "");
  f.categories = j.value("categories", "");
  f.location = j.value("location", "");
  f.attendees = j.value("attendees", "");
  f.reminder_file = j.value("reminder_file", "");
  f.importance = j.value("importance", 1);
  f.sensitivity = j.value("sensitivity", 0);
  f.start = Time(j, "start", f.start);
  f.end = Time(j, "end", f.end);
  f.all_day = j.value("all_day", false);
  f.reminder_set = j.value("reminder_set", true);
  f.reminder_minutes = j.value("reminder_minutes", 15);
  f.reminder_sound = j.value("reminder_sound", false);
  return f;
}

// Reads the documents this store writes in one pass, straight into the item, without building
// a JSON tree. Anything it does not expect (another key, another type, a number with a
// fraction, an escape of a surrogate, a byte that is no UTF-8) makes it give up, and the
// general reader below decides, so every document reads as the general reader reads it.
class DirectReader {
 public:
  explicit DirectReader(std::string_view text)
      : at_(text.data()), end_(text.data() + text.size()) {}

  bool Item(ItemData& d) {
    // The pattern and exceptions are held apart and stored only when a "pattern" key was read,
    // since the general reader reads exceptions only inside its pattern branch. A repeated key
    // starts its value afresh.
    std::optional<Pattern> pattern;
    std::vector<OccurrenceException> exceptions;
    const bool ok = Object([&](std::string_view k) {
      // The appointment's fields are most of every document.
      if (const Found found = Field(d.appointment, k); found != Found::kUnknown) {
        return found == Found::kRead;
      }
      if (k == "pattern") {
        pattern.emplace();
        return PatternValue(*pattern);
      }
      if (k == "exceptions") {
        exceptions.clear();
        return ExceptionsValue(exceptions);
      }
      if (k == "class") {
        int value = 0;
        if (!Int(value)) return false;
        d.item_class = static_cast<ObjectClass>(value);
        return true;
      }
      if (k == "folder") return Int(d.folder);
      if (k == "due") return Time(d.due, kNoDate);
      if (k == "completed") return Time(d.completed, kNoDate);
      if (k == "complete") return Bool(d.complete);
      if (k == "task_reminder") return Bool(d.task_reminder);
      if (std::string* text = ContactText(d, k)) return String(*text);
      // A key not handled above makes the whole fast read give up.
      return false;
    });
    // Anything but blanks after the closing brace also hands the document to the general reader.
    Blanks();
    if (!ok || at_ != end_) return false;
    if (pattern) {
      d.pattern = *pattern;
      d.exceptions = std::move(exceptions);
    }
    return true;
  }

 private:
  static std::string* ContactText(ItemData& d, std::string_view k) {
    if (k == "last_name") return &d.last_name;
    if (k == "first_name") return &d.first_name;
    if (k == "yomi_last") return &d.yomi_last;
    if (k == "yomi_first") return &d.yomi_first;
    if (k == "job_title") return &d.job_title;
    if (k == "mail") return &d.mail;
    if (k == "business_phone") return &d.business_phone;
    if (k == "home_phone") return &d.home_phone;
    return nullptr;
  }

  enum class Found { kUnknown, kBad, kRead };

  // One member of the appointment's fields: kRead, kBad when its value is not of the kind the
  // key needs, kUnknown for any other key.
  Found Field(AppointmentFields& f, std::string_view k) {
    auto read = [](bool ok) { return ok ? Found::kRead : Found::kBad; };
    if (k == "subject") return read(String(f.subject));
    if (k == "body") return read(String(f.body));
    if (k == "categories") return read(String(f.categories));
    if (k == "location") return read(String(f.location));
    if (k == "attendees") return read(String(f.attendees));
    if (k == "reminder_file") return read(String(f.reminder_file));
    if (k == "importance") return read(Int(f.importance));
    if (k == "sensitivity") return read(Int(f.sensitivity));
    if (k == "start") return read(Time(f.start, DateTime{}));
    if (k == "end") return read(Time(f.end, DateTime{}));
    if (k == "all_day") return read(Bool(f.all_day));
    if (k == "reminder_set") return read(Bool(f.reminder_set));
    if (k == "reminder_minutes") return read(Int(f.reminder_minutes));
    if (k == "reminder_sound") return read(Bool(f.reminder_sound));
    return Found::kUnknown;
  }

  bool FieldsValue(AppointmentFields& f) {
    return Object([&](std::string_view k) { return Field(f, k) == Found::kRead; });
  }

  // An unknown key fails here too. An unreadable end_date falls back to kNoEndDate, start_date to
  // DateTime{}.
  bool PatternValue(Pattern& p) {
    return Object([&](std::string_view k) {
      if (k == "type") return Int(p.type);
      if (k == "interval") return Int(p.interval);
      if (k == "mask") return Int(p.day_of_week_mask);
      if (k == "day_of_month") return Int(p.day_of_month);
      if (k == "month_of_year") return Int(p.month_of_year);
      if (k == "instance") return Int(p.instance);
      if (k == "start_date") return Time(p.start_date, DateTime{});
      if (k == "end_date") return Time(p.end_date, kNoEndDate);
      if (k == "start_seconds") return Int(p.start_seconds);
      if (k == "duration") return Int(p.duration_minutes);
      return false;
    });
  }

  bool ExceptionsValue(std::vector<OccurrenceException>& list) {
    Blanks();
    if (!Take('[')) return false;
    Blanks();
    if (Take(']')) return true;
    while (true) {
      // Each element is appended before it is read, so a failed element leaves a partly read
      // entry; Item then fails and FromJson drops the whole ItemData.
      OccurrenceException& e = list.emplace_back();
      bool ok = Object([&](std::string_view k) {
        if (k == "original") return Time(e.original, DateTime{});
        if (k == "deleted") return Bool(e.deleted);
        if (k == "fields") {
          // Reset so that a repeated "fields" key keeps no members of the earlier object.
          e.fields = AppointmentFields{};
          return FieldsValue(e.fields);
        }
        return false;
      });
      if (!ok) return false;
      Blanks();
      if (Take(']')) return true;
      if (!Take(',')) return false;
    }
  }

  // An object whose every member `member` reads after its key.
  template <class Member>
  bool Object(Member member) {
    // The key view points into key_, which the next Key call overwrites, including one inside a
    // nested object, so a member reader must not use its key after reading an object value. "{}"
    // is accepted; a trailing comma is not.
    Blanks();
    if (!Take('{')) return false;
    Blanks();
    if (Take('}')) return true;
    while (true) {
      Blanks();
      if (!Key() || !member(std::string_view(key_))) return false;
      Blanks();
      if (Take('}')) return true;
      if (!Take(',')) return false;
    }
  }

  // A key and its colon, into key_; the value follows.
  bool Key() {
    // The key goes through String, so escaped keys are read as well.
    if (!String(key_)) return false;
    Blanks();
    return Take(':');
  }

  bool Blanks() {
    while (at_ != end_ && (*at_ == ' ' || *at_ == '\t' || *at_ == '\n' || *at_ == '\r')) ++at_;
    return true;
  }
  bool Take(char c) {
    if (at_ == end_ || *at_ != c) return false;
    ++at_;
    return true;
  }
  // Compares only the next bytes, so "trueX" matches "true" and leaves "X", which the caller's
  // next Take then refuses.
  bool Word(std::string_view word) {
    if (static_cast<size_t>(end_ - at_) < word.size() ||
        std::string_view(at_, word.size()) != word) {
      return false;
    }
    at_ += word.size();
    return true;
  }

  bool Bool(bool& out) {
    Blanks();
    if (Word("true")) {
      out = true;
    } else if (Word("false")) {
      out = false;
    } else {
      return false;
    }
    return true;
  }

  // Whole numbers of up to nine digits only.
  bool Int(int& out) {
    // At most nine digits (999999999), so value * 10 never overflows an int. Leading zeros such as
    // "01" are not JSON and are refused; a fraction or exponent is refused so that the general
    // reader decides. "-" alone has no digits and fails.
    Blanks();
    const bool negative = Take('-');
    const char* digits = at_;
    int value = 0;
    while (at_ != end_ && *at_ >= '0' && *at_ <= '9') value = value * 10 + (*at_++ - '0');
    const auto count = at_ - digits;
    if (count == 0 || count > 9 || (count > 1 && *digits == '0')) return false;
    if (at_ != end_ && (*at_ == '.' || *at_ == 'e' || *at_ == 'E')) return false;
    out = negative ? -value : value;
    return true;
  }

  // A date and time as text; one that does not read as such gives `fallback`.
  bool Time(DateTime& out, const DateTime& fallback) {
    // The value must be a string, but text that does not parse still succeeds with `fallback`, as
    // the general reader's Time does.
    if (!String(text_)) return false;
    std::optional<DateTime> t = DateTime::Parse(text_);
    out = t ? *t : fallback;
    return true;
  }

  bool String(std::string& out) {
    Blanks();
    if (!Take('"')) return false;
    out.clear();
    while (true) {
      // A run of characters that stand for themselves goes in at once.
      const char* run = at_;
      while (at_ != end_) {
        // A whole word can be loaded only with eight bytes left. PlainPrefix skips the plain
        // bytes, and a stop below eight leaves at_ on the byte that needs the checks below; the
        // last bytes of the text go one at a time.
        if (end_ - at_ >= 8) {
          const int plain = PlainPrefix(at_);
          at_ += plain;
          if (plain == 8) continue;
        }
        const auto c = static_cast<unsigned char>(*at_);
        // Non-ASCII bytes are copied as they are once they form well-formed UTF-8; a malformed
        // sequence gives up.
        if (c >= 0x80) {
          const size_t length = Utf8Length();
          if (length == 0) return false;
          at_ += length;
          continue;
        }
        // A quote or backslash ends the run. A raw control character also ends it and is then
        // refused below, as JSON forbids it.
        if (c == '"' || c == '\\' || c < 0x20) break;
        ++at_;
      }
      out.append(run, at_);
      // Reaching the end inside a string means there is no closing quote.
      if (at_ == end_) return false;
      const auto c = static_cast<unsigned char>(*at_);
      if (c == '"') {
        ++at_;
        return true;
      }
      // An escape appends its character, and the loop starts a new run after it.
      if (c != '\\' || !Escape(out)) return false;
    }
  }

  // How many of the eight bytes at `p` stand for themselves in a JSON string (ASCII other than
  // quote, backslash or control characters) before the first that needs care: most of a
  // document's text does, and a word at a time is quicker than a byte at a time.
  static int PlainPrefix(const char* p) {
    constexpr std::uint64_t kOnes = 0x0101010101010101;
    constexpr std::uint64_t kHighs = 0x8080808080808080;
    std::uint64_t w;
    std::memcpy(&w, p, sizeof w);
    // (x - n) & ~x sets the high bit of the first byte of x below n (a borrow can only mark
    // bytes after it); bytes from 0x80 up are marked by their own high bit.
    auto below = [](std::uint64_t x, std::uint64_t n) { return (x - kOnes * n) & ~x; };
    // XOR with a repeated quote or backslash turns those bytes to 0, so "below 1" finds them.
    const std::uint64_t marked =
        (below(w, 0x20) | below(w ^ (kOnes * '"'), 1) | below(w ^ (kOnes * '\\'), 1) | w) & kHighs;
    // The words are read in memory order, so the first byte is the lowest.
    static_assert(std::endian::native == std::endian::little);
    // Example: for the bytes ab"cdefg only byte 2 is marked, at bit 23, so countr_zero gives 23
    // and 23 / 8 = 2 plain bytes.
    return marked == 0 ? 8 : std::countr_zero(marked) / 8;
  }

  bool Escape(std::string& out) {
    // Entered with at_ on the backslash; every escape appends its character as UTF-8.
    ++at_;
    if (at_ == end_) return false;
    const char c = *at_++;
    switch (c) {
      case '"':
      case '\\':
      case '/':
        out.push_back(c);
        return true;
      case 'b':
        out.push_back('\b');
        return true;
      case 'f':
        out.push_back('\f');
        return true;
      case 'n':
        out.push_back('\n');
        return true;
      case 'r':
        out.push_back('\r');
        return true;
      case 't':
        out.push_back('\t');
        return true;
      case 'u':
        break;
      default:
        return false;
    }
    if (end_ - at_ < 4) return false;
    unsigned code = 0;
    for (int i = 0; i < 4; ++i) {
      const char h = *at_++;
      const int digit = h >= '0' && h <= '9'   ? h - '0'
                        : h >= 'a' && h <= 'f' ? h - 'a' + 10
                        : h >= 'A' && h <= 'F' ? h - 'A' + 10
                                               : -1;
      if (digit < 0) return false;
      code = code * 16 + static_cast<unsigned>(digit);
    }
    if (code >= 0xD800 && code <= 0xDFFF) return false;  // pairs are left to the general reader
    if (code < 0x80) {
      out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (code >> 6)));
      out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xE0 | (code >> 12)));
      out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
    return true;
  }

  // The length of the well-formed UTF-8 sequence at at_, or 0.
  size_t Utf8Length() const {
    // Bytes past the end read as 0, which no continuation range accepts, so a cut sequence gives
    // 0.
    auto byte = [this](size_t i) -> unsigned {
      return at_ + i < end_ ? static_cast<unsigned char>(at_[i]) : 0u;
    };
    auto in = [](unsigned b, unsigned low, unsigned high) { return b >= low && b <= high; };
    const unsigned b0 = byte(0);
    // The tighter second-byte ranges refuse overlong forms (after 0xE0 and 0xF0), surrogates
    // (after 0xED) and values past U+10FFFF (after 0xF4). 0xC0, 0xC1 and 0xF5 upward never lead.
    // Example: C3 A9 gives 2.
    if (in(b0, 0xC2, 0xDF)) return in(byte(1), 0x80, 0xBF) ? 2 : 0;
    unsigned low = 0x80, high = 0xBF;
    size_t length = 0;
    if (b0 == 0xE0) {
      low = 0xA0, length = 3;
    } else if (in(b0, 0xE1, 0xEC) || in(b0, 0xEE, 0xEF)) {
      length = 3;
    } else if (b0 == 0xED) {
      high = 0x9F, length = 3;
    } else if (b0 == 0xF0) {
      low = 0x90, length = 4;
    } else if (in(b0, 0xF1, 0xF3)) {
      length = 4;
    } else if (b0 == 0xF4) {
      high = 0x8F, length = 4;
    } else {
      return 0;
    }
    if (!in(byte(1), low, high)) return 0;
    for (size_t i = 2; i < length; ++i) {
      if (!in(byte(i), 0x80, 0xBF)) return 0;
    }
    return length;
  }

  const char* at_;
  const char* end_;
  // key_ is reused for every key and text_ for every date text, so members do not each need a new
  // string.
  std::string key_;
  std::string text_;
};

}  // namespace

// Every class gets the appointment fields; dump() writes compact text without extra blanks.
std::string ToJson(const ItemData& d) {
  json j = FieldsJson(d.appointment);
  j["class"] = static_cast<int>(d.item_class);
  j["folder"] = d.folder;
  if (d.pattern) {
    const Pattern& p = *d.pattern;
    j["pattern"] = json{{"type", p.type},
                        {"interval", p.interval},
                        {"mask", p.day_of_week_mask},
                        {"day_of_month", p.day_of_month},
                        {"month_of_year", p.month_of_year},
                        {"instance", p.instance},
                        {"start_date", Text(p.start_date)},
                        {"end_date", Text(p.end_date)},
                        {"start_seconds", p.start_seconds},
                        {"duration", p.duration_minutes}};
    json exceptions = json::array();
    for (const OccurrenceException& e : d.exceptions) {
      json x{{"original", Text(e.original)}, {"deleted", e.deleted}};
      // A deleted occurrence keeps only its original time and the flag.
      if (!e.deleted) x["fields"] = FieldsJson(e.fields);
      exceptions.push_back(std::move(x));
    }
    j["exceptions"] = std::move(exceptions);
  }
  if (d.item_class == ObjectClass::kTask) {
    j["due"] = Text(d.due);
    j["complete"] = d.complete;
    j["completed"] = Text(d.completed);
    j["task_reminder"] = d.task_reminder;
  }
  if (d.item_class == ObjectClass::kContact) {
    j["last_name"] = d.last_name;
    j["first_name"] = d.first_name;
    j["yomi_last"] = d.yomi_last;
    j["yomi_first"] = d.yomi_first;
    j["job_title"] = d.job_title;
    j["mail"] = d.mail;
    j["business_phone"] = d.business_phone;
    j["home_phone"] = d.home_phone;
  }
  return j.dump();
}

ItemData FromJson(std::string_view text) {
  {
    // The block drops whatever DirectReader filled in before giving up, so the general reader
    // starts from a fresh ItemData.
    ItemData d;
    if (DirectReader(text).Item(d)) return d;
  }
  // With exceptions off, a parse error gives a discarded value, which is not an object and so
  // becomes the same ComError.
  json j = json::parse(text.data(), text.data() + text.size(), nullptr, false);
  if (!j.is_object()) throw ComError(error::kFail, "the store holds a damaged item");
  ItemData d;
  try {
    d.appointment = FieldsFrom(j);
    d.item_class = static_cast<ObjectClass>(j.value("class", 26));
    d.folder = j.value("folder", kFolderCalendar);
    if (auto it = j.find("pattern"); it != j.end() && it->is_object()) {
      Pattern p;
      p.type = it->value("type", 1);
      p.interval = it->value("interval", 1);
      p.day_of_week_mask = it->value("mask", 0);
      p.day_of_month = it->value("day_of_month", 0);
      p.month_of_year = it->value("month_of_year", 0);
      p.instance = it->value("instance", 0);
      p.start_date = Time(*it, "start_date", p.start_date);
      p.end_date = Time(*it, "end_date", p.end_date);
      p.start_seconds = it->value("start_seconds", 0);
      p.duration_minutes = it->value("duration", 0);
      d.pattern = p;
      // Exceptions are read only inside the pattern branch, so without a pattern any "exceptions"
      // key is ignored.
      for (const json& x : j.value("exceptions", json::array())) {
        OccurrenceException e;
        e.original = Time(x, "original", e.original);
        e.deleted = x.value("deleted", false);
        // Fields are read only when present; a deleted entry keeps default fields.
        if (auto f = x.find("fields"); f != x.end()) e.fields = FieldsFrom(*f);
        d.exceptions.push_back(std::move(e));
      }
    }
    d.due = Time(j, "due", kNoDate);
    d.complete = j.value("complete", false);
    d.completed = Time(j, "completed", kNoDate);
    d.task_reminder = j.value("task_reminder", false);
    d.last_name = j.value("last_name", "");
    d.first_name = j.value("first_name", "");
    d.yomi_last = j.value("yomi_last", "");
    d.yomi_first = j.value("yomi_first", "");
    d.job_title = j.value("job_title", "");
    d.mail = j.value("mail", "");
    d.business_phone = j.value("business_phone", "");
    d.home_phone = j.value("home_phone", "");
  } catch (const json::exception&) {
    // value() on a key holding another type, or on an element that is not an object, throws a json
    // exception, and every such failure becomes this ComError.
    throw ComError(error::kFail, "the store holds a damaged item");
  }
  return d;
}

std::string MessageClassOf(ObjectClass item_class) {
  switch (item_class) {
    case ObjectClass::kAppointment:
      return "IPM.Appointment";
    case ObjectClass::kContact:
      return "IPM.Contact";
    case ObjectClass::kNote:
      return "IPM.StickyNote";
    case ObjectClass::kTask:
      return "IPM.Task";
    case ObjectClass::kDistributionList:
      return "IPM.DistList";
  }
  // Any value outside the five listed classes gets the bare "IPM".
  return "IPM";
}

}  // namespace outlook::localstore
