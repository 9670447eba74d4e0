/*
 * Turns groupware answers into the values the run uses: faults, version info, sync results, and
 * the user and facility lists. ParseFault finds a fault by markers in the raw text.
 * FaultDisplayText picks the text to show from the server's message and the fault table, depending
 * on the trace level. The struct readers hand each answer to ReadStructsAt with a path and a table
 * of member fields. ReadVersionInfo then dots the product version and works out how far the
 * server's clock is from this computer's. Nothing here keeps state between calls.
 */
#include "groupware/answer_reader.h"

#include <array>
#include <cstdint>

namespace groupware {
namespace {

// One row of the fault table: the fault code, and the short and detailed texts shown for it.
struct FaultEntry {
  int code;
  std::string_view short_text;
  std::string_view detailed_text;
};

// FindFault looks codes up here in order; for a code missing from the table, FaultDisplayText can
// only use the server's own message.
constexpr std::array<FaultEntry, 34> kFaultTable = {{
    {11001, "リクエストメッセージが読み取れません。",
     "リクエストメッセージが読み取れない場合に発生します。"},
    {11002, "リクエストメッセージに誤りがあります。",
     "リクエストメッセージに文法的な誤りがある場合に発生します。"},
    {11003, "リクエストメッセージのDOCTYPE宣言に誤りがあります。",
     "リクエストメッセージのDOCTYPE宣言に誤りがある場合に発生します。"},
    {11004, "リクエストメッセージにXML宣言がありません。",
     "リクエストメッセージにXML宣言がない場合に発生します。"},
    {11005, "リクエストメッセージのXML宣言に誤りがあります。",
     "リクエストメッセージのXML宣言に誤りがある場合に発生します。"},
    {11006, "リクエストメッセージに閉じられていないタグがあります。",
     "リクエストメッセージに閉じられていないタグがある場合に発生します。"},
    {11007, "リクエストメッセージのXML宣言に1.0以外のXMLバージョンが指定されています。",
     "リクエストメッセージのXML宣言に1.0以外のXMLバージョンが指定された場合に発生します。"},
    {11008, "リクエストメッセージにShift_JIS以外のエンコーディングが指定されています。",
     "リクエストメッセージにShift_JIS以外のエンコーディングが指定された場合に発生します。"},
    {11009, "リクエストメッセージに認識できないタグが存在しています。",
     "リクエストメッセージに認識できないタグが存在した場合に発生します。"},
    {11010, "リクエストメッセージに認識できない属性が存在しています。",
     "リクエストメッセージに認識できない属性が存在した場合に発生します。"},
    {11011, "リクエストメッセージに不正なコメント記述があります。",
     "リクエストメッセージに不正なコメント記述がある場合に発生します。"},
    {11012, "リクエストメッセージに認識できない宣言がります。",
     "リクエストメッセージに認識できない宣言がある場合に発生します。"},
    {11013, "リクエストメッセージのタグに重複した属性の指定があります。",
     "リクエストメッセージのタグに重複した属性の指定がある場合に発生します。"},
    {11014, "リクエストメッセージに不正な属性の記述があります。",
     "リクエストメッセージに不正な属性の記述がある場合に発生します。"},
    {11051, "リクエストメッセージがXML-RPCの仕様に適合していません。",
     "リクエストメッセージがXML-RPCの仕様に文法的に適合しない場合に発生します。"},
    {11052, "リクエストメッセージに不正な「value」の記述があります。",
     "リクエストメッセージに不正な「value」の記述がある場合に発生します。"},
    {11053, "リクエストメッセージの「value」にXML-RPCで定義されていない型があります。",
     "リクエストメッセージの「value」にXML-"
     "RPCで定義されていない型が記述されている場合に発生します。"},
    {11054, "リクエストメッセージに「methodCall」の記述がありません。",
     "リクエストメッセージに「methodCall」の記述がない場合に発生します。"},
    {11055, "リクエストメッセージに「methodName」の記述がありません。",
     "リクエストメッセージに「methodName」の記述がない場合に発生します。"},
    {11201, "リクエストメッセージの認証パラメータエラーです。",
     "リクエストメッセージに認証パラメータが記述されていない場合に発生します。"},
    {11202, "リクエストメッセージの認証パラメータエラーです。",
     "リクエストメッセージの認証パラメータにユーザー識別子の記述がない場合に発生します。"},
    {11203, "リクエストメッセージの認証パラメータエラーです。",
     "リクエストメッセージの認証パラメータにパスワードの記述がない場合に発生します。"},
    {11204, "リクエストメッセージの認証パラメータエラーです。",
     "リクエストメッセージの認証パラメータにnonceの記述がない場合に発生します。"},
    {11205, "リクエストメッセージの認証パラメータエラーです。",
     "リクエストメッセージの認証パラメータにcreatedの記述がない場合に発生します。"},
    {11206, "リクエストメッセージの認証パラメータエラーです。",
     "リクエストメッセージの認証パラメータのパスワードが不正な場合に発生します。"},
    {11207, "リクエストメッセージの認証パラメータエラーです。",
     "リクエストメッセージの認証パラメータのnonceが不正な場合に発生します。"},
    {11208, "リクエストメッセージの時間指定に誤りがあります。（時計確認）",
     "リクエストメッセージの認証パラメータのcreatedが不正な場合に発生します。"},
    {11209, "ユーザー認証に失敗しました。", "ユーザー認証に失敗した場合に発生します。"},
    {11210, "リクエストメッセージが送信されていません。",
     "リクエストメッセージが送信されていない場合に発生します。"},
    {11211, "リクエストメッセージの読み取りに失敗しました。",
     "リクエストメッセージの読み取りに失敗した場合に発生します。"},
    {11212, "予定の登録、変更で予定のタイプ指定が不正なです。",
     "予定の登録、変更で予定のタイプ指定が不正な場合に発生します。"},
    {11213, "リクエストメッセージのパラメータが不正です。",
     "リクエストメッセージのパラメータが不正な場合に発生します。"},
    {11214, "リクエストメッセージのパラメータが不足しています。",
     "リクエストメッセージのパラメータが不足している場合に発生します。"},
    {11215, "リクエストメッセージのメソッドに対応していません。",
     "リクエストメッセージのメソッドに対応していない場合に発生します。"},
}};

// Linear scan; nullptr for a code the table lacks.
const FaultEntry* FindFault(int code) {
  for (const FaultEntry& entry : kFaultTable) {
    if (entry.code == code) return &entry;
  }
  return nullptr;
}

// Copies the text between matches, found left to right without overlap, then swaps the result in,
// so the string is rebuilt once rather than erased piece by piece.
void RemoveAll(std::string& text, std::string_view what) {
  std::string out;
  size_t from = 0;
  for (size_t at; (at = text.find(what, from)) != std::string::npos; from = at + what.size()) {
    out.append(text, from, at - from);
  }
  out.append(text, from);
  text.swap(out);
}

// Strips every space, tab, CR and LF, including those inside the text, not just those at its ends.
void RemoveBlanksAndBreaks(std::string& text) {
  std::erase_if(text, [](char c) { return c == '\r' || c == '\n' || c == '\t' || c == ' '; });
}

// The text from the start of `open` up to `close`, with every `open` taken out; nothing when
// either is missing. The close is looked for after the open, so a stray close earlier in the
// text cannot make the range run backwards.
std::optional<std::string> Enclosed(std::string_view text, std::string_view open,
                                    std::string_view close) {
  size_t start = text.find(open);
  if (start == std::string_view::npos) return std::nullopt;
  size_t end = text.find(close, start + open.size());
  if (end == std::string_view::npos) return std::nullopt;
  // The range starts at the open marker itself, and removing the marker afterwards leaves the
  // inner text. Example: "<value><int>4</int></value>" gives "<value><int>4", then "4".
  std::string inner(text.substr(start, end - start));
  RemoveAll(inner, open);
  return inner;
}

}  // namespace

// Handles two answer forms: one with a "faultCode" member, read from its value elements, and one
// with "ErrorCode," followed by the number. An answer with neither comes back as a default Fault.
Fault ParseFault(std::string_view response) {
  Fault fault;
  if (response.find("faultCode") == std::string_view::npos) {
    size_t at = response.find("ErrorCode,");
    if (at != std::string_view::npos) {
      // 10 is the length of "ErrorCode,"; at most the six characters after it are read for the
      // number.
      fault.code = platform::LeadingInt(response.substr(at + 10, 6));
      fault.code_text = std::to_string(fault.code);
    }
    return fault;
  }
  std::optional<std::string> code_text = Enclosed(response, "<value><int>", "</int></value>");
  if (!code_text) {
    // A fault member without a readable int value still counts as a fault, with code -1.
    fault.code = -1;
    return fault;
  }
  fault.code_text = std::move(*code_text);
  if (std::optional<std::string> message =
          Enclosed(response, "<value><string>", "</string></value>")) {
    fault.message = std::move(*message);
  }
  // The number is taken before the blanks are stripped from the code text.
  fault.code = platform::LeadingInt(fault.code_text);
  RemoveBlanksAndBreaks(fault.code_text);
  RemoveBlanksAndBreaks(fault.message);
  // A located fault is never "no fault", even when its code text holds no number.
  if (fault.code == 0) fault.code = -1;
  return fault;
}

// Trace levels "22" and "12" ask for the table's detailed texts; any other level gets the short
// ones.
bool IsDetailedTraceLevel(std::string_view trace_level) {
  return trace_level == "22" || trace_level == "12";
}

std::optional<std::string_view> FaultMessage(int code, std::string_view trace_level) {
  const FaultEntry* entry = FindFault(code);
  if (!entry) return std::nullopt;
  return IsDetailedTraceLevel(trace_level) ? entry->detailed_text : entry->short_text;
}

// The server's message wins over the short table text. At a detailed trace level, the table's
// detailed text replaces either one when the code is in the table. An unknown code with no message
// gives an empty text.
std::string FaultDisplayText(const Fault& fault, std::string_view trace_level) {
  std::string text = fault.message;
  if (text.empty()) {
    // Passing an empty trace level selects the short table text.
    if (std::optional<std::string_view> brief = FaultMessage(fault.code, "")) text = *brief;
  }
  if (IsDetailedTraceLevel(trace_level)) {
    if (std::optional<std::string_view> detail = FaultMessage(fault.code, trace_level)) {
      text = *detail;
    }
  }
  return text;
}

// A document that loads but whose root is not methodResponse also counts as unreadable.
bool LoadAnswer(std::string_view response, XmlDocument& doc) {
  return doc.Load(response) && doc.Root().Name() == "methodResponse";
}

namespace {

// Each row pairs an answer member name with the CDataEntry field it fills; the three tables below
// do the same for their own types.
constexpr std::array<MemberField<CDataEntry>, 3> kDataEntryFields = {{
    {"id", &CDataEntry::id},
    {"method", &CDataEntry::method},
    {"clientId", &CDataEntry::clientId},
}};

constexpr std::array<MemberField<VersionInfo>, 6> kVersionInfoFields = {{
    {"version", &VersionInfo::version},
    {"productName", &VersionInfo::productName},
    {"productVersion", &VersionInfo::productVersion},
    {"productBuild", &VersionInfo::productBuild},
    {"timestamp", &VersionInfo::timestamp},
    {"loginMethod", &VersionInfo::loginMethod},
}};

constexpr std::array<MemberField<COfficeUser>, 4> kUserFields = {{
    {"name", &COfficeUser::name},
    {"id", &COfficeUser::id},
    {"groups", &COfficeUser::groups},
    {"users", &COfficeUser::users},
}};

constexpr std::array<MemberField<COfficeFacilities>, 3> kFacilityFields = {{
    {"id", &COfficeFacilities::id},
    {"name", &COfficeFacilities::name},
    {"group", &COfficeFacilities::group},
}};

// "7110" reads "7.1.1": four characters without a dot become the first three, dotted.
std::string DottedProductVersion(std::string version) {
  // Text that has a dot, or any length other than four, is kept as is; for "7110" the fourth
  // character is dropped.
  if (version.size() != 4 || version.find('.') != std::string::npos) return version;
  for (char c : version) {
    // A byte of 0x80 or above is part of a non-ASCII character, which dotting would split, so such
    // text is kept.
    if (static_cast<unsigned char>(c) >= 0x80) return version;
  }
  return std::string{version[0], '.', version[1], '.', version[2]};
}

// The span a server clock can show: 1970-01-01 00:00:00 to 9999-12-31 23:59:59 UTC. Anything
// outside is a broken answer, and would overflow the difference against the PC clock.
constexpr std::int64_t kLatestTimestamp = 253402300799;

// Seconds of a timestamp member; nothing when it holds no number or one outside the span a
// server clock can show.
std::optional<std::int64_t> TimestampSeconds(std::string_view text) {
  text = platform::TrimBlanks(text);
  if (text.empty()) return std::nullopt;
  std::int64_t value = 0;
  bool negative = text.front() == '-';
  if (negative || text.front() == '+') text.remove_prefix(1);
  // A sign must be followed by a digit, so "+" or "-x" reads as nothing.
  if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
  // Reading stops at the first non-digit and ignores the rest: "+1700000000x" gives 1700000000.
  for (char c : text) {
    if (c < '0' || c > '9') break;
    value = value * 10 + (c - '0');
    // The check runs after each digit, so the value never exceeds kLatestTimestamp and the next
    // multiply by ten cannot overflow.
    if (value > kLatestTimestamp) return std::nullopt;
  }
  // The only negative that passes is "-0", which reads as 0.
  if (negative && value != 0) return std::nullopt;
  return value;
}

}  // namespace

// The three overloads differ only in the answer path and field table; the element type of `out`
// picks which one runs.
bool ReadResultStructs(std::string_view response, std::vector<CDataEntry>& out) {
  return ReadStructsAt<CDataEntry>(response, kSyncResultPath, kDataEntryFields, out);
}

bool ReadResultStructs(std::string_view response, std::vector<COfficeUser>& out) {
  return ReadStructsAt<COfficeUser>(response, kListPath, kUserFields, out);
}

bool ReadResultStructs(std::string_view response, std::vector<COfficeFacilities>& out) {
  return ReadStructsAt<COfficeFacilities>(response, kListPath, kFacilityFields, out);
}

bool ReadVersionInfo(std::string_view response, const platform::Clock& clock, VersionInfo& out) {
  std::vector<VersionInfo> found;
  // Fails when the structs cannot be read and also when the answer holds none.
  if (!ReadStructsAt<VersionInfo>(response, kVersionInfoPath, kVersionInfoFields, found) ||
      found.empty()) {
    return false;
  }
  // Only the first version struct is used.
  out = std::move(found.front());
  out.productVersion = DottedProductVersion(std::move(out.productVersion));
  std::optional<std::int64_t> server = TimestampSeconds(out.timestamp);
  // Server minus this computer, in seconds: a server timestamp of 1000 while the clock reads 990
  // gives +10. An unreadable or out-of-span timestamp gives 0.
  out.timeDifference = server ? *server - platform::ToEpochSeconds(clock.Now()) : 0;
  return true;
}

}  // namespace groupware
