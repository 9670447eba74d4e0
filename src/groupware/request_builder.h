// The XML-RPC request documents the program sends: the method table, the member lines, the
// escaping of values, the generic call and the sync documents of the three kinds.
//
// Fragments (members, values, item structs) are UTF-8 like every text in memory; the whole
// documents leave the builders as CP932 bytes, ready to send. Every line ends "\r\n".
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "groupware/digest.h"

namespace groupware {

// Indexes into the method table that the program uses.
namespace method {
inline constexpr int kGetVersionInfo = 0;
inline constexpr int kGetGroups = 1;
inline constexpr int kGetUsers = 2;
inline constexpr int kGetFacilities = 3;
inline constexpr int kScheduleSync = 9;
inline constexpr int kScheduleGetDatas = 10;
inline constexpr int kTodoSync = 16;
inline constexpr int kTodoGetDatas = 17;
inline constexpr int kAddressSync = 30;
inline constexpr int kAddressGetDatas = 33;
}  // namespace method

inline constexpr int kMethodCount = 34;

// The method name of a table index; empty for an index outside 0..33.
std::string_view MethodName(int index);

// The value text as it goes into a document: "&" to "&amp;", backslash and the yen sign (both
// the byte 0x5C in CP932) to "&yen;", "\"" to "&quot;", "<" to "&lt;", ">" to "&gt;", in that
// order. The apostrophe stays.
std::string EscapeXml(std::string_view text);

// One string member line with the escaped value. An absent or empty value gives the empty
// string member when `write_empty` is set, and nothing otherwise. Names are not escaped.
std::string FormatStringMember(std::string_view name, std::optional<std::string_view> value,
                               bool write_empty);

// One array value line "<value><string>...</string></value>" with the escaped text; the
// caller joins such lines into the data of FormatArrayMember.
std::string FormatStringValue(std::string_view text);

// An array member whose data lines (each ending "\r\n") the caller has formatted.
std::string FormatArrayMember(std::string_view name, std::string_view value_lines);

// An array member of exactly two strings, both escaped.
std::string FormatPairArrayMember(std::string_view name, std::string_view first,
                                  std::string_view second);

// The dates of the range struct of a generic call, each "%Y-%m-%d".
struct DateRange {
  std::string start;
  std::string end;
};

// The generic call: the authentication struct with "contents" set, and the range struct when
// `range` is given. Empty for a method index outside the table.
std::string BuildGenericRequest(int method_index, const Authentication& auth,
                                const std::optional<DateRange>& range);

enum class SyncKind { kSchedule, kToDo, kAddress };

// The sync method of a kind: "schedule.sync", "todo.sync" or "address.sync".
std::string_view SyncMethodName(SyncKind kind);

// The sync document of `kind` around `items` (the item values, each "<value>\r\n<struct>\r\n"
// ... "</struct>\r\n</value>\r\n", as the kind writes them), with the authentication
// placeholders "$account$", "$accountName$", "$passwordDigest$", "$nonce$", "$created$" in
// its first struct.
std::string BuildSyncRequest(SyncKind kind, std::string_view items);

// Replaces the placeholders of a sync document with the values of `auth`, in the order above.
// Only the placeholders of the authentication struct are replaced: the same text inside an
// item value is the user's data and stays as it is.
std::string FillAuthentication(std::string_view document, const Authentication& auth);

}  // namespace groupware
