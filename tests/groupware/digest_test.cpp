/*
 * Checks the digest helpers one at a time, then together. It covers MD5 hex and Base64 of raw
 * bytes, padding for unpadded Base64, the nonce text built from seconds and a tick, and the digest
 * input of nonce, created time and password MD5. Last, MakeAuthentication reads a fixed clock.
 * Expected values chain, so the nonce and digest checked here reappear unchanged in the
 * Authentication checks.
 */
#include "groupware/digest.h"

#include <gtest/gtest.h>

#include "platform/clock.h"

namespace groupware {
namespace {

// 2010-08-20T03:04:05Z, which is 12:04:05 in Tokyo.
constexpr std::int64_t kEpoch = 1282273445;
// The nonce of kEpoch with tick 12345: the seconds right-aligned in 10 columns, then the tick
// right-aligned in 16, 26 characters in all.
constexpr char kNonce[] = "1282273445           12345";
constexpr char kCreated[] = "2010-08-20T03:04:05Z";

TEST(DigestTest, KnownDigestsAndBase64) {
  EXPECT_EQ(Md5Hex(""), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(Md5Hex("abc"), "900150983cd24fb0d6963f7d28e17f72");
  // Quotes and backslashes are digested as they are.
  EXPECT_EQ(Md5Hex("a\"b\\c"), "65677c9f14768bc878baf26a31662269");
  EXPECT_EQ(Base64Text(""), "");
  EXPECT_EQ(Base64Text("f"), "Zg==");
  EXPECT_EQ(Base64Text("fo"), "Zm8=");
  EXPECT_EQ(Base64Text("foo"), "Zm9v");
  EXPECT_EQ(Base64Text(kNonce), "MTI4MjI3MzQ0NSAgICAgICAgICAgMTIzNDU=");
}

// The length of the unpadded text modulo 4 decides the padding: remainder 2 takes "==", 3 takes
// "=", 0 takes none, so the 27-character digest gains one "=".
TEST(DigestTest, PaddingRuleCompletesUnpaddedText) {
  struct Case {
    const char* unpadded;
    const char* padded;
  } cases[] = {{"", ""},
               {"Zg", "Zg=="},
               {"Zm8", "Zm8="},
               {"Zm9v", "Zm9v"},
               {"mmF5a5S45TsRat0Y3vKpzKgV+Xn", "mmT3r0D37VxDkp9H8jLleCcI+Uc="}};
  for (const Case& c : cases) EXPECT_EQ(PadBase64(c.unpadded), c.padded) << c.unpadded;
}

TEST(DigestTest, CharactersContributeTheirLowEightBits) {
  EXPECT_EQ(EightBitText("plain ASCII"), "plain ASCII");
  // U+8868 and U+03B1 give 0x68 and 0xB1; characters CP932 cannot hold (ä, 😀) became "?"
  // when they entered the program.
  EXPECT_EQ(EightBitText("表αä😀"), std::string("\x68\xB1??"));
  EXPECT_EQ(Md5Hex("表α"), "5e897be6821b8b7bbaf01d5b3990cb90");
}

TEST(DigestTest, PasswordDigestCoversNonceCreatedAndPasswordMd5) {
  std::string input = DigestInput(kNonce, kCreated, "secret");
  // 26 nonce characters, 20 of the created time and the 32 hex digits of the password MD5 make 78.
  ASSERT_EQ(input.size(), 78u);
  EXPECT_EQ(input, std::string(kNonce) + kCreated + Md5Hex("secret"));
  EXPECT_EQ(PasswordDigest(kNonce, kCreated, "secret", true), "mmT3r0D37VxDkp9H8jLleCcI+Uc=");
  // The last argument only decides whether the Base64 digest keeps its "=" padding.
  EXPECT_EQ(PasswordDigest(kNonce, kCreated, "secret", false), "mmF5a5S45TsRat0Y3vKpzKgV+Xn");
  // An empty password: nonce and created alone.
  EXPECT_EQ(DigestInput(kNonce, kCreated, ""), std::string(kNonce) + kCreated);
  EXPECT_EQ(PasswordDigest(kNonce, kCreated, "", true), "LcZa5nh2n4gI2jTu5+kkQNs7z2Z=");
}

// Both numbers are read as signed 32-bit values: 4000000000 - 2^32 gives -294967296, and
// 2147483648 gives -2147483648, whose 11 characters overflow the 10 columns rather than being cut.
TEST(DigestTest, NonceIsTwoRightAlignedSignedNumbers) {
  struct Case {
    std::int64_t seconds;
    std::uint32_t tick;
    const char* nonce;
  } cases[] = {
      {kEpoch, 12345, kNonce},
      {kEpoch, 4000000000u, "1282273445      -294967296"},  // ticks past 2^31 read negative
      {0, 0, "         0               0"},
      {2147483648LL, 7, "-2147483648               7"},  // seconds past 2038 as well
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MakeNonce(c.seconds, c.tick), c.nonce) << c.seconds << " " << c.tick;
  }
}

TEST(DigestTest, AuthenticationFromTheClock) {
  platform::FixedClock clock(platform::FromEpochSeconds(kEpoch), 12345);
  // A user id selects the "uid" member; "****" or an empty id, tried below, selects "account" with
  // the login name instead.
  Authentication auth = MakeAuthentication(clock, "yamada", "12", "secret");
  EXPECT_EQ(auth.member_name, "uid");
  EXPECT_EQ(auth.account_value, "12");
  EXPECT_EQ(auth.created, kCreated);
  EXPECT_EQ(auth.nonce, kNonce);
  EXPECT_EQ(auth.nonce_base64, "MTI4MjI3MzQ0NSAgICAgICAgICAgMTIzNDU=");
  EXPECT_EQ(auth.password_digest, "mmT3r0D37VxDkp9H8jLleCcI+Uc=");

  for (const char* no_user : {"****", ""}) {
    Authentication by_name = MakeAuthentication(clock, "yamada", no_user, "");
    EXPECT_EQ(by_name.member_name, "account") << no_user;
    EXPECT_EQ(by_name.account_value, "yamada") << no_user;
    EXPECT_EQ(by_name.password_digest, "LcZa5nh2n4gI2jTu5+kkQNs7z2Z=") << no_user;
  }

  // A later call computes everything afresh.
  clock.Advance(std::chrono::milliseconds(1500));
  // After 1500 ms the created time moves one second, the half second dropped, and the tick grows
  // by 1500 to 13845, so the tick counts milliseconds.
  Authentication later = MakeAuthentication(clock, "yamada", "12", "secret");
  EXPECT_EQ(later.created, "2010-08-20T03:04:06Z");
  EXPECT_EQ(later.nonce, "1282273446           13845");
  EXPECT_NE(later.password_digest, auth.password_digest);
}

}  // namespace
}  // namespace groupware
