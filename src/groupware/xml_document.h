// The document object the answer reader works with: an XML answer loaded from its decoded
// text, nodes selected by absolute path, child nodes and node texts.
#pragma once

#include <pugixml.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace groupware {

// True for the name of a reference XML predefines: "amp", "lt", "gt", "quot", "apos", or a
// character reference ("#38", "#x26").
bool IsPredefinedEntity(std::string_view name);

// A node of a loaded document; valid while its document lives.
class XmlNode {
 public:
  explicit XmlNode(pugi::xml_node node) : node_(node) {}

  std::string_view Name() const { return node_.name(); }
  bool IsElement() const { return node_.type() == pugi::node_element; }

  // The element children and the texts that are not blank only, in document order.
  std::vector<XmlNode> ChildNodes() const;

  // Calls `visit(XmlNode)` for each of ChildNodes() without collecting them; stops early when
  // `visit` returns false.
  template <typename Visit>
  void ForEachChildNode(Visit&& visit) const {
    for (pugi::xml_node child = node_.first_child(); child; child = child.next_sibling()) {
      if (IsChildNode(child) && !visit(XmlNode(child))) return;
    }
  }

  // The texts under the node in document order, each without blanks and line breaks at its
  // ends, the empty ones left out, joined by single blanks. An array value thus reads as
  // "name 山田 uid 12 name 鈴木 uid 15".
  std::string Text() const;

 private:
  static bool IsChildNode(pugi::xml_node node);

  pugi::xml_node node_;
};

class XmlDocument {
 public:
  // Loads an answer from its UTF-8 text (the body after CP932 decoding; the encoding its
  // declaration names is not consulted). Returns false, with ParseError() telling why, when
  // the text is not one well-formed element. "&yen;", which the server uses for a backslash,
  // reads as a backslash; any other entity that XML does not predefine is an error, and a
  // document type declaration is refused, so nothing is ever expanded or fetched.
  bool Load(std::string_view utf8);

  const std::string& ParseError() const { return error_; }

  // The root element; empty before a successful load.
  XmlNode Root() const { return XmlNode(doc_.document_element()); }

  // The elements reached by an absolute path of element names ("/a/b/c"), in document order.
  std::vector<XmlNode> SelectNodes(std::string_view path) const;

 private:
  std::string buffer_;  // the text the document is parsed in, which its nodes point into
  pugi::xml_document doc_;
  std::string error_;
};

}  // namespace groupware
