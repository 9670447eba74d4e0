#include "core/scramble.h"

#include <gtest/gtest.h>

#include <set>

namespace core {
namespace {

constexpr std::string_view kAlphabet =
    "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz!#$%&()*+-";

TEST(ScrambleTest, RoundTripsAsciiAndJapaneseUpToTheLimit) {
  const std::string values[] = {"",
                                "a",
                                "admin",
                                "Pass w0rd !\"#$%&'()=~|\\",
                                "山田太郎",
                                "ｱｲｳｴｵ表ソ能",
                                std::string(50, 'Z'),
                                std::string(49, 'z') + "\x7f",
                                "①②ⅰ～"};
  for (const std::string& value : values) {
    for (std::uint32_t seed : {0u, 1u, 4242u}) {
      std::optional<std::string> stored = Scramble(value, seed);
      ASSERT_TRUE(stored) << value;
      ASSERT_EQ(stored->size(), kScrambledLength);
      for (char c : *stored) EXPECT_NE(kAlphabet.find(c), std::string_view::npos) << *stored;
      EXPECT_EQ(Unscramble(*stored), value) << *stored;
    }
  }
}

TEST(ScrambleTest, SameValueGivesDifferentTexts) {
  std::set<std::string> texts;
  for (std::uint32_t seed = 0; seed < 20; ++seed) texts.insert(*Scramble("password", seed));
  EXPECT_EQ(texts.size(), 20u);
  EXPECT_EQ(Scramble("password", 9), Scramble("password", 9));
}

TEST(ScrambleTest, TooLongValuesAreRefused) {
  EXPECT_FALSE(Scramble(std::string(51, 'a'), 1));
  // Japanese characters take two CP932 bytes each: 26 are 52 bytes, 25 are 50.
  EXPECT_FALSE(Scramble("あいうえおかきくけこさしすせそたちつてとなにぬねのは", 1));
  EXPECT_TRUE(Scramble("あいうえおかきくけこさしすせそたちつてとなにぬねの", 1));
}

TEST(ScrambleTest, ForeignTextsAreRejected) {
  const std::string good = *Scramble("secret", 3);
  std::vector<std::string> bad = {
      "", "secret", std::string(80, 'A'), std::string(80, '0'), good.substr(1), good + "A"};
  // Any single changed character of the meaningful part is caught by the checksum or the
  // length check; filler positions may change freely, so try them all and count.
  int rejected = 0;
  for (size_t i = 0; i < good.size(); ++i) {
    std::string changed = good;
    changed[i] = changed[i] == 'q' ? 'r' : 'q';
    std::optional<std::string> value = Unscramble(changed);
    if (!value) {
      ++rejected;
    } else {
      EXPECT_EQ(*value, "secret") << "position " << i;
    }
  }
  EXPECT_GE(rejected, 2 + 4 + 14);  // length, checksum, and the value's two groups
  std::string blank = good;
  blank[10] = ' ';
  bad.push_back(blank);
  for (const std::string& text : bad) EXPECT_FALSE(Unscramble(text)) << text;
}

}  // namespace
}  // namespace core
