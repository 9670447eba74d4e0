#include "groupware/xml_document.h"

#include <cstring>

namespace groupware {
namespace {

constexpr std::string_view kXmlSpace = " \t\r\n";

std::string_view TrimXmlSpace(std::string_view s) {
  size_t first = s.find_first_not_of(kXmlSpace);
  if (first == std::string_view::npos) return {};
  size_t last = s.find_last_not_of(kXmlSpace);
  return s.substr(first, last - first + 1);
}

bool IsText(pugi::xml_node node) {
  return node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata;
}

// Copies `in` to `out` with "&yen;" turned into a backslash, skipping comments and CDATA
// sections whole. Fails on an entity XML does not predefine and on a document type
// declaration, which is where entities would be declared.
bool PrepareText(std::string_view in, std::string& out, std::string& error) {
  out.clear();
  out.reserve(in.size());
  size_t copied = 0;
  // Answers hold neither comments nor CDATA nor a DTD: then only the ampersands need a look.
  const bool plain = in.find("<!") == std::string_view::npos;
  auto skip_past = [&](size_t& i, std::string_view open, std::string_view close) {
    size_t end = in.find(close, i + open.size());
    i = end == std::string_view::npos ? in.size() : end + close.size();
  };
  for (size_t i = 0; i < in.size();) {
    if (plain) {
      const void* amp = std::memchr(in.data() + i, '&', in.size() - i);
      if (!amp) break;
      i = static_cast<const char*>(amp) - in.data();
    }
    char c = in[i];
    if (c == '<' && i + 1 < in.size() && in[i + 1] == '!') {
      std::string_view rest = in.substr(i);
      if (rest.starts_with("<!--")) {
        skip_past(i, "<!--", "-->");
        continue;
      }
      if (rest.starts_with("<![CDATA[")) {
        skip_past(i, "<![CDATA[", "]]>");
        continue;
      }
      if (rest.starts_with("<!DOCTYPE")) {
        error = "document type declaration at offset " + std::to_string(i);
        return false;
      }
    } else if (c == '&') {
      size_t semicolon = in.find(';', i + 1);
      std::string_view name;
      // The longest predefined name is a character reference of a few digits.
      if (semicolon != std::string_view::npos && semicolon - i <= 12) {
        name = in.substr(i + 1, semicolon - i - 1);
      }
      if (name == "yen") {
        out.append(in.substr(copied, i - copied));
        out.push_back('\\');
        i = semicolon + 1;
        copied = i;
        continue;
      }
      if (!IsPredefinedEntity(name)) {
        error = "undefined entity at offset " + std::to_string(i);
        return false;
      }
    }
    ++i;
  }
  out.append(in.substr(copied));
  return true;
}

}  // namespace

bool IsPredefinedEntity(std::string_view name) {
  if (name == "amp" || name == "lt" || name == "gt" || name == "quot" || name == "apos") {
    return true;
  }
  if (name.size() < 2 || name[0] != '#') return false;
  bool hex = name[1] == 'x';
  std::string_view digits = name.substr(hex ? 2 : 1);
  if (digits.empty()) return false;
  for (char c : digits) {
    bool ok = (c >= '0' && c <= '9') || (hex && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')));
    if (!ok) return false;
  }
  return true;
}

bool XmlNode::IsChildNode(pugi::xml_node node) {
  return node.type() == pugi::node_element || (IsText(node) && !TrimXmlSpace(node.value()).empty());
}

std::vector<XmlNode> XmlNode::ChildNodes() const {
  std::vector<XmlNode> children;
  ForEachChildNode([&children](XmlNode child) {
    children.push_back(child);
    return true;
  });
  return children;
}

std::string XmlNode::Text() const {
  std::string out;
  auto add = [&out](const char* value) {
    std::string_view text = TrimXmlSpace(value);
    if (text.empty()) return;
    if (!out.empty()) out.push_back(' ');
    out.append(text);
  };
  if (IsText(node_)) {
    add(node_.value());
    return out;
  }
  // Walked without recursion, so a deeply nested answer cannot exhaust the stack.
  pugi::xml_node cur = node_.first_child();
  while (cur) {
    if (IsText(cur)) add(cur.value());
    if (cur.first_child()) {
      cur = cur.first_child();
      continue;
    }
    while (cur != node_ && !cur.next_sibling()) cur = cur.parent();
    if (cur == node_) break;
    cur = cur.next_sibling();
  }
  return out;
}

bool XmlDocument::Load(std::string_view utf8) {
  doc_.reset();
  error_.clear();
  std::string& text = buffer_;
  if (!PrepareText(utf8, text, error_)) return false;
  // The parser drops text outside the root element; a document is only what it encloses.
  size_t first = text.find_first_not_of(kXmlSpace);
  size_t last = text.find_last_not_of(kXmlSpace);
  if (first == std::string::npos || text[first] != '<' || text[last] != '>') {
    error_ =
        first == std::string::npos ? "no document element" : "text outside the document element";
    return false;
  }
  // Parsed in place: the nodes point into the buffer, which lives as long as the document.
  unsigned int options = pugi::parse_default | pugi::parse_ws_pcdata_single;
  pugi::xml_parse_result result =
      doc_.load_buffer_inplace(text.data(), text.size(), options, pugi::encoding_utf8);
  if (!result) {
    error_ = std::string(result.description()) + " at offset " + std::to_string(result.offset);
    doc_.reset();
    return false;
  }
  int elements = 0;
  for (pugi::xml_node top : doc_.children()) {
    if (top.type() == pugi::node_element) ++elements;
  }
  if (elements != 1) {
    error_ = elements == 0 ? "no document element" : "a second document element";
    doc_.reset();
    return false;
  }
  return true;
}

std::vector<XmlNode> XmlDocument::SelectNodes(std::string_view path) const {
  std::vector<pugi::xml_node> level;
  if (!path.starts_with('/')) return {};
  level.push_back(doc_);
  path.remove_prefix(1);
  while (!level.empty()) {
    size_t slash = path.find('/');
    std::string_view step = path.substr(0, slash);
    std::vector<pugi::xml_node> next;
    for (pugi::xml_node node : level) {
      for (pugi::xml_node child : node.children()) {
        if (child.type() == pugi::node_element && step == child.name()) next.push_back(child);
      }
    }
    level.swap(next);
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return std::vector<XmlNode>(level.begin(), level.end());
}

}  // namespace groupware
