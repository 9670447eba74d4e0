/*
 * Checks the number and text helpers from platform/text.h against fixed cases.
 */
#include "platform/text.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

// Leading whitespace is skipped and one sign is allowed. Digits are read up to the first other
// character, and no digits give 0. Out-of-range values saturate: "99999999999" gives INT_MAX and
// its negative gives INT_MIN.
TEST(TextTest, LeadingIntFollowsAtoi) {
  struct Case {
    std::string_view text;
    int value;
  } cases[] = {{"15", 15},
               {"  7x", 7},
               {"-1", -1},
               {"+4", 4},
               {"", 0},
               {"x5", 0},
               {"- 5", 0},
               {"\t30", 30},
               {"0012", 12},
               {"99999999999", 2147483647},
               {"-99999999999", -2147483647 - 1}};
  for (const Case& c : cases) EXPECT_EQ(LeadingInt(c.text), c.value) << c.text;
}

TEST(TextTest, TrimAndCaselessCompare) {
  // Only the blanks and tabs at either end go; the inner space stays.
  EXPECT_EQ(TrimBlanks(" \t a b \t"), "a b");
  EXPECT_TRUE(EqualsIgnoreAsciiCase("ClientId", "clientid"));
  EXPECT_FALSE(EqualsIgnoreAsciiCase("id", "ids"));
  // Full-width letters are not ASCII, so they do not fold.
  EXPECT_FALSE(EqualsIgnoreAsciiCase("Ａ", "ａ"));
}

}  // namespace
}  // namespace platform
