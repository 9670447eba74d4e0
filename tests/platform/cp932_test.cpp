#include "platform/cp932.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <iconv.h>

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {
namespace {

// glibc's CP932 table used strictly: the whole input converts, or there is no answer. It knows
// nothing of our replacement rules, so it serves as the independent expectation.
class StrictIconv {
 public:
  StrictIconv(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~StrictIconv() {
    if (ok()) iconv_close(cd_);
  }
  StrictIconv(const StrictIconv&) = delete;
  StrictIconv& operator=(const StrictIconv&) = delete;

  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

  std::optional<std::string> operator()(std::string_view in) {
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    std::string out(in.size() * 4 + 16, '\0');
    char* src = const_cast<char*>(in.data());
    size_t src_left = in.size();
    char* dst = out.data();
    size_t dst_left = out.size();
    if (iconv(cd_, &src, &src_left, &dst, &dst_left) == static_cast<size_t>(-1)) {
      return std::nullopt;
    }
    out.resize(out.size() - dst_left);
    return out;
  }

 private:
  iconv_t cd_;
};

std::string Hex(std::string_view bytes) {
  std::string out;
  char buf[4];
  for (unsigned char c : bytes) {
    std::snprintf(buf, sizeof buf, "%02X", c);
    if (!out.empty()) out += ' ';
    out += buf;
  }
  return out;
}

bool IsTrailByte(unsigned char b) { return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC); }

// Number of code points in well-formed UTF-8.
size_t CodePoints(std::string_view utf8) {
  size_t n = 0;
  for (unsigned char c : utf8) n += (c & 0xC0) != 0x80;
  return n;
}

std::string Bytes(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s += static_cast<char>(b);
  return s;
}

class Cp932Sweep : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(decode_.ok() && encode_.ok()) << "glibc lacks CP932"; }

  StrictIconv decode_{"UTF-8", "CP932"};
  StrictIconv encode_{"CP932", "UTF-8"};
};

TEST_F(Cp932Sweep, EverySingleByteDecodesAsTheTableSaysOrBecomesOneQuestionMark) {
  std::vector<std::string> wrong;
  for (int b = 0; b < 256; ++b) {
    const std::string byte(1, static_cast<char>(b));
    std::string expected;
    if (IsCp932LeadByte(static_cast<unsigned char>(b))) {
      expected = "?";  // cut off at the end of the input
    } else {
      expected = decode_(byte).value_or("?");
    }
    // A newline after the byte is never a trail byte, so it must survive in every case.
    if (Cp932ToUtf8(byte + "\n") != expected + "\n" || Cp932ToUtf8(byte) != expected) {
      wrong.push_back(Hex(byte) + " -> " + Hex(Cp932ToUtf8(byte + "\n")));
    }
  }
  EXPECT_TRUE(wrong.empty()) << testing::PrintToString(wrong);
}

