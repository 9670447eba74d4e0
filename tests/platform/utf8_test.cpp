#include "platform/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A byte of 0x80 or above anywhere, including in the tail after the last whole eight bytes
// and at the edges of each eight-byte step, makes a text non-ASCII.
TEST(Utf8Test, IsAsciiFindsAHighByteAnywhere) {
  EXPECT_TRUE(platform::IsAscii(""));
  for (size_t length : {1u, 7u, 8u, 9u, 16u, 23u}) {
    const std::string plain(length, '~');
    EXPECT_TRUE(platform::IsAscii(plain)) << length;
    for (size_t at = 0; at < length; ++at) {
      for (char high : {'\x80', '\xFF'}) {
        std::string text = plain;
        text[at] = high;
        EXPECT_FALSE(platform::IsAscii(text)) << length << " " << at;
      }
    }
  }
  // Only the view's own bytes count, not those behind it.
  const std::string text = "abcdefgh\x82\xA0";
  EXPECT_TRUE(platform::IsAscii(std::string_view(text).substr(0, 8)));
  EXPECT_TRUE(platform::IsAscii(std::string_view(text).substr(1, 7)));
}

}  // namespace
