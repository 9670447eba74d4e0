/*
 * Tests SettingsStore against a real settings file under a fresh temporary folder. The fixture
 * points the store at a roaming folder and lets tests either call the store or write raw CP932
 * bytes into the file. The tests cover several areas: defaults from the setting table, and the
 * parsing rules for text, numbers and yes/no values. They also check that secret keys are
 * scrambled on disk and that long values are cut. Damaged or unreachable files must fall back to
 * defaults, and a failed write must keep the old file. The store creates its folder when IniPath
 * is called, but only writing creates the file.
 */
#include "core/settings_store.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>

#include "core/scramble.h"
#include "mock/temp_folder.h"
#include "platform/cp932.h"

namespace core {
namespace {

using testing_support::ReadFile;
using testing_support::TempFolder;
using testing_support::WriteFile;

// Each test gets its own empty temporary folder, so no test sees another's settings file.
class SettingsStoreTest : public ::testing::Test {
 protected:
  // The roaming folder is one level below the temporary folder, so that creating the
  // settings folder also has to create a missing parent.
  TempFolder temp_;
  // store_ is declared after temp_ so that temp_ is constructed first and its path is ready when
  // store_ is built.
  SettingsStore store_{temp_.path() + "roaming"};

  // This is the expected location of the settings file, used to check IniPath and to read or write
  // the raw bytes.
  std::string Ini() const {
    return temp_.path() + "roaming/Orvane Sync for サイボウズ Office 7/meldo.cfg";
  }
  // WriteFile needs the folder to exist, and IniPath creates it. The text is converted to CP932
  // because that is the encoding the store reads from disk.
  void WriteIni(const std::string& utf8) {
    store_.IniPath();  // creates the folder
    WriteFile(Ini(), platform::Utf8ToCp932(utf8));
  }
};

TEST_F(SettingsStoreTest, FreshProfileGivesTableDefaultsAndCreatesTheSettingsFolder) {
  EXPECT_EQ(store_.IniPath(), Ini());
  struct stat st;
  EXPECT_EQ(stat((temp_.path() + "roaming/Orvane Sync for サイボウズ Office 7").c_str(), &st), 0);
  // The log folder only when something is written into it.
  EXPECT_EQ(store_.LogFolder(), temp_.path() + "roaming/Orvane Sync for サイボウズ Office 7/Log/");
  EXPECT_NE(stat(store_.LogFolder().c_str(), &st), 0);

  // With no file present, every table entry must read back as its own default text.
  for (const SettingDef& def : AllSettings()) {
    EXPECT_EQ(store_.GetString(def.section, def.key), def.default_value) << def.key;
  }
  struct Case {
    std::string_view key;
    int number;
    bool yes;
  };
  // GetInt of non-numeric text gives 0, so "Schedule", whose default is a yes word, reads as 0 and
  // true. "Alarm.Time" shows that a negative default survives.
  for (const Case& c :
       {Case{"Date.start", 3, false}, Case{"Date.stop", 3, false}, Case{"Alarm.Time", -1, false},
        Case{"Auto.sync.time", 15, false}, Case{"Schedule", 0, true}, Case{"Delete.sync", 0, false},
        Case{"Location.sync", 0, false}, Case{"List.Cache.Enable", 0, true}}) {
    EXPECT_EQ(store_.GetInt("Option", c.key), c.number) << c.key;
    EXPECT_EQ(store_.GetBool("Option", c.key), c.yes) << c.key;
  }
  EXPECT_EQ(store_.GetString("Option", "Location.sync.Txt"), "祝日");
  EXPECT_EQ(store_.GetString("Office7", "LoginMethod"), "****");
  EXPECT_EQ(DeleteMode(store_), 1);
  // Reading never creates the file.
  EXPECT_NE(stat(Ini().c_str(), &st), 0);
}

TEST_F(SettingsStoreTest, TableHoldsEveryKeyOnceWithSectionsOfTheFile) {
  // Inserting into a set returns false for a repeat, which catches a section and key pair listed
  // twice.
  std::set<std::string> seen;
  for (const SettingDef& def : AllSettings()) {
    EXPECT_TRUE(def.section == "Office7" || def.section == "Option" || def.section == "Window" ||
                def.section == "Authenticate")
        << def.section;
    std::string name = std::string(def.section) + "/" + std::string(def.key);
    EXPECT_TRUE(seen.insert(name).second) << name;
    // Bool defaults are limited to these spellings, including the upper-case "NO".
    if (def.type == SettingType::kBool) {
      EXPECT_TRUE(def.default_value == "Yes" || def.default_value == "No" ||
                  def.default_value == "NO")
          << name;
    }
  }
  // Lookup ignores letter case in both the section and the key.
  EXPECT_EQ(FindSetting("option", "DELETE.MODE"), FindSetting("Option", "Delete.Mode"));
  EXPECT_EQ(FindSetting("Option", "NoSuchKey"), nullptr);
}

TEST_F(SettingsStoreTest, ReadsStoredValuesByTheirRules) {
  // The lower-case section name and CRLF line ends test that reading tolerates both.
  WriteIni(
      "[option]\r\n"
      "Limit=no\r\n"
      "Memo=YES\r\n"
      "Factory=Yess\r\n"
      "OutlookConnection= Level2 \r\n"
      "Date.start=12 months\r\n"
      "Date.stop=abc\r\n"
      "Alarm.Time=-30\r\n"
      "AfterDelete=99999999999\r\n"
      "Delete.Mode=2\r\n"
      "[Window]\r\n"
      "X=120\r\n");
  // Only a case-insensitive "yes" counts as true: "YES" is true, while "no" and "Yess" are false.
  EXPECT_FALSE(store_.GetBool("Option", "Limit"));
  EXPECT_TRUE(store_.GetBool("Option", "Memo"));
  EXPECT_FALSE(store_.GetBool("Option", "Factory"));
  // The spaces around the value are trimmed.
  EXPECT_EQ(store_.GetString("Option", "OutlookConnection"), "Level2");
  // Leading digits are parsed, so "12 months" gives 12, and text with no digits gives 0.
  EXPECT_EQ(store_.GetInt("Option", "Date.start"), 12);
  EXPECT_EQ(store_.GetInt("Option", "Date.stop"), 0);
  EXPECT_EQ(store_.GetInt("Option", "Alarm.Time"), -30);
  // The 11-digit number overflows int and is clamped to 2147483647.
  EXPECT_EQ(store_.GetInt("Option", "AfterDelete"), 2147483647);
  EXPECT_EQ(DeleteMode(store_), 1);
  EXPECT_EQ(store_.GetInt("window", "x"), 120);
  EXPECT_EQ(store_.GetString("Window", "y", "fallback"), "fallback");
}

TEST_F(SettingsStoreTest, DeleteModeIsZeroOnlyForZero) {
  // Only the exact text "0" gives mode 0. "00" gives 1, so the check compares text rather than
  // number value.
  for (auto [text, mode] : {std::pair{"0", 0}, {"1", 1}, {"2", 1}, {"", 1}, {"00", 1}, {"x", 1}}) {
    ASSERT_TRUE(store_.PutString("Option", "Delete.Mode", text));
    EXPECT_EQ(DeleteMode(store_), mode) << text;
  }
}

TEST_F(SettingsStoreTest, WritesAndReadsBack) {
  // A leading space is trimmed on read as well as on write.
  EXPECT_TRUE(store_.PutString("Option", "OutlookConnection", " Level2"));
  EXPECT_EQ(store_.GetString("Option", "OutlookConnection"), "Level2");
  EXPECT_TRUE(store_.PutInt("Option", "Date.start", -5));
  EXPECT_EQ(store_.GetInt("Option", "Date.start"), -5);
  EXPECT_TRUE(store_.PutBool("Option", "Auto.sync", true));
  EXPECT_TRUE(store_.GetBool("Option", "Auto.sync"));
  EXPECT_TRUE(store_.PutBool("Option", "Auto.sync", false));
  // PutBool(false) stores the word "No".
  EXPECT_EQ(store_.GetString("Option", "Auto.sync"), "No");
  EXPECT_TRUE(store_.PutString("Option", "cat+sub.format", "【項目】件名"));
  EXPECT_EQ(store_.GetString("Option", "cat+sub.format"), "【項目】件名");
  // Stored as CP932 on disk.
  EXPECT_NE(ReadFile(Ini()).find(platform::Utf8ToCp932("cat+sub.format=【項目】件名")),
            std::string::npos);
}

TEST_F(SettingsStoreTest, LongValueIsCutAt4096Bytes) {
  std::string value(5000, 'a');
  // The last byte kept by the cut is at index 4095, so a 'b' at the end of the expected 4096-byte
  // prefix shows the cut falls exactly after it.
  value[4095] = 'b';
  ASSERT_TRUE(store_.PutString("Option", "Alarm.File", value));
  EXPECT_EQ(store_.GetString("Option", "Alarm.File"), value.substr(0, 4096));
}

TEST_F(SettingsStoreTest, SecretsAreStoredScrambledAndReadBack) {
  // The values cover empty text, INI syntax characters, a backslash after CP932 text, and 50
  // characters, which is the longest length accepted below.
  const std::string values[] = {"", "yamada", "パスワード!#表ソ\\", std::string(50, 'x'),
                                "p@ss word=;[x]"};
  for (const std::string& value : values) {
    ASSERT_TRUE(store_.PutString("Office7", "PassWord", value)) << value;
    ASSERT_TRUE(store_.PutString("Office7", "ID", value)) << value;
    EXPECT_EQ(store_.GetString("Office7", "PassWord"), value);
    EXPECT_EQ(store_.GetString("office7", "id"), value);
    std::string file = ReadFile(Ini());
    // Empty text is skipped because find("") always matches at position 0.
    if (!value.empty()) {
      EXPECT_EQ(file.find(platform::Utf8ToCp932(value)), std::string::npos);
    }
  }
  // Whatever the section; other keys stay plain.
  ASSERT_TRUE(store_.PutString("Other", "ID", "abc"));
  EXPECT_EQ(store_.GetString("Other", "ID"), "abc");
  EXPECT_EQ(store_.GetString("Other", "ID", ""), "abc");
  ASSERT_TRUE(store_.PutString("Office7", "User", "abc"));
  // A non-secret key in the same section is stored as plain text.
  EXPECT_NE(ReadFile(Ini()).find("User=abc\r\n"), std::string::npos);
}

TEST_F(SettingsStoreTest, ForeignTextUnderSecretKeysReadsAsEmpty) {
  std::string scrambled = *Scramble("secret", 7);
  std::string tampered = scrambled;
  // Switching between 'A' and 'B' always changes the last character, whatever it was, so the text
  // no longer unscrambles.
  tampered[kScrambledLength - 1] = tampered[kScrambledLength - 1] == 'A' ? 'B' : 'A';
  WriteIni("[Office7]\r\nPassWord=" + std::string(80, 'Q') +
           "\r\nID=plain-text-id\r\nURL=" + tampered + "\r\n");
  // Unscrambled text, plain text and tampered text all read as empty, not as the passed default.
  EXPECT_EQ(store_.GetString("Office7", "PassWord"), "");
  EXPECT_EQ(store_.GetString("Office7", "ID", "default"), "");
  // A missing secret gives the default.
  EXPECT_EQ(store_.GetString("Option", "PassWord", "default"), "default");
}

TEST_F(SettingsStoreTest, SecretTooLongForTheStoredFormIsNotWritten) {
  ASSERT_TRUE(store_.PutString("Office7", "PassWord", "old"));
  // The 26 kana take 52 bytes in CP932. Both rejected writes must leave "old" in place.
  EXPECT_FALSE(store_.PutString("Office7", "PassWord", std::string(51, 'x')));
  EXPECT_FALSE(store_.PutString("Office7", "PassWord",
                                "あいうえおかきくけこさしすせそたちつてとなにぬねのは"));
  EXPECT_EQ(store_.GetString("Office7", "PassWord"), "old");
}

TEST_F(SettingsStoreTest, BadFilesReadAsDefaults) {
  std::string binary;
  // Because 131 is odd, this sequence runs through all 256 byte values in every block of 256.
  for (int i = 0; i < 4096; ++i) binary += static_cast<char>((i * 131 + 7) % 256);
  // An empty file, binary noise, and an unclosed header after invalid bytes must all give the
  // table defaults.
  for (const std::string& content :
       {std::string(), binary, std::string("\x81\x81\xff[Option\r\n")}) {
    store_.IniPath();
    WriteFile(Ini(), content);
    EXPECT_EQ(store_.GetString("Option", "Browser"), "IE");
    EXPECT_EQ(store_.GetInt("Option", "Date.stop"), 3);
  }
  // A value with bytes that are not CP932 reads without harm.
  WriteFile(Ini(),
            "[Option]\r\nAlarm.File=a\x80\xff"
            "b\r\n");
  // Each byte that cannot be decoded becomes one '?'.
  EXPECT_EQ(store_.GetString("Option", "Alarm.File"), "a??b");
}

TEST_F(SettingsStoreTest, WriteThatCannotReachTheFolderFailsQuietly) {
  // The roaming folder is a file: no settings folder can be made below it.
  WriteFile(temp_.path() + "file", "x");
  // The roaming path is a regular file here, so the settings folder can never be created.
  SettingsStore blocked(temp_.path() + "file");
  EXPECT_FALSE(blocked.PutString("Option", "Browser", "Default"));
  // After the failed put, the default is still returned.
  EXPECT_EQ(blocked.GetString("Option", "Browser"), "IE");
}

TEST_F(SettingsStoreTest, FailedWriteLeavesTheOldFile) {
  ASSERT_TRUE(store_.PutString("Option", "Browser", "Default"));
  const std::string before = ReadFile(Ini());
  // A file-size limit makes the write fail half-way, for root as well.
  struct rlimit old_limit;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  struct rlimit small = old_limit;
  // A 1024-byte soft limit makes the 3000-byte value overflow the file. SIGXFSZ is ignored so the
  // write returns an error instead of killing the test process.
  small.rlim_cur = 1024;
  void (*old_handler)(int) = signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const bool written = store_.PutString("Option", "Alarm.File", std::string(3000, 'w'));
  // Both the limit and the handler are restored straight away, so that later file output by the
  // test is not limited.
  setrlimit(RLIMIT_FSIZE, &old_limit);
  signal(SIGXFSZ, old_handler);

  EXPECT_FALSE(written);
  // The old bytes are unchanged, and the folder listing shows no leftover file beside meldo.cfg.
  EXPECT_EQ(ReadFile(Ini()), before);
  EXPECT_EQ(
      testing_support::ListFolder(temp_.path() + "roaming/Orvane Sync for サイボウズ Office 7"),
      std::vector<std::string>{"meldo.cfg"});
}

TEST_F(SettingsStoreTest, SupportDumpHasTheExactLayout) {
  // Date.start 2 appears as "-2" next to the default Date.stop of 3. "Memo" is shown as the stored
  // "no", not normalised. Every other line comes from a table default, so changing a default
  // changes this expected text.
  ASSERT_TRUE(store_.PutInt("Option", "Date.start", 2));
  ASSERT_TRUE(store_.PutString("Option", "Alarm.File", "/home/u/ring.wav"));
  ASSERT_TRUE(store_.PutInt("Option", "Alarm.Time", 15));
  ASSERT_TRUE(store_.PutString("Option", "Memo", "no"));
  EXPECT_EQ(SupportDump(store_),
            "-------------------\n"
            "Sync.Date：-2 ～ 3\n"
            "Yearly.Sync：Yes\n"
            "List.Cache：0\n"
            "Delete.sync：NO\n"
            "Auto.sync：NO\n"
            "Auto.sync.time：15\n"
            "Auto.sync.exit：NO\n"
            "Location.sync：NO\n"
            "Error.overlook：NO\n"
            "-------------------\n"
            "Schedule：Yes\n"
            "Schedule.out：No\n"
            "ToDO：Yes\n"
            "ToDO.out：No\n"
            "Address：Yes\n"
            "Address.out：No\n"
            "-------------------\n"
            "Browser：IE\n"
            "Browser.get：NO\n"
            "-------------------\n"
            "Http.Connect：Preconfig\n"
            "Exceptions：Yes\n"
            "-------------------\n"
            "Alarm.Enable：NO\n"
            "Alarm.File：/home/u/ring.wav\n"
            "Alarm.Time：15\n"
            "-------------------\n"
            "cat+sub.Enable：NO\n"
            "cat+sub.format：項目:件名\n"
            "cat+sub.allevent：NO\n"
            "-------------------\n"
            "Factory：Yes\n"
            "Memo：no\n"
            "-------------------\n");
}

}  // namespace
}  // namespace core
