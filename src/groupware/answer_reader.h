// Reading the server's answers: fault detection on the plain text, the fault message table,
// and the structs of a normal answer read into records.
//
// Answers are taken as the program holds them: UTF-8 text, decoded from the CP932 body where
// the answer arrived.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "groupware/result_records.h"
#include "groupware/xml_document.h"
#include "platform/clock.h"
#include "platform/text.h"

namespace groupware {

struct Fault {
  int code = 0;           // 0 no fault, -1 a fault whose code cannot be located
  std::string code_text;  // the code as found, without blanks and line breaks
  std::string message;    // the fault string as found (entities left as they are), may be empty
};

// Finds a fault by plain text search, without parsing: an XML-RPC fault ("faultCode" with the
// first "<value><int>" and "<value><string>" of the text), or an error page that carries
// "ErrorCode," and a number.
Fault ParseFault(std::string_view response);

// True for the trace levels that show traces as messages and use the detailed fault texts.
bool IsDetailedTraceLevel(std::string_view trace_level);

// The short message of a fault code, or its detailed message at the trace levels "22" and
// "12"; nothing for a code without entry.
std::optional<std::string_view> FaultMessage(int code, std::string_view trace_level);

// The message shown for a fault: the server's own text, or the short message of the code when
// the server sent none; at the detailed trace levels the detailed message of a known code.
std::string FaultDisplayText(const Fault& fault, std::string_view trace_level);

// Where a member of a struct goes in a record.
template <typename Record>
struct MemberField {
  std::string_view name;
  std::string Record::*field;
};

// Loads an answer for reading; false when it is not a well-formed "methodResponse".
bool LoadAnswer(std::string_view response, XmlDocument& doc);

// Calls `on_member(name, value)` for each member of a struct node: the texts of the member's
// first two child nodes (a missing value reads as empty).
template <typename OnMember>
void ForEachMember(const XmlNode& struct_node, OnMember&& on_member) {
  struct_node.ForEachChildNode([&](XmlNode member) {
    std::string name;
    std::string value;
    int seen = 0;
    member.ForEachChildNode([&](XmlNode part) {
      (seen++ == 0 ? name : value) = part.Text();
      return seen < 2;
    });
    if (seen > 0) on_member(std::string_view(name), std::move(value));
    return true;
  });
}

// Appends one record per struct at `path`, setting the field of each member whose name is in
// `fields` (without regard to ASCII case; a later member of the same name wins; other members
// are ignored). Returns false, leaving `out` as it was, when the answer cannot be read.
template <typename Record>
bool ReadStructsAt(std::string_view response, std::string_view path,
                   std::span<const MemberField<Record>> fields, std::vector<Record>& out) {
  XmlDocument doc;
  if (!LoadAnswer(response, doc)) return false;
  std::vector<XmlNode> structs = doc.SelectNodes(path);
  out.reserve(out.size() + structs.size());
  for (const XmlNode& node : structs) {
    Record record{};
    ForEachMember(node, [&](std::string_view name, std::string value) {
      for (const MemberField<Record>& f : fields) {
        if (platform::EqualsIgnoreAsciiCase(f.name, name)) {
          record.*f.field = std::move(value);
          break;
        }
      }
    });
    out.push_back(std::move(record));
  }
  return true;
}

// The answer paths of the record types.
inline constexpr std::string_view kSyncResultPath =
    "/methodResponse/params/param/value/array/data/value/struct";
inline constexpr std::string_view kVersionInfoPath = "/methodResponse/params/param/value/struct";
// The server answers the user, group and facility lists without a "value" between "param"
// and "array".
inline constexpr std::string_view kListPath =
    "/methodResponse/params/param/array/data/value/struct";

bool ReadResultStructs(std::string_view response, std::vector<CDataEntry>& out);
bool ReadResultStructs(std::string_view response, std::vector<COfficeUser>& out);
bool ReadResultStructs(std::string_view response, std::vector<COfficeFacilities>& out);

// Reads the version struct, rewrites a four-digit "productVersion" and takes the time
// difference against `clock`; a timestamp that is not a second from 1970 to the end of 9999
// (UTC) counts as missing. False when the answer is unreadable or holds no version struct.
bool ReadVersionInfo(std::string_view response, const platform::Clock& clock, VersionInfo& out);

}  // namespace groupware
