#include "schedule/answer_scan.h"

#include <array>
#include <cstring>

#include "groupware/xml_document.h"

namespace schedule {
namespace {

bool IsXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Characters that end a tag or attribute name.
constexpr std::array<bool, 256> kEndsName = [] {
  std::array<bool, 256> table{};
  for (char c : {' ', '\t', '\r', '\n', '>', '/', '=', '<'})
    table[static_cast<unsigned char>(c)] = true;
  return table;
}();
bool EndsName(char c) { return kEndsName[static_cast<unsigned char>(c)]; }

// Names are short: compared here rather than by a library call.
bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

bool IsPredefinedReference(std::string_view name) {
  return name == "yen" || groupware::IsPredefinedEntity(name);
}

class Scanner {
 public:
  Scanner(std::string_view text, std::span<const std::string_view> path, AnswerScan& out)
      : text_(text), path_(path), out_(out) {}

  bool Run() {
    while (at_ < text_.size()) {
      if (text_[at_] == '<') {
        if (!Markup()) return false;
      } else if (!Text()) {
        return false;
      }
    }
    if (!root_closed_) {
      return Fail(stack_.empty() ? "no document element" : "the document ends inside an element");
    }
    return true;
  }

  bool Fail(std::string why) {
    out_.error = std::move(why) + " at offset " + std::to_string(at_);
    return false;
  }

 private:
  bool SkipPast(std::string_view close, const char* what) {
    size_t end = text_.find(close, at_);
    if (end == std::string_view::npos) return Fail(std::string("unterminated ") + what);
    at_ = end + close.size();
    return true;
  }

  // References in text and attribute values.
  bool CheckReferences(std::string_view part) {
    for (size_t amp = part.find('&'); amp != std::string_view::npos;
         amp = part.find('&', amp + 1)) {
      size_t semicolon = part.find(';', amp + 1);
      if (semicolon == std::string_view::npos || semicolon - amp > 12 ||
          !IsPredefinedReference(part.substr(amp + 1, semicolon - amp - 1))) {
        return Fail("undefined entity");
      }
    }
    return true;
  }

  bool Text() {
    const char* const begin = text_.data();
    const char* const end = begin + text_.size();
    const char* p = begin + at_;
    if (stack_.empty()) {
      for (; p < end && *p != '<'; ++p) {
        if (!IsXmlSpace(*p)) return Fail("text outside the document element");
      }
      at_ = p - begin;
      return true;
    }
    // One walk finds both the text's end and any reference, eight bytes at a time.
    bool reference = false;
    p = TextEnd<'&'>(p, end, reference);
    size_t stop = p - begin;
    if (reference && !CheckReferences(text_.substr(at_, stop - at_))) return false;
    at_ = stop;
    return true;
  }

  bool Markup() {
    // Most markup is a start or an end tag: only "<?" and "<!" need the longer comparisons.
    char second = at_ + 1 < text_.size() ? text_[at_ + 1] : '\0';
    if (second == '/') return EndTag();
    if (second != '?' && second != '!') return StartTag();
    std::string_view rest = text_.substr(at_);
    if (rest.starts_with("<?")) return SkipPast("?>", "processing instruction");
    if (rest.starts_with("<!--")) return SkipPast("-->", "comment");
    if (rest.starts_with("<![CDATA[")) {
      if (stack_.empty()) return Fail("text outside the document element");
      out_.cdata = true;
      return SkipPast("]]>", "CDATA section");
    }
    return Fail("declaration");
  }

  std::string_view Name() {
    size_t start = at_;
    while (at_ < text_.size() && !EndsName(text_[at_])) ++at_;
    return text_.substr(start, at_ - start);
  }

  void SkipSpace() {
    while (at_ < text_.size() && IsXmlSpace(text_[at_])) ++at_;
  }

  bool StartTag() {
    const size_t tag_start = at_;
    ++at_;
    std::string_view name = Name();
    if (name.empty()) return Fail("element without name");
    if (root_closed_) return Fail("a second document element");
    bool empty = false;
    for (;;) {
      bool spaced = at_ < text_.size() && IsXmlSpace(text_[at_]);
      SkipSpace();
      if (at_ >= text_.size()) return Fail("unterminated tag");
      if (text_[at_] == '>') {
        ++at_;
        break;
      }
      if (text_.substr(at_).starts_with("/>")) {
        at_ += 2;
        empty = true;
        break;
      }
      if (!spaced) return Fail("malformed tag");
      if (!Attribute()) return false;
    }
    if (stack_.empty()) out_.root = std::string(name);
    size_t depth = stack_.size();
    stack_.push_back(name);
    if (matched_ == depth && depth < path_.size() && SameName(path_[depth], name))
      matched_ = depth + 1;
    if (matched_ == path_.size() && stack_.size() == path_.size()) element_start_ = tag_start;
    if (empty) return Close();
    return true;
  }

  bool Attribute() {
    std::string_view name = Name();
    if (name.empty()) return Fail("malformed attribute");
    SkipSpace();
    if (at_ >= text_.size() || text_[at_] != '=') return Fail("attribute without value");
    ++at_;
    SkipSpace();
    if (at_ >= text_.size() || (text_[at_] != '"' && text_[at_] != '\'')) {
      return Fail("unquoted attribute value");
    }
    char quote = text_[at_++];
    size_t end = text_.find(quote, at_);
    if (end == std::string_view::npos) return Fail("unterminated attribute value");
    std::string_view value = text_.substr(at_, end - at_);
    if (value.find('<') != std::string_view::npos) return Fail("'<' in attribute value");
    if (!CheckReferences(value)) return false;
    at_ = end + 1;
    return true;
  }

  bool EndTag() {
    at_ += 2;
    // Most end tags close the open element by its name directly followed by ">": taken without
    // reading the name again.
    if (!stack_.empty() && SameAsOpen(stack_.back())) {
      at_ += stack_.back().size() + 1;
      return Close();
    }
    std::string_view name = Name();
    SkipSpace();
    if (at_ >= text_.size() || text_[at_] != '>') return Fail("malformed end tag");
    ++at_;
    if (stack_.empty() || !SameName(stack_.back(), name)) return Fail("mismatched end tag");
    return Close();
  }

  // Whether the text at at_ is `open` followed by ">".
  bool SameAsOpen(std::string_view open) const {
    return text_.size() - at_ > open.size() && text_[at_ + open.size()] == '>' &&
           std::memcmp(text_.data() + at_, open.data(), open.size()) == 0;
  }

  // The element on top of the stack has ended at `at_`.
  bool Close() {
    if (matched_ == path_.size() && stack_.size() == path_.size()) {
      out_.elements.push_back({element_start_, at_ - element_start_});
    }
    stack_.pop_back();
    if (matched_ > stack_.size()) matched_ = stack_.size();
    if (stack_.empty()) root_closed_ = true;
    return true;
  }

  std::string_view text_;
  std::span<const std::string_view> path_;
  AnswerScan& out_;
  size_t at_ = 0;
  std::vector<std::string_view> stack_;
  size_t matched_ = 0;  // how many of the open elements, from the root, follow the path
  size_t element_start_ = 0;
  bool root_closed_ = false;
};

}  // namespace

AnswerScan ScanAnswer(std::string_view text, std::span<const std::string_view> path) {
  AnswerScan scan;
  Scanner scanner(text, path, scan);
  scan.ok = !path.empty() && scanner.Run();
  if (!scan.ok) {
    if (scan.error.empty()) scan.error = "no path";
    scan.elements.clear();
    scan.elements.shrink_to_fit();
  }
  return scan;
}

}  // namespace schedule
