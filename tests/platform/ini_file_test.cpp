/*
 * Exercises ReadProfileString and WriteProfileString on a settings.ini in a fresh temporary folder
 * for each test. Files are set up as raw CP932 bytes with WriteFile and checked through Read and
 * ReadFile. The read tests show that section and key names match without regard to ASCII case or
 * surrounding blanks, that lines which are neither headers nor keys are passed over, that invalid
 * bytes read as question marks, and that long values are cut on a character boundary. The write
 * tests show that only the key's own line changes, that new keys and sections are appended, that
 * text which would break the line structure is refused, and that the file is replaced whole, so a
 * failed write leaves the old bytes, the permissions and no temporary file.
 */
#include "platform/ini_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

#include "mock/temp_folder.h"

namespace platform {
namespace {

using testing_support::ListFolder;
using testing_support::ReadFile;
using testing_support::TempFolder;
using testing_support::WriteFile;

// A marker that no value in these files equals, so a lookup that fell back to the default can be
// told apart from a key whose value is empty.
constexpr char kDefault[] = "(default)";

// CP932 bytes of the Japanese names used below, written out by hand.
constexpr char kZoneCp932[] = "\x83\x5D\x81\x5B\x83\x93";  // ゾーン: 0x5D ("]") as second byte
constexpr char kDisplayCp932[] = "\x95\x5C\x8E\xA6";       // 表示: 0x5C ("\") as second byte
constexpr char kSoftCp932[] = "\x83\x5C\x83\x74\x83\x67";  // ソフト

class IniFileTest : public testing::Test {
 protected:
  // Every read passes kDefault, so a test sees that marker whenever the section, the key or the
  // file itself is not found.
  std::string Read(std::string_view section, std::string_view key) {
    return ReadProfileString(path_, section, key, kDefault);
  }
  bool Write(std::string_view section, std::string_view key, std::string_view value) {
    return WriteProfileString(path_, section, key, value);
  }
  // Only the settings file itself: no temporary file stays behind.
  void ExpectOnlyTheFile() {
    EXPECT_EQ(ListFolder(folder_.path()), std::vector<std::string>{"settings.ini"});
  }
  // The permission cases skip when this is true, because the effective user id 0 is not stopped by
  // mode bits.
  static bool IsRoot() { return geteuid() == 0; }