// Every lead byte followed by every possible second byte: the pairs the table defines decode as
// glibc decodes them and encode back to a pair with the same text; the others become "?" and
// lose at most the second byte, and only when that byte could be a trail byte.
TEST_F(Cp932Sweep, EveryPairDecodesAndReEncodesLikeTheTable) {
  std::string all_input, all_expected;
  std::vector<std::string> wrong;
  int defined = 0;
  for (int lead = 0x80; lead < 0x100; ++lead) {
    for (int trail = 0; trail < 0x100; ++trail) {
      const std::string pair = Bytes({lead, trail});
      std::optional<std::string> reference = decode_(pair);
      // Only whole pairs count here; single-byte pairs like 0x41 0x42 are not of interest.
      if (reference && CodePoints(*reference) != 1) reference.reset();
      if (reference) {
        ++defined;
        if (!IsCp932LeadByte(static_cast<unsigned char>(lead))) {
          wrong.push_back(Hex(pair) + " defined but its lead byte is not a lead byte");
        }
        std::string text = Cp932ToUtf8(pair);
        if (text != *reference) {
          wrong.push_back(Hex(pair) + " decodes to " + Hex(text) + ", table " + Hex(*reference));
        }
        std::string back = Utf8ToCp932(text);
        std::optional<std::string> again = decode_(back);
        if (back.size() != 2 || again != *reference) {
          wrong.push_back(Hex(pair) + " re-encodes to " + Hex(back));
        }
        // The NEC-selected IBM extension rows only ever come back in the IBM form.
        unsigned char back_lead = back.empty() ? 0 : static_cast<unsigned char>(back[0]);
        if (back_lead == 0xED || back_lead == 0xEE) {
          wrong.push_back(Hex(pair) + " re-encodes into the NEC-selected rows: " + Hex(back));
        }
        all_input += pair + "\n";
        all_expected += *reference + "\n";
        continue;
      }
      if (!IsCp932LeadByte(static_cast<unsigned char>(lead))) continue;
      std::string expected = "?";
      if (!IsTrailByte(static_cast<unsigned char>(trail))) {
        // The second byte stands on its own again (a lead byte then meets the newline).
        expected += IsCp932LeadByte(static_cast<unsigned char>(trail))
                        ? "?"
                        : decode_(std::string(1, static_cast<char>(trail))).value_or("?");
      }
      std::string text = Cp932ToUtf8(pair + "\n");
      if (text != expected + "\n") {
        wrong.push_back(Hex(pair) + " undefined, decodes to " + Hex(text));
      }
      all_input += pair + "\n";
      all_expected += expected + "\n";
    }
  }
  EXPECT_GT(defined, 0);
  EXPECT_TRUE(wrong.empty()) << wrong.size() << " wrong, first: "
                             << testing::PrintToString(std::vector<std::string>(
                                    wrong.begin(),
                                    wrong.begin() + std::min<size_t>(20, wrong.size())));
  // All of it at once: a bad pair never disturbs its neighbours.
  EXPECT_EQ(Cp932ToUtf8(all_input), all_expected);
}

struct KnownCharacter {
  std::string cp932;
  std::string utf8;
  std::string encoded;  // what the text encodes back to
};

TEST(Cp932, AsciiIsTheSameInBothAloneAndBesideOtherCharacters) {
  // Alone a text of ASCII is passed through; beside a double-byte character it goes through
  // the converter: both must give the same bytes.
  for (int b = 0; b < 0x80; ++b) {
    const std::string ascii(1, static_cast<char>(b));
    EXPECT_EQ(Utf8ToCp932(ascii), ascii) << b;
    EXPECT_EQ(Utf8ToCp932(ascii + "あ"), ascii + "\x82\xa0") << b;
    EXPECT_EQ(Cp932ToUtf8(ascii + "\x82\xa0"), ascii + "あ") << b;
  }
}

TEST(Cp932, KnownCharactersFollowMicrosoftsTable) {
  const KnownCharacter cases[] = {
      {"\x5C", "\\", "\x5C"},              // backslash, not yen
      {"\x7E", "~", "\x7E"},               // tilde, not overline
      {"\x81\x60", "\uFF5E", "\x81\x60"},  // full-width tilde, not wave dash
      {"\x81\x7C", "\uFF0D", "\x81\x7C"},  // full-width hyphen-minus
      {"\x81\x61", "\u2225", "\x81\x61"},  // parallel to
      {"\x87\x40", "\u2460", "\x87\x40"},  // NEC row 13: circled one
      {"\x87\x90", "\u2252", "\x81\xE0"},  // NEC row 13 duplicate of a JIS symbol
      {"\xFA\x40", "\u2170", "\xFA\x40"},  // IBM extension: small roman one
      {"\xFA\x4A", "\u2160", "\x87\x54"},  // IBM roman one comes back as NEC row 13
      {"\xED\x40", "\u7E8A", "\xFA\x5C"},  // NEC-selected IBM extension
      {"\xEE\xEF", "\u2170", "\xFA\x40"},  //
      {"\xB1", "\uFF71", "\xB1"},          // half-width katakana a
      {"\xDF", "\uFF9F", "\xDF"},          // half-width semi-voiced mark
      {"\x83\x5C", "\u30BD", "\x83\x5C"},  // ソ: second byte is a backslash
      {"\x95\x5C", "\u8868", "\x95\x5C"},  // 表
      {"\x83\x5D", "\u30BE", "\x83\x5D"},  // ゾ: second byte is "]"
      {"\x93\xFA\x96\x7B\x8C\xEA", "日本語", "\x93\xFA\x96\x7B\x8C\xEA"},  //
      {std::string("a\0b", 3), std::string("a\0b", 3), std::string("a\0b", 3)},
  };
  for (const KnownCharacter& c : cases) {
    SCOPED_TRACE(Hex(c.cp932));
    EXPECT_EQ(Cp932ToUtf8(c.cp932), c.utf8);
    EXPECT_EQ(Hex(Utf8ToCp932(c.utf8)), Hex(c.encoded));
  }
}

