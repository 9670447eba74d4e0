#include "core/state_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "mock/temp_folder.h"
#include "platform/cp932.h"

namespace core {
namespace {

using testing_support::ListFolder;
using testing_support::ReadFile;
using testing_support::TempFolder;
using testing_support::WriteFile;

constexpr std::string_view kUrl = "https://gw.example.jp/cgi-bin/ag.exe?page=XmlRpcServer";

class StateFilesTest : public ::testing::Test {
 protected:
  // One level below the temporary folder, so working out a name has to create a parent too.
  TempFolder temp_;
  const std::string settings_ = temp_.path() + "profile/settings";

  std::string Folder() const { return settings_ + "/"; }
  std::string Path(DataKind kind) const { return StateFilePath(settings_, kind, kUrl, "17", ""); }
  bool Store(DataKind kind, bool load, IdMap& map) const {
    return StoreIdMap(kind, load, map, settings_, kUrl, "17", "");
  }
};

TEST(AccountKeyTest, IsTheUpperCaseMd5OfUrlAndUserOrAccount) {
  // RFC 1321's eighty digits, split between the URL and the user id or account name.
  const std::string half = "1234567890123456789012345678901234567890";
  EXPECT_EQ(AccountKey(half, half, "taro"), "57EDF4A22BE3C955AC49DA2E2107B67A");
  EXPECT_EQ(AccountKey(half, "****", half), "57EDF4A22BE3C955AC49DA2E2107B67A");
  EXPECT_EQ(AccountKey("", "", ""), "D41D8CD98F00B204E9800998ECF8427E");
  // Without a user id the requests name the account by its login name, and so does the key:
  // two login names never share a state file.
  EXPECT_EQ(AccountKey("u", "", "taro"), AccountKey("u", "****", "taro"));
  EXPECT_NE(AccountKey("u", "", "taro"), AccountKey("u", "", "jiro"));
}

TEST(AccountKeyTest, DigestsUpperCasedCp932Text) {
  struct Case {
    std::string_view user_id;
    std::string_view account_name;
    std::string_view upper;  // what follows the URL, upper-cased by hand
  };
  // "ヂ" is 0x83 0x61 in CP932: its second byte must not be taken for an "a".
  for (const Case& c : {Case{"ヂa", "taro", "ヂA"}, Case{"****", "山田ｔaro", "山田ｔARO"},
                        Case{"***", "taro", "***"}}) {
    EXPECT_EQ(AccountKeyInput("http://gw/?page=X", c.user_id, c.account_name),
              platform::Utf8ToCp932("HTTP://GW/?PAGE=X" + std::string(c.upper)))
        << c.user_id;
  }
}

TEST_F(StateFilesTest, NamesTheFileAfterKindAndAccountAndCreatesTheFolder) {
  struct Case {
    DataKind kind;
    std::string_view name;
  };
  for (const Case& c :
       {Case{DataKind::kSchedule, "meldo_Schedule_"}, Case{DataKind::kToDo, "meldo_ToDO_"},
        Case{DataKind::kAddress, "meldo_Address_"}}) {
    EXPECT_EQ(Path(c.kind), Folder() + std::string(c.name) + AccountKey(kUrl, "17", ""));
  }
  struct stat st;
  ASSERT_EQ(stat(Folder().c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
}

TEST_F(StateFilesTest, EachAccountHasItsOwnFileWhateverTheLetterCase) {
  struct Account {
    std::string_view url;
    std::string_view user_id;
    std::string_view account_name;
  };
  struct Case {
    Account a;
    Account b;
    bool same;
  };
  const std::string_view other = "https://gw2.example.jp/cgi-bin/ag.exe?page=XmlRpcServer";
  const std::string_view upper = "HTTPS://GW.EXAMPLE.JP/CGI-BIN/AG.EXE?PAGE=XMLRPCSERVER";
  for (const Case& c : {
           Case{{kUrl, "17", "taro"}, {kUrl, "18", "taro"}, false},
           Case{{kUrl, "17", "taro"}, {other, "17", "taro"}, false},
           Case{{kUrl, "****", "taro"}, {kUrl, "****", "hanako"}, false},
           Case{{kUrl, "****", "17"}, {kUrl, "17", "taro"}, true},
           Case{{kUrl, "17", "taro"}, {kUrl, "17", "hanako"}, true},
           Case{{kUrl, "****", "Taro"}, {upper, "****", "tARO"}, true},
           Case{{kUrl, "ab", ""}, {kUrl, "AB", ""}, true},
       }) {
    EXPECT_EQ(StateFilePath(settings_, DataKind::kToDo, c.a.url, c.a.user_id, c.a.account_name) ==
                  StateFilePath(settings_, DataKind::kToDo, c.b.url, c.b.user_id, c.b.account_name),
              c.same)
        << c.a.url << c.a.user_id << c.a.account_name << " / " << c.b.url << c.b.user_id
        << c.b.account_name;
  }
}

TEST_F(StateFilesTest, SavedPairsLoadBackAndAreCp932Lines) {
  IdMap one = {{"社員", "予定"}};
  ASSERT_TRUE(Store(DataKind::kToDo, false, one));
  EXPECT_EQ(ReadFile(Path(DataKind::kToDo)), platform::Utf8ToCp932("社員\n予定\n"));

  IdMap saved = {{"1", "0000A1"}, {"社員", "予定"}, {"x y", "z"}};
  ASSERT_TRUE(Store(DataKind::kAddress, false, saved));
  IdMap loaded;
  EXPECT_TRUE(Store(DataKind::kAddress, true, loaded));
  EXPECT_EQ(loaded, saved);
}

TEST_F(StateFilesTest, EmptyMapGivesAnEmptyFileThatLoadsNothing) {
  WriteFile(Path(DataKind::kSchedule), "a\nb\n");
  IdMap empty;
  ASSERT_TRUE(Store(DataKind::kSchedule, false, empty));
  EXPECT_EQ(ReadFile(Path(DataKind::kSchedule)), "");

  IdMap map = {{"a", "old"}};
  EXPECT_TRUE(Store(DataKind::kSchedule, true, map));
  EXPECT_EQ(map, (IdMap{{"a", "old"}}));
}

TEST_F(StateFilesTest, LoadingAddsTheFilesPairsToTheMap) {
  struct Case {
    DataKind kind;
    std::string file;
    IdMap added;  // besides "z", which every load keeps
  };
  using K = DataKind;
  const std::vector<Case> cases = {
      {K::kToDo, "a\nA\nb\nB\n", {{"a", "A"}, {"b", "B"}}},
      {K::kToDo, "a\r\nA\r\nb\r\nB\r\n", {{"a", "A"}, {"b", "B"}}},
      {K::kToDo, "a\nA\nb\nB", {{"a", "A"}, {"b", "B"}}},
      {K::kToDo, "a\nA\nb\n", {{"a", "A"}}},
      {K::kToDo, "a\nA\nb", {{"a", "A"}}},
      {K::kToDo, "a\nA\na\nA2\n", {{"a", "A2"}}},
      {K::kAddress, " \ta \r\n\t A \t\n", {{"a", "A"}}},
      {K::kAddress, platform::Utf8ToCp932("社員\n予定\n"), {{"社員", "予定"}}},
      {K::kSchedule, "k\n1.2.3.4\n", {{"k", "1.2"}}},
      {K::kSchedule, "k\n1.2\n", {{"k", "1.2"}}},
      {K::kSchedule, "k\n1..2\n", {{"k", "1."}}},
      {K::kSchedule, "k\n.1.2 \n", {{"k", ".1"}}},
      {K::kToDo, "k\n1.2.3.4\n", {{"k", "1.2.3.4"}}},
      {K::kAddress, "k\n1.2.3.4\n", {{"k", "1.2.3.4"}}},
  };
  for (const Case& c : cases) {
    WriteFile(Path(c.kind), c.file);
    IdMap map = {{"a", "old"}, {"z", "Z"}};
    EXPECT_TRUE(LoadIdMap(Path(c.kind), c.kind, map));
    IdMap expected = c.added;
    expected.emplace("a", "old");  // kept unless the file has "a"
    expected["z"] = "Z";
    EXPECT_EQ(map, expected) << c.file;
  }
}

TEST_F(StateFilesTest, StoredMapIsEmptiedWhenItsFileChanges) {
  const std::string first = StateFilePath(settings_, DataKind::kToDo, kUrl, "1", "");
  const std::string second = StateFilePath(settings_, DataKind::kToDo, kUrl, "2", "");
  WriteFile(first, "g1\no1\n");
  IdMapStore store(DataKind::kToDo);
  EXPECT_TRUE(store.Load(first));
  store.map()["g9"] = "o9";
  // The same file again: its pairs are added to what the map holds.
  EXPECT_TRUE(store.Load(first));
  EXPECT_EQ(store.map(), (IdMap{{"g1", "o1"}, {"g9", "o9"}}));
  // Another account's file, even a missing one, starts from nothing.
  EXPECT_FALSE(store.Load(second));
  EXPECT_TRUE(store.map().empty());
  store.map()["g2"] = "o2";
  EXPECT_TRUE(store.Save(second));
  EXPECT_TRUE(store.Load(second));
  EXPECT_EQ(store.map(), (IdMap{{"g2", "o2"}}));
  EXPECT_TRUE(store.Load(first));
  EXPECT_EQ(store.map(), (IdMap{{"g1", "o1"}}));
}

TEST_F(StateFilesTest, UnreadableOrDamagedFilesDoNotHarm) {
  IdMap map = {{"z", "Z"}};
  EXPECT_FALSE(LoadIdMap(Folder() + "missing", DataKind::kToDo, map));
  EXPECT_FALSE(LoadIdMap(temp_.path(), DataKind::kToDo, map));  // a folder
  EXPECT_EQ(map, (IdMap{{"z", "Z"}}));

  // A NUL, a lead byte cut off by the line end, a megabyte of a byte CP932 lacks, and a last
  // key line that has no value.
  const std::string key("\0x\x81", 3);
  WriteFile(Path(DataKind::kSchedule), key + "\n" + std::string(1 << 20, '\xFF') + "\n\xFF\xFE");
  EXPECT_TRUE(Store(DataKind::kSchedule, true, map));
  EXPECT_EQ(map, (IdMap{{"z", "Z"}, {std::string("\0x?", 3), std::string(1 << 20, '?')}}));
}

TEST_F(StateFilesTest, FileOfTheOlderNameIsTakenOver) {
  for (bool load : {true, false}) {
    SCOPED_TRACE(load);
    const std::string keyed = Path(DataKind::kAddress);
    WriteFile(keyed, "k\nkeyed\nq\nQ\n");
    WriteFile(Folder() + "meldo_Address", "k\nolder\n");
    WriteFile(Folder() + "meldo_ToDO", "t\nT\n");

    IdMap map = {{"s", "S"}};
    EXPECT_TRUE(Store(DataKind::kAddress, load, map));
    EXPECT_EQ(map, load ? (IdMap{{"k", "older"}, {"s", "S"}}) : (IdMap{{"s", "S"}}));
    EXPECT_EQ(ReadFile(keyed), load ? "k\nolder\n" : "s\nS\n");
    // Only the kind's own older file goes.
    EXPECT_EQ(
        ListFolder(Folder()),
        (std::vector<std::string>{"meldo_Address_" + AccountKey(kUrl, "17", ""), "meldo_ToDO"}));
    std::remove((Folder() + "meldo_ToDO").c_str());
  }
}

TEST_F(StateFilesTest, FailedSaveWritesNothing) {
  const std::string path = Path(DataKind::kToDo);
  ASSERT_EQ(mkdir(path.c_str(), 0700), 0);  // a folder where the file should be
  IdMap map = {{"a", "A"}};
  EXPECT_FALSE(Store(DataKind::kToDo, false, map));
  EXPECT_EQ(ListFolder(Folder()), std::vector<std::string>{path.substr(Folder().size())});
  EXPECT_EQ(ListFolder(path), std::vector<std::string>{});
}

struct Record {
  std::string id;
  std::string partnerId;
};

TEST(SaveBankTest, RebuildsTheMapFromPartnerIdsOutlookSideLast) {
  const std::vector<Record> groupware = {{"g1", "o1"}, {"g2", ""}, {"g3", "o3"}, {"g4", "o4"}};
  const std::vector<Record> outlook = {
      {"o2", "g1"},  // the same groupware id as g1's pair: the Outlook side stays
      {"o3", "g9"},  // g3's partner names another groupware id
      {"o5", ""},   {"o6", "g6"}, {"o7", "g6"},  // of two Outlook records, the later stays
  };
  IdMap map = {{"stale", "x"}, {"g4", "old"}};
  SaveBank(DataKind::kToDo, map, groupware, outlook);
  EXPECT_EQ(map, (IdMap{{"g1", "o2"}, {"g3", "o3"}, {"g4", "o4"}, {"g6", "o7"}, {"g9", "o3"}}));
}

TEST(SaveBankTest, DumpsTheMapUnderTheKindsHeader) {
  struct Case {
    DataKind kind;
    std::string_view header;
  };
  const std::vector<Record> groupware = {{"g1", "予定"}};
  for (const Case& c :
       {Case{DataKind::kSchedule, "Bank_Schedule\n"}, Case{DataKind::kToDo, "Bank_ToDO\n"},
        Case{DataKind::kAddress, "Bank_Adr\n"}}) {
    IdMap map;
    EXPECT_EQ(SaveBank(c.kind, map, groupware, std::vector<Record>{}),
              std::string(c.header) + "g1   予定\n");
    EXPECT_EQ(SaveBank(c.kind, map, std::vector<Record>{}, std::vector<Record>{}), c.header);
  }
}

}  // namespace
}  // namespace core
