#include "groupware/request_builder.h"

#include <array>

#include "platform/cp932.h"

namespace groupware {
namespace {

constexpr std::array<std::string_view, kMethodCount> kMethodNames = {
    "system.getVersionInfo",
    "system.getGroups",
    "system.getUsers",
    "system.getFacilities",
    "system.getFacilityGroups",
    "notification.getDatas",
    "schedule.entry",
    "schedule.modify",
    "schedule.delete",
    "schedule.sync",
    "schedule.getDatas",
    "todo.entry",
    "todo.modify",
    "todo.delete",
    "todo.setCategories",
    "todo.getCategories",
    "todo.sync",
    "todo.getDatas",
    "memo.entry",
    "memo.modify",
    "memo.delete",
    "memo.sync",
    "memo.getDatas",
    "memo.getFolders",
    "mail.sync",
    "mail.getDatas",
    "mail.getSignatures",
    "address.entry",
    "address.modify",
    "address.delete",
    "address.sync",
    "address.getAddressGroups",
    "address.getItems",
    "address.getDatas",
};

constexpr std::string_view kDeclaration = "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\r\n";

// A member line whose value goes in as it is.
std::string RawStringMember(std::string_view name, std::string_view value) {
  std::string line = "<member><name>";
  line.append(name).append("</name><value><string>");
  line.append(value).append("</string></value></member>\r\n");
  return line;
}

struct Placeholder {
  std::string_view text;
  std::string Authentication::*value;
  bool escape;
};

// In the order they are replaced, which is also their order in the document.
constexpr std::array<Placeholder, 5> kPlaceholders = {{
    {"$account$", &Authentication::member_name, false},
    {"$accountName$", &Authentication::account_value, true},
    {"$passwordDigest$", &Authentication::password_digest, false},
    {"$nonce$", &Authentication::nonce_base64, false},
    {"$created$", &Authentication::created, false},
}};

}  // namespace

std::string_view MethodName(int index) {
  if (index < 0 || index >= kMethodCount) return {};
  return kMethodNames[index];
}

constexpr std::string_view kYenSign = "\u00A5";

std::string EscapeXml(std::string_view text) {
  // One pass gives the same result as the five substitutions in their order, since only the
  // first introduces characters ("&") that a later one could take; in UTF-8 no byte of a
  // multi-byte character is an ASCII character, so every character stays whole.
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    // The yen sign becomes the byte 0x5C in CP932, which the server reads as a backslash.
    if (text.substr(i, kYenSign.size()) == kYenSign) {
      out += "&yen;";
      i += kYenSign.size() - 1;
      continue;
    }
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '\\':
        out += "&yen;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

std::string FormatStringMember(std::string_view name, std::optional<std::string_view> value,
                               bool write_empty) {
  if (value && !value->empty()) return RawStringMember(name, EscapeXml(*value));
  if (write_empty) return RawStringMember(name, "");
  return {};
}

std::string FormatStringValue(std::string_view text) {
  std::string line = "<value><string>";
  line.append(EscapeXml(text)).append("</string></value>\r\n");
  return line;
}

std::string FormatArrayMember(std::string_view name, std::string_view value_lines) {
  std::string member = "<member><name>";
  member.append(name).append("</name><value>\r\n<array><data>\r\n");
  member.append(value_lines).append("</data></array></value></member>\r\n");
  return member;
}

std::string FormatPairArrayMember(std::string_view name, std::string_view first,
                                  std::string_view second) {
  return FormatArrayMember(name, FormatStringValue(first) + FormatStringValue(second));
}

std::string BuildGenericRequest(int method_index, const Authentication& auth,
                                const std::optional<DateRange>& range) {
  std::string_view method_name = MethodName(method_index);
  if (method_name.empty()) return {};
  std::string doc(kDeclaration);
  doc += "<methodCall>\r\n<methodName>";
  doc.append(method_name).append("</methodName>\r\n");
  doc += "<params>\r\n<param>\r\n<value>\r\n<struct>\r\n";
  // A login name may hold "&" or "<"; escaped, it reaches the server as typed instead of
  // breaking the document. The other values hold no character that needs escaping.
  doc += RawStringMember(auth.member_name, EscapeXml(auth.account_value));
  doc += RawStringMember("passwordDigest", auth.password_digest);
  doc += RawStringMember("nonce", auth.nonce_base64);
  doc += RawStringMember("created", auth.created);
  doc += "<member><name>contents</name><value><boolean>1</boolean></value></member>\r\n";
  doc += "</struct>\r\n</value>\r\n</param>\r\n";
  if (range) {
    doc += "<param>\r\n<value>\r\n<struct>\r\n";
    doc += RawStringMember("setDate", range->start);
    doc += RawStringMember("endDate", range->end);
    doc += RawStringMember("item", "all");
    doc += "</struct>\r\n</value>\r\n</param>\r\n";
  }
  doc += "</params>\r\n</methodCall>\r\n";
  return platform::Utf8ToCp932(doc);
}

std::string_view SyncMethodName(SyncKind kind) {
  switch (kind) {
    case SyncKind::kSchedule:
      return MethodName(method::kScheduleSync);
    case SyncKind::kToDo:
      return MethodName(method::kTodoSync);
    case SyncKind::kAddress:
      return MethodName(method::kAddressSync);
  }
  return {};
}

std::string BuildSyncRequest(SyncKind kind, std::string_view items) {
  std::string doc(kDeclaration);
  doc += "<methodCall>\r\n<methodName>";
  doc.append(SyncMethodName(kind)).append("</methodName>\r\n");
  doc += "<params>\r\n<param>\r\n<value>\r\n<struct>\r\n";
  doc += RawStringMember("$account$", "$accountName$");
  doc += RawStringMember("passwordDigest", "$passwordDigest$");
  doc += RawStringMember("nonce", "$nonce$");
  doc += RawStringMember("created", "$created$");
  doc += "</struct>\r\n</value>\r\n</param>\r\n<param>\r\n<value>\r\n<array>\r\n<data>\r\n";
  doc += items;
  doc += "</data>\r\n</array>\r\n</value>\r\n</param>\r\n</params>\r\n</methodCall>\r\n";
  return platform::Utf8ToCp932(doc);
}

std::string FillAuthentication(std::string_view document, const Authentication& auth) {
  // Each placeholder is looked for after the previous one, so that a value just put in and
  // the items further on are never taken for a placeholder. In CP932 an ASCII "$" is never
  // the second byte of a character, so a match always starts on a character.
  std::string out;
  out.reserve(document.size() + 128);
  size_t from = 0;
  for (const Placeholder& p : kPlaceholders) {
    size_t at = document.find(p.text, from);
    if (at == std::string_view::npos) continue;
    const std::string& value = auth.*p.value;
    out.append(document.substr(from, at - from));
    out += platform::Utf8ToCp932(p.escape ? EscapeXml(value) : value);
    from = at + p.text.size();
  }
  out.append(document.substr(from));
  return out;
}

}  // namespace groupware