  TempFolder folder_;
  // This must stay declared after folder_: members are initialised in declaration order, so moving
  // it up would call path() on a TempFolder that does not exist yet.
  const std::string path_ = folder_.path() + "settings.ini";
};

struct ReadCase {
  const char* section;
  const char* key;
  // A std::string and not a pointer, so EXPECT_EQ compares the text and not the addresses when an
  // expectation is kDefault.
  std::string expected;
};

// A leading "; settings" line and lines in other forms sit beside the keys without disturbing
// them. The blanks inside a value stay, so " \t two  words \t " reads as "two  words", and "[
// Spaced  ]" is found as "Spaced".
TEST_F(IniFileTest, NamesIgnoreAsciiCaseAndValuesLoseSurroundingBlanks) {
  WriteFile(path_,
            "; settings\r\n"
            "[General]\r\n"
            "Name=plain\r\n"
            " \tPadded\t = \t two  words \t \r\n"
            "Empty=\r\n"
            "Blank= \t \r\n"
            "\x82\x65\x82\x95=full-width\r\n"  // Ｆｕ
            "\x83\x41=a\r\n"                   // ア
            "[  Spaced  ]\r\n"
            "key=spaced\r\n");
  const ReadCase cases[] = {
      {"General", "Name", "plain"},
      {"GENERAL", "name", "plain"},
      {"general", "PADDED", "two  words"},
      {"General", "Empty", ""},
      {"General", "Blank", ""},
      {"General", "Ｆｕ", "full-width"},
      {"General", "ｆｕ", kDefault},  // full-width letters are not ASCII: no case folding
      {"General", "ア", "a"},
      {"General", "ヂ", kDefault},  // 0x8361: differs from ア (0x8341) only in the ASCII case bit
      {"General", "Nam", kDefault},
      {"Genera", "Name", kDefault},
      {"Spaced", "key", "spaced"},
  };
  // The streamed section/key names the failing case, because one loop runs every expectation.
  for (const ReadCase& c : cases) {
    EXPECT_EQ(Read(c.section, c.key), c.expected) << c.section << "/" << c.key;
  }
}

TEST_F(IniFileTest, ReadsFilesWithAnyLineEnding) {
  // The same content is written once with CR LF and once with bare LF line endings. It includes an
  // empty line between the sections, and a last line with no break after it.
  for (const char* eol : {"\r\n", "\n"}) {
    SCOPED_TRACE(eol[0] == '\r' ? "CRLF" : "LF");
    std::string eol_s = eol;
    WriteFile(path_, "[A]" + eol_s + "x=1" + eol_s + "y=2" + eol_s + eol_s + "[B]" + eol_s + "z=3");
    EXPECT_EQ(Read("A", "x"), "1");
    EXPECT_EQ(Read("A", "y"), "2");
    EXPECT_EQ(Read("B", "z"), "3");  // the last line has no line break
    // "z" belongs only to [B], so a key is looked up only under its own header and never in a
    // later section.
    EXPECT_EQ(Read("A", "z"), kDefault);
  }
}

TEST_F(IniFileTest, MissingOrUnusableFilesGiveTheDefault) {
  struct Case {
    const char* name;
    std::optional<std::string> content;  // nothing: no file
    const char* section;
    const char* key;
  };
  const Case cases[] = {
      {"missing file", std::nullopt, "S", "k"},
      {"empty file", "", "S", "k"},
      {"missing section", "[T]\nk=1\n", "S", "k"},
      {"missing key", "[S]\nj=1\n", "S", "k"},
      {"key only in a later section", "[S]\nj=1\n[T]\nk=1\n", "S", "k"},
      {"key before any section", "k=1\n[S]\nj=1\n", "S", "k"},
      {"header without closing bracket", "[S\nk=1\n", "S", "k"},
      {"line without equals sign", "[S]\nk\n", "S", "k"},
      {"only line breaks", "\r\n\n\r\n", "S", "k"},
  };
  // Every case yields kDefault. Beyond a missing section or key, this covers a key that sits
  // before any header, a header without "]" and a line without "=", none of which count as
  // entries.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The file is removed before each case, so the "missing file" case does not see what an
    // earlier case wrote.
    unlink(path_.c_str());
    if (c.content) WriteFile(path_, *c.content);
    EXPECT_EQ(Read(c.section, c.key), kDefault);
  }
}

TEST_F(IniFileTest, BinaryFileGivesDefaultsAndSurvivesAWrite) {
  // A fixed seed makes the junk bytes the same on every run, so a failure can be reproduced.
  std::mt19937 random(20240229);
  std::string junk(64 * 1024, '\0');
  for (char& c : junk) c = static_cast<char>(random() % 256);
  junk[100] = '\0';  // at least one NUL, however the bytes fall
  WriteFile(path_, junk);
  EXPECT_EQ(Read("General", "Name"), kDefault);

  ASSERT_TRUE(Write("General", "Name", "value"));
  EXPECT_EQ(Read("General", "Name"), "value");
  const std::string after = ReadFile(path_);
  // Only the first junk.size() bytes are compared: the write may add its section after the junk,
  // but it must keep the junk itself byte for byte.
  EXPECT_TRUE(after.compare(0, junk.size(), junk) == 0) << "the original bytes changed";
  ExpectOnlyTheFile();
}

TEST_F(IniFileTest, InvalidBytesInAValueReadAsQuestionMarks) {
  WriteFile(path_,
            "[S]\n"
            "bad=a\x80"
            "b\xFF\x85\x40"
            "c\x81\n"
            "cut=x\x81\n"
            "next=ok\n");
  EXPECT_EQ(Read("S", "bad"), "a?b??c?");
  EXPECT_EQ(Read("S", "cut"), "x?");
  // The lone lead byte at the end of "cut" does not swallow the LF after it, so the following line
  // is still its own key.
  EXPECT_EQ(Read("S", "next"), "ok");
}

// "[s]" equals "[S]" without regard to case, yet its "j" is not found, and "K=2" never shadows
// "k=1": the first matching section and the first matching key win.
TEST_F(IniFileTest, FirstOfDuplicateSectionsAndKeysCounts) {
  WriteFile(path_, "[S]\nk=1\nK=2\n[s]\nk=3\nj=4\n");
  EXPECT_EQ(Read("S", "k"), "1");
  EXPECT_EQ(Read("S", "j"), kDefault);
}

// The second bytes 0x5D and 0x5C of these names must be read as part of a double-byte character.
// They must not close a header or be treated as anything special. The one-character section name
// reaches only its own "x", and "表示" is not found there because key names are compared whole.
TEST_F(IniFileTest, JapaneseNamesWhoseSecondByteIsABracketOrBackslash) {
  WriteFile(path_, std::string("[") + kZoneCp932 + "]\r\n" + kDisplayCp932 + "=" + kSoftCp932 +
                       "\r\n[\x83\x5C]\r\n\x95\x5C=x\r\n");
  EXPECT_EQ(Read("ゾーン", "表示"), "ソフト");
  EXPECT_EQ(Read("ソ", "表"), "x");
  EXPECT_EQ(Read("ソ", "表示"), kDefault);

  // The writes go through the same double-byte headers: a new key lands in the right one, and
  // rewriting a key in one section leaves the key of the other section as it was.
  ASSERT_TRUE(Write("ゾーン", "新", "値"));
  EXPECT_EQ(Read("ゾーン", "新"), "値");
  EXPECT_EQ(Read("ソ", "新"), kDefault);
  ASSERT_TRUE(Write("ソ", "表", "y"));
  EXPECT_EQ(Read("ソ", "表"), "y");
  EXPECT_EQ(Read("ゾーン", "表示"), "ソフト");
}

// The value is cut to at most 4096 CP932 bytes and then converted, so the UTF-8 result is longer
// than the cut. For "odd start", 1 + 2048×2 = 4097 bytes, so the last kanji does not fit and 2047
// remain. For the half-width kana, 4095 + 1 = 4096, so "ｱ" stays and the next one is dropped.
TEST_F(IniFileTest, LongValuesAreCutAt4096Cp932BytesOnACharacterBoundary) {
  const std::string kanji = "\x8A\xBF";  // 漢: 2 bytes in CP932, 3 in UTF-8
  auto repeat = [](const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
  };
  struct Case {
    const char* name;
    std::string cp932;
    std::string expected;
  };
  const Case cases[] = {
      {"exactly 4096", std::string(4096, 'a'), std::string(4096, 'a')},
      {"4097", std::string(4097, 'a'), std::string(4096, 'a')},
      {"far longer", std::string(20000, 'a'), std::string(4096, 'a')},
      {"kanji ends at 4096", std::string(4094, 'a') + kanji, std::string(4094, 'a') + "漢"},
      {"kanji across the cut", std::string(4095, 'a') + kanji, std::string(4095, 'a')},
      {"2048 kanji", repeat(kanji, 2048), repeat("漢", 2048)},
      {"2049 kanji", repeat(kanji, 2049), repeat("漢", 2048)},
      {"odd start", "a" + repeat(kanji, 2048), "a" + repeat("漢", 2047)},
      {"half-width kana are one byte", std::string(4095, 'a') + "\xB1\xB2",
       std::string(4095, 'a') + "ｱ"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A "next" key follows each long line, so the test shows that cutting the value does not end
    // the line early.
    WriteFile(path_, "[S]\r\nk=" + c.cp932 + "\r\nnext=1\r\n");
    std::string value = Read("S", "k");
    EXPECT_EQ(value.size(), c.expected.size());
    // EXPECT_TRUE avoids printing two strings of several thousand bytes on a failure; the size
    // check above says how they differ.
    EXPECT_TRUE(value == c.expected);
    EXPECT_EQ(Read("S", "next"), "1");
  }
}

// A file that does not exist is created with its header and key, each ending in CR LF, with names
// and value encoded in CP932.
TEST_F(IniFileTest, WriteCreatesTheFileSectionAndKeyInCp932) {
  ASSERT_TRUE(Write("日本", "キー", "日本語"));
  EXPECT_EQ(ReadFile(path_),
            "[\x93\xFA\x96\x7B]\r\n"
            "\x83\x4C\x81\x5B=\x93\xFA\x96\x7B\x8C\xEA\r\n");
  EXPECT_EQ(Read("日本", "キー"), "日本語");

  ASSERT_TRUE(Write("日本", "emoji", "a\U0001F600b"));  // CP932 has no emoji
  // The emoji has no CP932 form, so it is stored as "?" and the write still succeeds.
  EXPECT_EQ(Read("日本", "emoji"), "a?b");
  ExpectOnlyTheFile();
}

// A file with a bit of everything: comments, lines that are neither keys nor sections, invalid
// bytes, both line endings and no line break at the end.
const std::string kMixedFile =
    "; comment\n"
    "junk without equals\n"
    "[First]\n"
    "a=1\n"
    "  b = 2  \n"
    "\n"
    "; comment inside First\n"
    "\n"
    "[Second]\r\n"
    "c=\x80\xFF\x81 raw\r\n"
    "\tnot a key\r\n"
    "[Third]\n"
    "d=4";

// The rewritten line takes the form "key=value" with the caller's spelling (the "FIRST"/"A" case
// writes "A=x"). It drops the blanks of the old line, keeps the old line's own ending, and keeps
// no ending at all for the last line of the file.
TEST_F(IniFileTest, ReplacingAKeyChangesOnlyItsLine) {
  struct Case {
    const char* section;
    const char* key;
    const char* value;
    std::string old_line;
    std::string new_line;
  };
  const Case cases[] = {
      {"First", "b", "22", "  b = 2  \n", "b=22\n"},
      {"FIRST", "A", "x", "a=1\n", "A=x\n"},
      {"Second", "c", "new", "c=\x80\xFF\x81 raw\r\n", "c=new\r\n"},
      {"Third", "d", "5", "d=4", "d=5"},  // keeps its missing line break
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    WriteFile(path_, kMixedFile);
    ASSERT_TRUE(Write(c.section, c.key, c.value));
    std::string expected = kMixedFile;
    // Each old_line occurs once in kMixedFile, so replacing its first occurrence builds exactly
    // the expected file.
    size_t at = expected.find(c.old_line);
    ASSERT_NE(at, std::string::npos);
    expected.replace(at, c.old_line.size(), c.new_line);
    EXPECT_EQ(ReadFile(path_), expected);
    EXPECT_EQ(Read(c.section, c.key), c.value);
    ExpectOnlyTheFile();
  }
}

// A new key goes after the lines of its own section and before the next header, and is written
// with CR LF. The section name is matched without regard to case ("second").
TEST_F(IniFileTest, NewKeyGoesIntoItsSectionAndNothingElseChanges) {
  struct Case {
    const char* section;
    const char* header;       // as the file spells it
    const char* next_header;  // the header after the section, or "" for the last one
  };
  const Case cases[] = {
      {"First", "[First]", "[Second]"},
      {"second", "[Second]", "[Third]"},
      {"Third", "[Third]", ""},
  };
  const std::string added = "added=new value\r\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.section);
    WriteFile(path_, kMixedFile);
    ASSERT_TRUE(Write(c.section, "added", "new value"));
    const std::string after = ReadFile(path_);
    const size_t at = after.find(added);
    ASSERT_NE(at, std::string::npos) << after;
    EXPECT_LT(after.find(c.header), at);
    if (*c.next_header) {
      EXPECT_GT(after.find(c.next_header), at);
    }
    // Without the new line the file is the old one, except that a last line without a line
    // break gains one.
    std::string expected = kMixedFile;
    // "[Third]" ends the file with "d=4" and no line break, so CR LF is added to that line before
    // the new key is appended.
    if (!*c.next_header) expected += "\r\n";
    EXPECT_EQ(after.substr(0, at) + after.substr(at + added.size()), expected);
    EXPECT_EQ(Read(c.section, "added"), "new value");
    ExpectOnlyTheFile();
  }
}

TEST_F(IniFileTest, NewSectionIsAddedAtTheEnd) {
  WriteFile(path_, kMixedFile);
  ASSERT_TRUE(Write("Fourth", "e", "5"));
  // A section that does not exist is appended at the end with its key. Because the file did not
  // end in a line break, a CR LF comes before the header.
  EXPECT_EQ(ReadFile(path_), kMixedFile + "\r\n[Fourth]\r\ne=5\r\n");
  ExpectOnlyTheFile();
}

// A bare CR ends the file's last line as CR LF and LF end the others: whatever is written
// after that line leaves its value as it was.
TEST_F(IniFileTest, BareCarriageReturnEndingTheFileEndsItsLastLine) {
  // The file ends in a bare CR after "x=1". In the first two cases that CR becomes CR LF before
  // the new text, and in the third the replaced line keeps the CR as its ending.
  const std::string file = "[T]\r\nx=1\r";
  struct Case {
    const char* section;
    const char* key;
    const char* value;
    std::string after;
  };
  const Case cases[] = {
      {"T", "k", "v", "[T]\r\nx=1\r\nk=v\r\n"},
      {"U", "k", "v", "[T]\r\nx=1\r\n[U]\r\nk=v\r\n"},
      {"T", "x", "2", "[T]\r\nx=2\r"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.section) + "/" + c.key);
    WriteFile(path_, file);
    EXPECT_EQ(Read("T", "x"), "1");
    ASSERT_TRUE(Write(c.section, c.key, c.value));
    EXPECT_EQ(ReadFile(path_), c.after);
    EXPECT_EQ(Read(c.section, c.key), c.value);
    if (std::string_view(c.key) != "x") {
      EXPECT_EQ(Read("T", "x"), "1");
    }
  }
}

