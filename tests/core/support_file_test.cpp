/*
 * Checks that EncipherSupportFile and DecipherSupportFile invert each other for empty, short, text
 * and large binary input. It also checks that the nonce changes the output and hides repeated
 * text, and that truncated, extended, retagged or bit-flipped files decipher to a value that tests
 * false.
 */
#include "core/support_file.h"

#include <gtest/gtest.h>

namespace core {
namespace {

TEST(SupportFileTest, RoundTripsAnyBytes) {
  std::string binary;
  // Builds 300000 bytes from the loop index, so the round trip also covers non-text bytes and a
  // large size.
  for (unsigned i = 0; i < 300000; ++i) binary += static_cast<char>(i * 7919u % 256);
  for (const std::string& plain :
       {std::string(), std::string("x"), std::string("trace\n"), binary}) {
    std::string file = EncipherSupportFile(plain, 17);
    // Compared as a whole: a failure must not print 300 kB.
    EXPECT_TRUE(DecipherSupportFile(file) == plain) << plain.size();
  }
}

TEST(SupportFileTest, HidesTheTextAndVariesWithTheNonce) {
  const std::string plain(2000, 'A');
  std::string a = EncipherSupportFile(plain, 1);
  std::string b = EncipherSupportFile(plain, 2);
  EXPECT_NE(a, b);
  EXPECT_EQ(a.find("AAAA"), std::string::npos);
  EXPECT_EQ(DecipherSupportFile(b), plain);
}

TEST(SupportFileTest, DamagedFilesAreRejected) {
  const std::string good = EncipherSupportFile("some trace text\n", 5);
  // The last entry keeps the enciphered body but replaces its first eight bytes.
  std::vector<std::string> bad = {"", "MELDOLOG", good.substr(0, good.size() - 1), good + "x",
                                  "meldolog" + good.substr(8)};
  // One bit is flipped at each of four positions, the last byte included, and each of these copies
  // must be rejected.
  for (size_t i : {size_t{8}, size_t{20}, size_t{40}, good.size() - 1}) {
    std::string flipped = good;
    flipped[i] = static_cast<char>(flipped[i] ^ 0x01);
    bad.push_back(flipped);
  }
  for (const std::string& file : bad) EXPECT_FALSE(DecipherSupportFile(file));
}

}  // namespace
}  // namespace core
