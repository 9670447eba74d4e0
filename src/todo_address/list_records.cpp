#include "todo_address/list_records.h"

#include <algorithm>

#include "platform/text.h"
#include "platform/utf8.h"

namespace todo_address {

namespace {

// Each field is preceded by a comma except the first, recognised by pointer identity. For example,
// three fields "a", "", "c" give "a,,c".
template <size_t N>
std::string JoinFields(const std::string* const (&fields)[N]) {
  std::string line;
  for (const std::string* field : fields) {
    // The fields are distinct members, so only the first pointer can equal fields[0].
    if (field != fields[0]) line.push_back(',');
    line.append(*field);
  }
  return line;
}

// The half-width katakana block, U+FF61 (half-width full stop) to U+FF9F (half-width
// semi-voiced mark).
constexpr char32_t kHalfWidthFirst = 0xFF61;
// The table below is indexed by c - kHalfWidthFirst, so these bounds and its length must agree.
constexpr char32_t kHalfWidthLast = 0xFF9F;
constexpr char32_t kVoicedMark = 0xFF9E;
constexpr char32_t kSemiVoicedMark = 0xFF9F;

// Full-width forms of U+FF61..U+FF9F, in order.
constexpr char16_t kFullWidthOfHalfWidth[] = {
    u'。', u'「', u'」', u'、', u'・', u'ヲ', u'ァ', u'ィ', u'ゥ', u'ェ', u'ォ', u'ャ', u'ュ',
    u'ョ', u'ッ', u'ー', u'ア', u'イ', u'ウ', u'エ', u'オ', u'カ', u'キ', u'ク', u'ケ', u'コ',
    u'サ', u'シ', u'ス', u'セ', u'ソ', u'タ', u'チ', u'ツ', u'テ', u'ト', u'ナ', u'ニ', u'ヌ',
    u'ネ', u'ノ', u'ハ', u'ヒ', u'フ', u'ヘ', u'ホ', u'マ', u'ミ', u'ム', u'メ', u'モ', u'ヤ',
    u'ユ', u'ヨ', u'ラ', u'リ', u'ル', u'レ', u'ロ', u'ワ', u'ン', u'゛', u'゜'};
// Guards the index arithmetic in ToFullWidth: the table needs 0xFF9F - 0xFF61 + 1 = 63 entries.
static_assert(std::size(kFullWidthOfHalfWidth) == kHalfWidthLast - kHalfWidthFirst + 1);

// The voiced form of a full-width katakana, or 0 when it has none: カ..ト and ハ..ホ take
// the code point after them, ウ becomes ヴ.
char32_t Voiced(char32_t kana) {
  // ウ is a special case because its voiced form ヴ does not follow it directly.
  if (kana == u'ウ') return u'ヴ';
  static constexpr char16_t kTakesVoicing[] = {u'カ', u'キ', u'ク', u'ケ', u'コ', u'サ', u'シ',
                                               u'ス', u'セ', u'ソ', u'タ', u'チ', u'ツ', u'テ',
                                               u'ト', u'ハ', u'ヒ', u'フ', u'ヘ', u'ホ'};
  // For example, カ is U+30AB and its voiced form ガ is the next code point, U+30AC.
  return std::find(std::begin(kTakesVoicing), std::end(kTakesVoicing), kana) !=
                 std::end(kTakesVoicing)
             ? kana + 1
             : 0;
}

// The semi-voiced form (ハ..ホ two code points on), or 0.
char32_t SemiVoiced(char32_t kana) {
  // For example, ハ at U+30CF becomes パ at U+30D1, two code points on.
  static constexpr char16_t kTakesSemiVoicing[] = {u'ハ', u'ヒ', u'フ', u'ヘ', u'ホ'};
  return std::find(std::begin(kTakesSemiVoicing), std::end(kTakesSemiVoicing), kana) !=
                 std::end(kTakesSemiVoicing)
             ? kana + 2
             : 0;
}

bool IsWhiteSpace(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// Reassigns only when something was cut, so an untrimmed text keeps its buffer.
void Trim(std::string& text) {
  std::string_view kept = TrimWhiteSpace(text);
  if (kept.size() != text.size()) text = std::string(kept);
}

// Converts and tests one reading; false when it failed.
bool SettleReading(std::string& reading) {
  // A reading that fails is cleared as well as reported, so no non-kana text remains in the
  // record.
  Trim(reading);
  reading = ToFullWidth(reading);
  if (IsKanaReading(reading)) return true;
  reading.clear();
  return false;
}

}  // namespace

// The order of the array sets the column order of the log line, which the header documents.
std::string LogLine(const CToDo& r) {
  const std::string* const fields[] = {&r.timestamp, &r.name,     &r.category, &r.limitDate,
                                       &r.priority,  &r.memo,     &r.finish,   &r.endDate,
                                       &r.id,        &r.partnerId};
  return JoinFields(fields);
}

std::string LogLine(const CAddress& r) {
  const std::string* const fields[] = {&r.timestamp, &r.lastName, &r.firstName, &r.lastYomi,
                                       &r.firstYomi, &r.post,     &r.tel,       &r.mail,
                                       &r.memo,      &r.group,    &r.id,        &r.partnerId};
  return JoinFields(fields);
}

// A date that fails to parse and one whose year lies outside kFirstHeldYear..kLastHeldYear both
// give nothing.
std::optional<core::CalendarDate> HeldDate(std::string_view text) {
  std::optional<core::CalendarDate> date = core::ParseDate(text);
  if (!date || date->year < kFirstHeldYear || date->year > kLastHeldYear) return std::nullopt;
  return date;
}

void SettleDueDate(CToDo& r, bool limit_on, const core::CalendarDate& today) {
  if (r.limitDate.empty()) return;
  std::optional<core::CalendarDate> parsed = core::ParseDate(r.limitDate);
  // The filter uses the parsed date before the held-years check. An unparseable due date counts as
  // past when the limit is on, so it is filtered out.
  if (limit_on && (!parsed || !core::NotBefore(*parsed, today))) r.filteredOut = true;
  // For example, a date that parses but whose year is past kLastHeldYear is cleared and marked
  // unheld, and it is filtered out only if it is also before today.
  if (!HeldDate(r.limitDate)) {
    r.limitDate.clear();
    r.dueDateUnheld = true;
  }
}

// Output can be up to three bytes per input byte, since a one-byte ASCII character becomes a
// three-byte full-width form.
std::string ToFullWidth(std::string_view text) {
  std::string out;
  out.reserve(text.size() * 3);
  for (size_t at = 0; at < text.size();) {
    size_t length = 0;
    // DecodeUtf8 reports how many bytes it consumed, and the loop advances by that amount.
    char32_t c = platform::DecodeUtf8(text, at, &length);
    at += length;
    // The ASCII space becomes the ideographic space U+3000.
    if (c == U' ') {
      platform::AppendUtf8(U'\u3000', out);
    } else if (c > U' ' && c < 0x7F) {
      // The printable ASCII characters 0x21..0x7E map by a fixed offset. For example, 'A' (0x41)
      // becomes 0x41 - 0x21 + 0xFF01 = U+FF21.
      platform::AppendUtf8(c - 0x21 + 0xFF01, out);
    } else if (c >= kHalfWidthFirst && c <= kHalfWidthLast) {
      // A half-width kana becomes its full-width form from the table.
      char32_t full = kFullWidthOfHalfWidth[c - kHalfWidthFirst];
      // A following voicing mark joins the kana before it where the pair has one character.
      if (at < text.size()) {
        size_t mark_length = 0;
        char32_t mark = platform::DecodeUtf8(text, at, &mark_length);
        // A mark that cannot join, such as a voicing mark after ア, is not consumed and is
        // converted on its own in the next round.
        char32_t joined = mark == kVoicedMark       ? Voiced(full)
                          : mark == kSemiVoicedMark ? SemiVoiced(full)
                                                    : 0;
        if (joined != 0) {
          full = joined;
          at += mark_length;
        }
      }
      platform::AppendUtf8(full, out);
    } else if (length == 1 && c >= 0x80) {
      out += static_cast<char>(c);  // a broken byte stays as it was
    } else {
      platform::AppendUtf8(c, out);
    }
  }
  return out;
}

// Accepts half-width katakana as well as full-width kana, so callers need not convert first.
bool IsKanaReading(std::string_view text) {
  for (size_t at = 0; at < text.size();) {
    size_t length = 0;
    char32_t c = platform::DecodeUtf8(text, at, &length);
    at += length;
    bool half_width_katakana = c >= kHalfWidthFirst && c <= kHalfWidthLast;
    bool hiragana = c >= U'ぁ' && c <= U'ん';  // U+3041..U+3093
    bool katakana = c >= U'ァ' && c <= U'ヶ';  // U+30A1..U+30F6
    if (!(half_width_katakana || hiragana || katakana)) return false;
  }
  return true;
}

// Removes only the six ASCII whitespace characters listed in IsWhiteSpace; the ideographic space
// stays.
std::string_view TrimWhiteSpace(std::string_view text) {
  while (!text.empty() && IsWhiteSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsWhiteSpace(text.back())) text.remove_suffix(1);
  return text;
}

// The readings are not in this trim list because SettleReading trims them itself. The id,
// timestamp and group are left untouched.
void NormalizeAddress(CAddress& r) {
  for (std::string* field : {&r.lastName, &r.firstName, &r.post, &r.mail, &r.tel, &r.memo}) {
    Trim(*field);
  }
  // Line breaks are normalised after trimming, so trailing breaks are already gone.
  platform::NormaliseLineBreaks(r.memo);
  // The unfit flags are recomputed on every call, so a reading that has become kana clears its
  // flag again.
  r.lastYomiUnfit = !SettleReading(r.lastYomi);
  r.firstYomiUnfit = !SettleReading(r.firstYomi);
}

// For example, "1" gives 1, "5" gives 2 and "-3" gives 0.
int ImportanceOf(std::string_view priority) {
  return std::clamp(platform::LeadingInt(priority), 0, 2);
}

}  // namespace todo_address
