/*
 * Checks the credentials dialog logic: ServerRealm pulls a Basic realm out of raw response
 * headers, DecodeCredentials accepts stored values only when they unscramble and carry their
 * markers, and CMeldoKeys uses both to fill the dialog and later writes back to the Authenticate
 * section. Each CMeldoKeys test calls Open with headers, server name and stored forms before it
 * reads the dialog fields or calls Run or Clear. ScriptedHost answers dialogs and message boxes in
 * the order they were queued, so answers are queued before the Run or Clear that uses them.
 */
#include "transport/meldo_keys.h"

#include <gtest/gtest.h>

#include "core/scramble.h"
#include "core/stored_credentials.h"
#include "mock/scripted_host.h"
#include "mock/temp_folder.h"

namespace transport {
namespace {

using testing_support::HostCall;
using testing_support::ScriptedHost;
using testing_support::TempFolder;

// Builds a value in the scrambled stored form that both the settings store and Open expect; plain
// text passed instead counts as not stored, as the sixth DecodeCredentials case shows.
std::string Stored(std::string_view plain) { return core::Scramble(plain).value(); }

// The realm comes back upper-cased, without its quotes or trailing spaces. The header name and
// scheme match in any case, and spaces may surround the equals sign. A second scheme offered
// before or after Basic empties the result. So do Digest alone, a response with no challenge, and
// a realm with no line end after it.
TEST(ServerRealmTest, FindsTheBasicRealmOnlyWhereNoOtherSchemeIsOffered) {
  struct Case {
    const char* headers;
    const char* realm;
  } cases[] = {
      {"HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"Office\"\r\n\r\n", "OFFICE"},
      {"HTTP/1.1 401 X\r\nwww-authenticate: basic REALM = \"My Site\"  \r\nServer: x\r\n\r\n",
       "MY SITE"},
      // A bare carriage return ends a line too.
      {"HTTP/1.1 401 X\rWWW-Authenticate: Basic realm=Intra\rX: y\r", "INTRA"},
      {"HTTP/1.1 401 X\r\nWWW-Authenticate: NTLM\r\n\r\n", ""},
      {"HTTP/1.1 401 X\r\nWWW-Authenticate: Negotiate\r\nWWW-Authenticate: Basic "
       "realm=\"a\"\r\n\r\n",
       ""},
      {"HTTP/1.1 401 X\r\nWWW-Authenticate: Basic realm=\"a\"\r\nWWW-Authenticate: NTLM\r\n\r\n",
       ""},
      {"HTTP/1.1 401 X\r\nWWW-Authenticate: Digest realm=\"a\"\r\n\r\n", ""},
      {"HTTP/1.1 500 Internal Server Error\r\nServer: x\r\n\r\n", ""},
      // No line end after the realm: nothing to cut it at.
      {"WWW-Authenticate: Basic realm=\"a\"", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(ServerRealm(c.headers), c.realm) << c.headers;
}

// The user needs the Rr1= marker and the password the Vs2= marker; what follows the marker is
// returned, so a bare marker gives a valid empty value. An invalid user makes the password invalid
// too, while a valid user survives a bad or empty password. Dropping the first character of a
// stored form makes it unreadable.
TEST(StoredCredentialsTest, MarkersDecideWhatCounts) {
  struct Case {
    std::string user, password;
    const char* want_user;
    const char* want_password;
    bool user_valid, password_valid;
  } cases[] = {
      {Stored("Rr1=taro"), Stored("Vs2=secret"), "taro", "secret", true, true},
      {Stored("Rr1="), Stored("Vs2="), "", "", true, true},
      {Stored("taro"), Stored("Vs2=secret"), "", "", false, false},
      {Stored("Rr1=taro"), Stored("secret"), "taro", "", true, false},
      {Stored("Rr1=taro"), "", "taro", "", true, false},
      {"Rr1=taro", Stored("Vs2=x"), "", "", false, false},  // not a stored form
      {Stored("Rr1=taro").substr(1), "", "", "", false, false},
  };
  for (const auto& c : cases) {
    core::Credentials got = core::DecodeCredentials(c.user, c.password);
    EXPECT_EQ(got.user, c.want_user);
    EXPECT_EQ(got.password, c.want_password);
    EXPECT_EQ(got.user_valid, c.user_valid);
    EXPECT_EQ(got.password_valid, c.password_valid);
  }
}

// Members are initialised in declaration order, so temp_ exists before settings_ takes its path,
// and host_ and settings_ exist before keys_ binds to them.
class MeldoKeysTest : public ::testing::Test {
 protected:
  TempFolder temp_;
  core::SettingsStore settings_{temp_.path()};
  ScriptedHost host_;
  CMeldoKeys keys_{host_, settings_};

  std::string Key(std::string_view key) const {
    return settings_.GetString(core::kAuthenticateSection, key, "<none>");
  }
};

// Stored password plus a Basic realm: the message names the upper-cased realm and the title names
// the server. Remember starts on because a password was stored, and focus goes to the password
// field.
TEST_F(MeldoKeysTest, RealmNamesTheServerAndForgetsTheRefusedPassword) {
  settings_.PutString("Authenticate", "2", Stored("Vs2=old"));
  keys_.Open("HTTP/1.1 401 X\r\nWWW-Authenticate: Basic realm=\"Office\"\r\n\r\n", "gw.example",
             Stored("Rr1=taro"), Stored("Vs2=old"));
  EXPECT_EQ(keys_.Message(), "OFFICE は、ユーザー名とパスワードが必要です。");
  EXPECT_EQ(keys_.Title(), "gw.example 接続");
  EXPECT_EQ(keys_.UserName(), "taro");
  EXPECT_EQ(keys_.Password(), "old");
  EXPECT_TRUE(keys_.Remember());
  EXPECT_TRUE(keys_.FocusOnPassword());
  // Opening forgets nothing: a 401 from a mistyped address that the user cancels keeps it.
  EXPECT_EQ(core::DecodeStoredText(Key("2")), "Vs2=old");
  // Cancel leaves the settings as they were, so dismissing the dialog costs no stored password.
  host_.AnswerNextCredentialsDialog([](core::CredentialsDialog&) { return core::id::kCancel; });
  EXPECT_EQ(keys_.Run(), core::id::kCancel);
  EXPECT_EQ(core::DecodeStoredText(Key("2")), "Vs2=old");
  // OK without remembering forgets the refused password.
  host_.AnswerNextCredentialsDialog([](core::CredentialsDialog& dialog) {
    dialog.SetRemember(false);
    return core::id::kOk;
  });
  ASSERT_EQ(keys_.Run(), core::id::kOk);
  EXPECT_EQ(Key("2"), "");
}

// NTLM gives no realm, so the message only reports that both values are set. The second object,
// given nothing stored, falls back to the asking message with Remember, Clear and password focus
// all off.
TEST_F(MeldoKeysTest, WithoutRealmTheMessageTellsWhetherCredentialsAreStored) {
  settings_.PutString("Authenticate", "2", Stored("Vs2=kept"));
  keys_.Open("HTTP/1.1 401 X\r\nWWW-Authenticate: NTLM\r\n\r\n", "", Stored("Rr1=taro"),
             Stored("Vs2=kept"));
  EXPECT_EQ(keys_.Message(), "ユーザー名とパスワードが設定されています。");
  EXPECT_EQ(keys_.Title(), "接続");
  EXPECT_NE(Key("2"), "");  // nothing was refused by name: the password stays

  CMeldoKeys fresh(host_, settings_);
  // Junk under the password key is neither read nor repaired by Open.
  settings_.PutString("Authenticate", "2", "junk");
  fresh.Open("HTTP/1.1 500 X\r\n\r\n", "", "", "");
  EXPECT_EQ(fresh.Message(), "ユーザー名とパスワードが必要です。");
  EXPECT_FALSE(fresh.Remember());
  EXPECT_FALSE(fresh.ClearEnabled());
  EXPECT_FALSE(fresh.FocusOnPassword());
  EXPECT_EQ(Key("2"), "junk");  // untouched until OK
}

// With nothing stored, Remember stays off, so OK writes the user but an empty password; the typed
// password still sits in the object's stored form for the retry. A second dialog opened from the
// stored user shows it decoded and, with Remember on, stores the new password.
TEST_F(MeldoKeysTest, OkStoresMarkedScrambledFormsAndPasswordOnlyWhenRemembered) {
  keys_.Open("", "", "", "");
  host_.AnswerNextCredentialsDialog([](core::CredentialsDialog& dialog) {
    dialog.SetUserName("花子");
    dialog.SetPassword("p&ss");
    // The test expects Clear to be enabled once the fields hold text.
    EXPECT_TRUE(dialog.ClearEnabled());
    return core::id::kOk;
  });
  ASSERT_EQ(keys_.Run(), core::id::kOk);
  EXPECT_EQ(core::DecodeStoredText(Key("1")), "Rr1=花子");
  EXPECT_EQ(Key("2"), "");
  // The retry still sends the typed password.
  EXPECT_EQ(core::DecodeStoredText(keys_.stored_password()), "Vs2=p&ss");
  EXPECT_EQ(keys_.stored_user(), Key("1"));

  CMeldoKeys again(host_, settings_);
  again.Open("", "", Key("1"), "");
  host_.AnswerNextCredentialsDialog([](core::CredentialsDialog& dialog) {
    EXPECT_EQ(dialog.UserName(), "花子");
    dialog.SetPassword("new");
    dialog.SetRemember(true);
    return core::id::kOk;
  });
  ASSERT_EQ(again.Run(), core::id::kOk);
  EXPECT_EQ(core::DecodeStoredText(Key("2")), "Vs2=new");
}

// Cancel discards the changed user name, and the stored user key keeps its earlier value.
TEST_F(MeldoKeysTest, CancelStoresNothing) {
  settings_.PutString("Authenticate", "1", Stored("Rr1=taro"));
  keys_.Open("", "", Stored("Rr1=taro"), "");
  host_.AnswerNextCredentialsDialog([](core::CredentialsDialog& dialog) {
    dialog.SetUserName("someone else");
    return core::id::kCancel;
  });
  EXPECT_EQ(keys_.Run(), core::id::kCancel);
  EXPECT_EQ(core::DecodeStoredText(Key("1")), "Rr1=taro");
}

// Clear asks first through a Yes/No message box. No leaves the fields; Yes empties both and turns
// Remember and Clear off. Both questions reach the host with the same caption and text.
TEST_F(MeldoKeysTest, ClearAsksAndEmptiesOnlyOnYes) {
  keys_.Open("", "", Stored("Rr1=taro"), Stored("Vs2=pw"));
  host_.AnswerNextMessageBox(core::id::kNo);
  keys_.Clear();
  EXPECT_EQ(keys_.UserName(), "taro");
  host_.AnswerNextMessageBox(core::id::kYes);
  keys_.Clear();
  EXPECT_EQ(keys_.UserName(), "");
  EXPECT_EQ(keys_.Password(), "");
  EXPECT_FALSE(keys_.Remember());
  EXPECT_FALSE(keys_.ClearEnabled());
  auto boxes = host_.CallsOf(HostCall::kMessageBox);
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].caption, "接続");
  EXPECT_EQ(boxes[0].text,
            "設定内容をクリアします。\n\nクリアした状態を保存するにはそのまま「OK」ボタンをクリック"
            "してください。\n\nクリアしますか？");
  EXPECT_EQ(boxes[0].style, core::mb::kYesNo | core::mb::kIconExclamation);
  // Nothing is stored until OK.
  EXPECT_EQ(Key("1"), "<none>");
}

// Rr1= adds four characters, so 47 letters make a 51-character marked value and 46 make 50. The
// longer one is refused with a message box, answered here with OK, after which the dialog opens
// again and only the accepted name is stored.
TEST_F(MeldoKeysTest, TooLongValueIsRefusedAndTheDialogOpensAgain) {
  keys_.Open("", "", "", "");
  host_.AnswerNextCredentialsDialog([](core::CredentialsDialog& dialog) {
    dialog.SetUserName(std::string(47, 'u'));  // with its marker beyond the stored form
    return core::id::kOk;
  });
  host_.AnswerNextMessageBox(core::id::kOk);
  host_.AnswerNextCredentialsDialog([](core::CredentialsDialog& dialog) {
    dialog.SetUserName(std::string(46, 'u'));
    return core::id::kOk;
  });
  ASSERT_EQ(keys_.Run(), core::id::kOk);
  EXPECT_EQ(core::DecodeStoredText(Key("1")), "Rr1=" + std::string(46, 'u'));
  EXPECT_EQ(host_.CallsOf(HostCall::kCredentialsDialog).size(), 2u);
}

}  // namespace
}  // namespace transport
