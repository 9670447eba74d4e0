// Small text helpers shared by the settings, the INI files and the logs.
#pragma once

#include <climits>
#include <string>
#include <string_view>
#include <utility>

namespace platform {

// `text` with every `what` replaced by `with`, left to right.
inline std::string ReplaceAll(std::string text, std::string_view what, std::string_view with) {
  if (what.empty()) return text;
  for (size_t at = text.find(what); at != std::string::npos;
       at = text.find(what, at + with.size())) {
    text.replace(at, what.size(), with);
  }
  return text;
}

// Without spaces and tabs at either end.
constexpr std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Equal but for the case of ASCII letters. On UTF-8 text no byte of a non-ASCII character
// falls into the ASCII letters, so such characters compare exactly.
constexpr bool EqualsIgnoreAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] + 32) : a[i];
    char y = b[i] >= 'A' && b[i] <= 'Z' ? static_cast<char>(b[i] + 32) : b[i];
    if (x != y) return false;
  }
  return true;
}

// The leading decimal number of `text` after optional blanks and sign, as the C library's
// atoi reads it, held to the int range; 0 when there is none.
constexpr int LeadingInt(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' ||
                             text[i] == '\r' || text[i] == '\v' || text[i] == '\f')) {
    ++i;
  }
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  long long value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    if (value > static_cast<long long>(INT_MAX) + 1) value = static_cast<long long>(INT_MAX) + 1;
  }
  if (negative) value = -value;
  if (value > INT_MAX) value = INT_MAX;
  return static_cast<int>(value);
}

// Line breaks made uniform as CR LF: CR LF, then LF CR, then a lone CR become LF, and every LF
// becomes CR LF; so a memo compares alike whichever side wrote it.
inline void NormaliseLineBreaks(std::string& text) {
  if (text.find_first_of("\r\n") == std::string::npos) return;
  text = ReplaceAll(std::move(text), "\r\n", "\n");
  text = ReplaceAll(std::move(text), "\n\r", "\n");
  for (char& c : text) {
    if (c == '\r') c = '\n';
  }
  text = ReplaceAll(std::move(text), "\n", "\r\n");
}

// `text` with every byte except the unreserved ASCII characters (letters, digits, "-", ".",
// "_", "~") and those of `also_plain` written as "%XX" (upper-case hex): "&", "=", "%", "+",
// blanks and non-ASCII characters survive a form body or an address. UTF-8 in, ASCII out.
inline std::string PercentEncode(std::string_view text, std::string_view also_plain = {}) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string encoded;
  encoded.reserve(text.size() * 3);
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '.' || c == '_' || c == '~' ||
                       also_plain.find(ch) != std::string_view::npos;
    if (plain) {
      encoded += ch;
    } else {
      encoded += '%';
      encoded += kHex[c >> 4];
      encoded += kHex[c & 0xF];
    }
  }
  return encoded;
}

}  // namespace platform
