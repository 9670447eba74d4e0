#include "schedule/answer_scan.h"

#include <array>
#include <bit>
#include <cstdint>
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
      : begin_(text.data()),
        end_(text.data() + text.size()),
        p_(begin_),
        path_(path),
        out_(out),
        name_stops_in_text_(!text.empty() && EndsName(text.back())) {
    stack_.reserve(32);
  }

  bool Run() {
    while (p_ < end_) {
      if (*p_ == '<') {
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
    out_.error = std::move(why) + " at offset " + std::to_string(p_ - begin_);
    return false;
  }

 private:
  std::string_view Rest() const { return std::string_view(p_, end_ - p_); }

  bool SkipPast(std::string_view close, const char* what) {
    size_t end = Rest().find(close);
    if (end == std::string_view::npos) return Fail(std::string("unterminated ") + what);
    p_ += end + close.size();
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
    if (stack_.empty()) {
      for (; p_ < end_ && *p_ != '<'; ++p_) {
        if (!IsXmlSpace(*p_)) return Fail("text outside the document element");
      }
      return true;
    }
    // The line break between two tags, a third of all texts, needs no walk.
    if (*p_ == '\r' && end_ - p_ > 2 && p_[1] == '\n' && p_[2] == '<') {
      p_ += 2;
      return true;
    }
    // One walk finds both the text's end and any reference, eight bytes at a time.
    bool reference = false;
    const char* stop = TextEnd<'&'>(p_, end_, reference);
    if (reference && !CheckReferences(std::string_view(p_, stop - p_))) return false;
    p_ = stop;
    return true;
  }

  bool Markup() {
    // Most markup is a start or an end tag: only "<?" and "<!" need the longer comparisons.
    char second = end_ - p_ > 1 ? p_[1] : '\0';
    if (second == '/') return EndTag();
    if (second != '?' && second != '!') return StartTag();
    std::string_view rest = Rest();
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
    const char* const start = p_;
    const char* p = start;
    if (name_stops_in_text_ && p < end_) {
      while (!EndsName(*p)) ++p;
    } else {
      while (p < end_ && !EndsName(*p)) ++p;
    }
    p_ = p;
    return std::string_view(start, p - start);
  }

  void SkipSpace() {
    while (p_ < end_ && IsXmlSpace(*p_)) ++p_;
  }

  bool StartTag() {
    const char* const tag_start = p_;
    ++p_;
    std::string_view name = Name();
    if (name.empty()) return Fail("element without name");
    if (root_closed_) return Fail("a second document element");
    bool empty = false;
    if (p_ < end_ && *p_ == '>') {
      // The usual tag: a name and nothing else.
      ++p_;
    } else {
      for (;;) {
        bool spaced = p_ < end_ && IsXmlSpace(*p_);
        SkipSpace();
        if (p_ >= end_) return Fail("unterminated tag");
        if (*p_ == '>') {
          ++p_;
          break;
        }
        if (Rest().starts_with("/>")) {
          p_ += 2;
          empty = true;
          break;
        }
        if (!spaced) return Fail("malformed tag");
        if (!Attribute()) return false;
      }
    }
    const size_t depth = stack_.size();
    if (depth == 0) out_.root = std::string(name);
    stack_.push_back(name);
    if (matched_ == depth && depth < path_.size() && SameName(path_[depth], name)) {
      matched_ = depth + 1;
    }
    if (matched_ == path_.size() && depth + 1 == path_.size()) {
      element_start_ = tag_start - begin_;
    }
    if (empty) return Close();
    return true;
  }

  bool Attribute() {
    std::string_view name = Name();
    if (name.empty()) return Fail("malformed attribute");
    SkipSpace();
    if (p_ >= end_ || *p_ != '=') return Fail("attribute without value");
    ++p_;
    SkipSpace();
    if (p_ >= end_ || (*p_ != '"' && *p_ != '\'')) return Fail("unquoted attribute value");
    char quote = *p_++;
    size_t end = Rest().find(quote);
    if (end == std::string_view::npos) return Fail("unterminated attribute value");
    std::string_view value(p_, end);
    if (value.find('<') != std::string_view::npos) return Fail("'<' in attribute value");
    if (!CheckReferences(value)) return false;
    p_ += end + 1;
    return true;
  }

  bool EndTag() {
    p_ += 2;
    // Most end tags close the open element by its name directly followed by ">": taken without
    // reading the name again.
    if (!stack_.empty() && SameAsOpen(stack_.back())) {
      p_ += stack_.back().size() + 1;
      return Close();
    }
    std::string_view name = Name();
    SkipSpace();
    if (p_ >= end_ || *p_ != '>') return Fail("malformed end tag");
    ++p_;
    if (stack_.empty() || !SameName(stack_.back(), name)) return Fail("mismatched end tag");
    return Close();
  }

  // Whether the text at p_ is `open` followed by ">".
  bool SameAsOpen(std::string_view open) const {
    const size_t size = open.size();
    if (static_cast<size_t>(end_ - p_) <= size || p_[size] != '>') return false;
    if constexpr (std::endian::native == std::endian::little) {
      // Names are short: up to eight bytes are compared as one word where both texts have
      // eight bytes left (the open name lies earlier in the same text).
      if (size <= 8 && end_ - p_ >= 8) {
        uint64_t here;
        uint64_t name;
        std::memcpy(&here, p_, 8);
        std::memcpy(&name, open.data(), 8);
        const uint64_t mask = size == 8 ? ~uint64_t{0} : (uint64_t{1} << (size * 8)) - 1;
        return ((here ^ name) & mask) == 0;
      }
    }
    return std::memcmp(p_, open.data(), size) == 0;
  }

  // The element on top of the stack has ended at p_.
  bool Close() {
    const size_t depth = stack_.size();
    if (depth == path_.size() && matched_ == depth) AddElement();
    stack_.pop_back();
    if (matched_ >= depth) matched_ = depth - 1;
    if (depth == 1) root_closed_ = true;
    return true;
  }

  // Kept out of Close, which runs for every element.
  [[gnu::noinline]] void AddElement() {
    out_.elements.push_back({element_start_, static_cast<size_t>(p_ - begin_) - element_start_});
  }

  const char* const begin_;
  const char* const end_;
  const char* p_;
  std::span<const std::string_view> path_;
  AnswerScan& out_;
  // Whether the text's last byte ends a name, so that a walk over a name needs no bounds
  // check (a well-formed text ends with ">").
  const bool name_stops_in_text_;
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