TEST(Cp932, EncodingTakesUnicodeFormsOfTheSameCharacter) {
  const std::pair<std::string, std::string> cases[] = {
      {"\u301C", "\x81\x60"},  // wave dash
      {"\u2212", "\x81\x7C"},  // minus sign
      {"\u2016", "\x81\x61"},  // double vertical line
      {"\u2014", "\x81\x5C"},  // em dash
  };
  for (const auto& [utf8, cp932] : cases) {
    EXPECT_EQ(Hex(Utf8ToCp932(utf8)), Hex(cp932)) << Hex(utf8);
  }
}

TEST(Cp932, EncodingReplacesWhatCp932CannotHoldAndKeepsTheRest) {
  const std::pair<std::string, std::string> cases[] = {
      {"a\U0001F600b", "a?b"},                                     // emoji
      {"\u00E9t\u00E9", "?t?"},                                    // accented Latin
      {"\u6F22\U0001F600\U0001F600\u5B57", "\x8A\xBF??\x8E\x9A"},  // 漢..字
      {"x\xFFy", "x?y"},                                           // never a UTF-8 byte
      {"x\x80y", "x?y"},                                           // stray continuation byte
      {"x\xE6\xBCy", "x??y"},                                      // character cut short
      {"x\xE6\xBC", "x??"},                                        // cut short at the end
      {"x\xC0\x80y", "x??y"},                                      // overlong NUL
      {"x\xE0\x80\xAFy", "x???y"},                                 // overlong "/"
      {"x\xED\xA0\x80y", "x???y"},                                 // surrogate
      {"x\xF4\x90\x80\x80y", "x????y"},                            // beyond U+10FFFF
      {"x\xF8\x88\x80\x80\x80y", "x?????y"},                       // five-byte form
      {"\xE6\xBC\xA2\xFF\xE5\xAD\x97", "\x8A\xBF?\x8E\x9A"},       // 漢 ? 字
  };
  StrictIconv decode("UTF-8", "CP932");
  ASSERT_TRUE(decode.ok());
  for (const auto& [utf8, cp932] : cases) {
    SCOPED_TRACE(Hex(utf8));
    std::string out = Utf8ToCp932(utf8);
    EXPECT_EQ(Hex(out), Hex(cp932));
    EXPECT_TRUE(decode(out).has_value()) << "result does not decode cleanly";
  }
}