// A write is refused if a line break sits in any part. It is also refused for a section holding
// "]", for a key holding "=", and for a key that would begin with "[" once leading blanks are
// trimmed (" [x"). A refused write returns false and leaves the file byte for byte.
TEST_F(IniFileTest, WritesThatWouldBreakTheLineStructureAreRefused) {
  struct Case {
    const char* section;
    const char* key;
    const char* value;
  };
  const Case cases[] = {
      {"First", "k", "two\nlines"}, {"First", "k", "two\r\nlines"}, {"First", "k", "cr\r"},
      {"First", "k\n", "v"},        {"Fi\nrst", "k", "v"},          {"Fi]rst", "k", "v"},
      {"First]", "k", "v"},         {"First", "a=b", "v"},          {"First", "=", "v"},
      {"First", "[x]", "v"},        {"First", " [x", "v"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::vector<std::string>{c.section, c.key, c.value}));
    WriteFile(path_, kMixedFile);
    EXPECT_FALSE(Write(c.section, c.key, c.value));
    EXPECT_EQ(ReadFile(path_), kMixedFile);
    ExpectOnlyTheFile();
  }
  // Nor is a file created for them.
  unlink(path_.c_str());
  EXPECT_FALSE(Write("S", "k", "a\nb"));
  EXPECT_TRUE(ListFolder(folder_.path()).empty());
}

// The link is kept as a link, and the new content lands in the file it points to.
TEST_F(IniFileTest, WriteThroughALinkReplacesTheLinkedFile) {
  const std::string target = folder_.path() + "real.ini";
  WriteFile(target, "[S]\r\nk=old\r\n");
  ASSERT_EQ(symlink(target.c_str(), path_.c_str()), 0);
  EXPECT_TRUE(Write("S", "k", "new"));
  struct stat st;
  ASSERT_EQ(lstat(path_.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(ReadFile(target), "[S]\r\nk=new\r\n");
}

TEST_F(IniFileTest, WriteIntoAMissingFolderFails) {
  const std::string path = folder_.path() + "missing/settings.ini";
  EXPECT_FALSE(WriteProfileString(path, "S", "k", "v"));
  // The parent folder stays empty: the missing folder is not created, and no temporary file is
  // left beside it.
  EXPECT_TRUE(ListFolder(folder_.path()).empty());
}

TEST_F(IniFileTest, WriteOverSomethingUnreadableFails) {
  // A folder where the file should be cannot be read, as root too.
  ASSERT_EQ(mkdir(path_.c_str(), 0700), 0);
  EXPECT_EQ(Read("S", "k"), kDefault);
  EXPECT_FALSE(Write("S", "k", "v"));
  struct stat st;
  ASSERT_EQ(stat(path_.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  ExpectOnlyTheFile();
}

TEST_F(IniFileTest, WriteKeepsTheFilesPermissions) {
  WriteFile(path_, "[S]\nk=1\n");
  ASSERT_EQ(chmod(path_.c_str(), 0640), 0);
  ASSERT_TRUE(Write("S", "k", "2"));
  struct stat st;
  ASSERT_EQ(stat(path_.c_str(), &st), 0);
  // The mask 07777 also compares the setuid, setgid and sticky bits, so the mode must come back
  // exactly as 0640.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// Makes writes to regular files fail beyond `bytes` (EFBIG instead of a signal) while it lives.
class ScopedFileSizeLimit {
 public:
  // Ignoring SIGXFSZ makes writes beyond the limit fail with EFBIG instead of killing the test.
  // Only the soft limit is lowered; the hard limit stays as it was.
  explicit ScopedFileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    handler_ = signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = saved_;
    limit.rlim_cur = bytes;
    ok_ = setrlimit(RLIMIT_FSIZE, &limit) == 0;
  }
  // The limit and the handler are put back in every case, including when an ASSERT inside the
  // scope returns early.
  ~ScopedFileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    signal(SIGXFSZ, handler_);
  }
  // false when setrlimit refused the new limit; the test then stops and does not run unlimited.
  bool ok() const { return ok_; }

 private:
  // What getrlimit gave; the destructor restores it.
  struct rlimit saved_ = {};
  // The SIGXFSZ handler that was in place before, which the destructor puts back.
  void (*handler_)(int) = nullptr;
  bool ok_ = false;
};

TEST_F(IniFileTest, WriteThatFailsHalfWayLeavesTheOldFileAndNoTemporaryFile) {
  const std::string old = "[S]\r\nk=old\r\n";
  WriteFile(path_, old);
  bool written;
  {
    ScopedFileSizeLimit limit(1024);
    ASSERT_TRUE(limit.ok());
    // Four thousand bytes go past the 1024-byte limit part way through the write, so the write
    // fails after some bytes were already written.
    written = Write("S", "k", std::string(4000, 'x'));
  }
  EXPECT_FALSE(written);
  EXPECT_EQ(ReadFile(path_), old);
  ExpectOnlyTheFile();
}

// Permission cases: root reads and writes regardless, so they only mean something otherwise.
TEST_F(IniFileTest, WriteFailsWithoutPermissionAndLeavesTheOldFile) {
  if (IsRoot()) GTEST_SKIP() << "permissions do not stop root";
  struct Case {
    const char* name;
    const char* target;  // "file" or "folder"
    mode_t mode;
  };
  // 0200 makes the file unreadable, 0400 makes it read-only, and folder mode 0500 forbids creating
  // any new file beside it.
  const Case cases[] = {
      {"unreadable file", "file", 0200},
      {"read-only file", "file", 0400},
      {"read-only folder", "folder", 0500},
  };
  const std::string old = "[S]\r\nk=old\r\n; keep me\r\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(path_, old);
    const std::string target = std::string(c.target) == "file" ? path_ : folder_.path();
    ASSERT_EQ(chmod(target.c_str(), c.mode), 0);
    EXPECT_FALSE(Write("S", "k", "new"));
    // A new section is tried as well as the rewrite of an existing key; both must fail.
    EXPECT_FALSE(Write("T", "k", "new"));
    // The mode is restored before reading back, so ReadFile works and TempFolder can clean up.
    ASSERT_EQ(chmod(target.c_str(), c.target == std::string("file") ? 0600 : 0700), 0);
    EXPECT_EQ(ReadFile(path_), old);
    ExpectOnlyTheFile();
  }
}

}  // namespace
}  // namespace platform