TEST(Cp932, DecodingReplacesBadBytesAndKeepsTheRest) {
  const std::pair<std::string, std::string> cases[] = {
      {"\x80"
       "abc",
       "?abc"},
      {"\xA0"
       "abc",
       "?abc"},
      {"a\xFD\xFE\xFFz", "a???z"},
      {"\x85\x40"
       "abc",
       "?abc"},  // undefined row
      {"\x81\x7F"
       "abc",
       "?\x7F"
       "abc"},  // 0x7F is not a trail byte
      {"\x81\x0A"
       "next",
       "?\nnext"},  // lead byte, then a line break
      {"\x81\x20"
       "x",
       "? x"},  //
      {"\x81\xFD"
       "x",
       "??x"},                            // undefined byte as second byte
      {"\x88\x9F\x80\x88\x9F", "亜?亜"},  //
      {"abc\x81", "abc?"},                // lead byte cut off at the end
      {"\x8A\xBF\xE0", "漢?"},            //
      {"\x81", "?"},
  };
  for (const auto& [cp932, utf8] : cases) {
    EXPECT_EQ(Cp932ToUtf8(cp932), utf8) << Hex(cp932);
  }
}

TEST(Cp932, PrefixLengthNeverHalvesADoubleByteCharacter) {
  struct Case {
    std::string bytes;
    size_t max;
    size_t expected;
  };
  const std::string kanji2 = "\x8A\xBF\x8E\x9A";  // 漢字
  const Case cases[] = {
      {"abc", 5, 3},
      {"abc", 2, 2},
      {"abc", 0, 0},
      {kanji2, 4, 4},
      {kanji2, 3, 2},
      {kanji2, 1, 0},
      {"a" + kanji2, 2, 1},
      {"a" + kanji2, 3, 3},
      {"\xB1\xB2\xB3", 2, 2},              // half-width katakana are single bytes
      {"\x81\x81\x81\x81\x81\x81", 5, 4},  // ＝＝＝: second bytes look like lead bytes
      {"\x83\x5C\x83\x5C", 3, 2},          // ソソ: second bytes are backslashes
      {"\x81\x81\x81", 2, 2},              // ends in a cut-off lead byte
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Cp932PrefixLength(c.bytes, c.max), c.expected) << Hex(c.bytes) << " max " << c.max;
  }

  // Every cut of a mixed text: as long as possible, and it decodes without a replacement into
  // the start of the whole text.
  const std::string mixed =
      "a\x8A\xBF\xB1\x81\x81\x83\x5C"
      "b\x81\x40\xFA\x40\xDF\x95\x5C";
  const std::string whole = Cp932ToUtf8(mixed);
  ASSERT_EQ(whole.find('?'), std::string::npos);
  for (size_t max = 0; max <= mixed.size() + 1; ++max) {
    size_t n = Cp932PrefixLength(mixed, max);
    SCOPED_TRACE(max);
    EXPECT_LE(n, max);
    EXPECT_GE(n + 1, std::min(max, mixed.size()));
    std::string part = Cp932ToUtf8(std::string_view(mixed).substr(0, n));
    EXPECT_EQ(part.find('?'), std::string::npos);
    EXPECT_EQ(whole.compare(0, part.size(), part), 0);
  }
}

TEST_F(Cp932Sweep, LargeInputRoundTrips) {
  // Every defined character in the form it encodes to, plus ASCII, repeated to a few MB.
  std::string unit;
  for (int c = 0x20; c < 0x7F; ++c) unit += static_cast<char>(c);
  unit += "\r\n";
  for (int lead = 0x81; lead <= 0xFC; ++lead) {
    for (int trail = 0x40; trail <= 0xFC; ++trail) {
      std::optional<std::string> text = decode_(Bytes({lead, trail}));
      if (!text) continue;
      std::optional<std::string> canonical = encode_(*text);
      ASSERT_TRUE(canonical.has_value());
      if (*canonical == Bytes({lead, trail})) unit += *canonical;
    }
  }
  std::string input;
  while (input.size() < 4 * 1024 * 1024) input += unit;
  const std::string text = Cp932ToUtf8(input);
  std::optional<std::string> reference = decode_(input);
  ASSERT_TRUE(reference.has_value());
  EXPECT_TRUE(text == *reference) << "decoded text differs";
  EXPECT_TRUE(Utf8ToCp932(text) == input) << "re-encoded bytes differ";
}

}  // namespace
}  // namespace platform
