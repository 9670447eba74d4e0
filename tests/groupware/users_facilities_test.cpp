/*
 * Checks UsersFacilities, which loads the user, facility and group lists and the server version
 * through a fetch function given at construction. It keeps the user and facility lists in encoded
 * cache files in the settings folder. The fixture's fetch lambda records each call and hands back
 * canned answers by method index, and a second lambda collects log lines. Settings under "Option"
 * switch caching on, choose a cache rule and hold the seconds of each list's last fetch. Tests set
 * these, write cache files, move the fixed clock, call a load and then check calls, lists, files,
 * stored times and log. The first group tests EncodeCacheText and DecodeCacheText directly.
 */
#include "groupware/users_facilities.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>

#include "groupware/request_builder.h"
#include "mock/temp_folder.h"
#include "platform/cp932.h"

namespace groupware {
namespace {

using platform::TimePoint;
using testing_support::ReadFile;
using testing_support::TempFolder;
using testing_support::WriteFile;

// Builds a TimePoint from local civil time, so the day and week rules are tested against the local
// calendar.
TimePoint Local(int year, int month, int day, int hour, int minute, int second = 0) {
  platform::CivilTime c;
  c.year = year;
  c.month = month;
  c.day = day;
  c.hour = hour;
  c.minute = minute;
  c.second = second;
  return platform::FromLocalTime(c);
}

// ---- The encoded text ----

std::uint32_t HexNumber(std::string_view hex) { return std::stoul(std::string(hex), nullptr, 16); }

// Sums the unsigned byte codes in 32-bit arithmetic, so a long text wraps modulo 2^32.
std::uint32_t SumOfCodes(std::string_view text) {
  std::uint32_t sum = 0;
  for (char c : text) sum += static_cast<unsigned char>(c);
  return sum;
}

// An encoded text whose check value fits `hex`, whatever `hex` holds.
std::string WithMatchingCheck(std::string_view hex) {
  // As the round-trip test shows, the check value plus the byte sum of the hex part is one start
  // value for every text, so any reference encoding yields it.
  const std::string reference = EncodeCacheText("reference");
  const std::uint32_t start = HexNumber(reference.substr(0, 8)) + SumOfCodes(reference.substr(8));
  char check[9];
  // Subtracting with 32-bit wraparound gives the check that makes any hex part pass, so a test can
  // reach the faults that lie past the check.
  std::snprintf(check, sizeof check, "%08X", static_cast<unsigned>(start - SumOfCodes(hex)));
  return check + std::string(hex);
}

TEST(CacheTextTest, RoundTripsAnyBytes) {
  std::string all_bytes;
  // Every byte value twice over, so the encoding must hold control bytes and high bytes, not only
  // text.
  for (int b = 0; b < 256; ++b) all_bytes += static_cast<char>(b);
  const std::string cases[] = {
      "",
      "a",
      platform::Utf8ToCp932("山田 太郎\t101\t1 7\t\n会議室Ａ\t\\\t～\n"),
      all_bytes + all_bytes,
  };
  std::optional<std::uint32_t> start;
  for (const std::string& plain : cases) {
    const std::string encoded = EncodeCacheText(plain);
    // Each byte becomes two hex digits after an 8-digit check value: "a" encodes to 10 characters,
    // the empty text to 8.
    ASSERT_EQ(encoded.size(), 8 + 2 * plain.size());
    EXPECT_EQ(encoded.find_first_not_of("0123456789ABCDEF"), std::string::npos) << encoded;
    EXPECT_EQ(DecodeCacheText(encoded), plain);
    // The check value plus the codes of the hex part is the same start value every time.
    const std::uint32_t sum = HexNumber(encoded.substr(0, 8)) + SumOfCodes(encoded.substr(8));
    // The first case fixes the start value and every later case must reach the same sum.
    if (!start) start = sum;
    EXPECT_EQ(sum, *start);
  }
}

TEST(CacheTextTest, KeyIsSeventyTwoPrintableCharactersCycling) {
  // 145 zero bytes: two full turns of a 72-character key and one more, so index 144 must repeat
  // index 0; the loop reads each byte back from its two hex digits.
  const std::string zeros(72 * 2 + 1, '\0');
  const std::string encoded = EncodeCacheText(zeros);
  std::string key;
  for (size_t i = 8; i < encoded.size(); i += 2) {
    key += static_cast<char>(HexNumber(encoded.substr(i, 2)));
  }
  ASSERT_EQ(key.size(), zeros.size());
  for (char c : key.substr(0, 72)) EXPECT_TRUE(c >= 0x20 && c < 0x7F) << int(c);
  EXPECT_EQ(key.substr(72, 72), key.substr(0, 72));
  EXPECT_EQ(key[144], key[0]);
}

TEST(CacheTextTest, DamagedTextsDecodeToNothing) {
  const std::string good = EncodeCacheText(platform::Utf8ToCp932("鈴木\tu2\n"));
  ASSERT_FALSE(DecodeCacheText(good).empty());
  std::string wrong_check = good;
  // Swapping between '0' and '1' changes the digit whatever it held.
  wrong_check[3] = wrong_check[3] == '0' ? '1' : '0';
  std::string wrong_body = good;
  // Index 10 lies in the hex part, so the byte sum no longer fits the unchanged check.
  wrong_body[10] = wrong_body[10] == '0' ? '1' : '0';
  // A text too short for its check, a non-hex check and a trailing line break must each fail as a
  // whole, not decode in part.
  const std::string cases[] = {
      "",
      good.substr(0, 7),
      wrong_check,
      wrong_body,
      good.substr(0, good.size() - 1),                     // the check no longer fits either
      WithMatchingCheck(good.substr(8, good.size() - 9)),  // odd hex part, matching check
      WithMatchingCheck("4G"),                             // not hex, matching check
      "XYZ" + good.substr(3),
      good + "\n",
  };
  for (const std::string& text : cases) EXPECT_EQ(DecodeCacheText(text), "") << text;
  // The helper itself makes texts that decode.
  EXPECT_EQ(DecodeCacheText(WithMatchingCheck(good.substr(8))), DecodeCacheText(good));
}

// ---- The lists ----

std::string Member(std::string_view name, std::string_view value) {
  return "<member><name>" + std::string(name) + "</name><value><string>" + std::string(value) +
         "</string></value></member>";
}

// The groups and users fields come from the id: id "1" gives "g1" and "u1", which the expected
// cache texts repeat.
std::string UserStruct(std::string_view name, std::string_view id) {
  return Member("name", name) + Member("id", id) + Member("groups", "g" + std::string(id)) +
         Member("users", "u" + std::string(id));
}

std::string FacilityStruct(std::string_view id, std::string_view name) {
  return Member("id", id) + Member("name", name) + Member("group", "本社");
}

// One response holding one array, one struct per record, each value line closed by CRLF.
std::string ListAnswer(const std::vector<std::string>& structs) {
  std::string text = "<?xml version=\"1.0\"?>\r\n<methodResponse><params><param><array><data>";
  for (const std::string& s : structs) text += "<value><struct>" + s + "</struct></value>\r\n";
  return text + "</data></array></param></params></methodResponse>";
}

std::string VersionAnswer(std::string_view product_version, std::int64_t timestamp) {
  return "<methodResponse><params><param><value><struct>" +
         Member("productVersion", product_version) +
         Member("timestamp", std::to_string(timestamp)) +
         "</struct></value></param></params></methodResponse>";
}

template <typename Record>
std::vector<std::string> Names(const std::vector<Record>& list) {
  std::vector<std::string> names;
  for (const Record& r : list) names.push_back(r.name);
  return names;
}

struct Call {
  int method;
  bool with_date_range;
  friend bool operator==(const Call&, const Call&) = default;
};

class UsersFacilitiesTest : public ::testing::Test {
 protected:
  TempFolder temp_;
  // Settings live in a temporary folder, and CachePath puts the cache files in that same settings
  // folder.
  core::SettingsStore settings_{temp_.path()};
  // A Wednesday noon in local time; tests move it with Set and Advance.
  platform::FixedClock clock_{Local(2024, 5, 15, 12, 0)};
  // What the server answers, by method index; a non-zero outcome_ fails every fetch.
  std::map<int, std::vector<std::string>> answers_ = {
      {method::kGetUsers, {ListAnswer({UserStruct("山田", "1"), UserStruct("鈴木", "2")})}},
      {method::kGetFacilities, {ListAnswer({FacilityStruct("f1", "会議室A")})}},
      {method::kGetGroups, {ListAnswer({UserStruct("営業部", "g1")})}},
  };
  int outcome_ = 0;
  std::vector<Call> calls_;
  std::vector<std::string> log_;

  UsersFacilities Make() {
    return UsersFacilities(
        clock_, settings_,
        [this](int method, bool with_date_range, std::vector<std::string>* answers) {
          calls_.push_back({method, with_date_range});
          if (outcome_ == 0) *answers = answers_[method];
          return outcome_;
        },
        [this](std::string_view line) { log_.emplace_back(line); });
  }

  // The switch is a text setting and the rule a number, both in the "Option" section.
  void SetCache(std::string_view enable, int rule) {
    settings_.PutString("Option", "List.Cache.Enable", enable);
    settings_.PutInt("Option", "List.Cache", rule);
  }
  std::string CachePath(std::string_view name) const {
    return settings_.SettingsFolder() + std::string(name);
  }
  void WriteCache(std::string_view name, std::string_view utf8) {
    // Cache texts are written in the tests as UTF-8 and stored as CP932 before encoding; ReadCache
    // reverses both steps.
    WriteFile(CachePath(name), EncodeCacheText(platform::Utf8ToCp932(utf8)));
  }
  std::string ReadCache(std::string_view name) const {
    return platform::Cp932ToUtf8(DecodeCacheText(ReadFile(CachePath(name))));
  }
  bool Logged(std::string_view line) const {
    return std::find(log_.begin(), log_.end(), line) != log_.end();
  }
};

// The user and facility lists differ only in what they fetch and where they keep it.
struct Kind {
  std::string label;
  int method;
  bool with_date_range;
  std::string file;
  std::string access_key;
  std::string fetch_log;
  std::string update_log;
  // Users are cached as name, id, groups and users; facilities as id, name and group;
  // tab-separated, one record per line.
  std::string cached_text;  // a cache of one record
  std::string cached_name;
  std::vector<std::string> fetched_names;
  std::string fetched_text;  // the cache text of the fetched answer
  // Either LoadUsers or LoadFacilities, called as (lists.*kind.load)() so one test body covers
  // both kinds.
  int (UsersFacilities::*load)();
  std::vector<std::string> (*names)(const UsersFacilities&);
};

// Users are fetched with a date range and facilities without, as the recorded calls must show.
const Kind kKinds[] = {
    {"users",
     method::kGetUsers,
     true,
     "User.List",
     "List.Cache.UserAccess",
     "XML:ユーザーリスト読み込み",
     "Cache:ユーザーリスト更新",
     "田中\t9\tg9\tu9\n",
     "田中",
     {"山田", "鈴木"},
     "山田\t1\tg1\tu1\n鈴木\t2\tg2\tu2\n",
     &UsersFacilities::LoadUsers,
     [](const UsersFacilities& l) { return Names(l.users()); }},
    {"facilities",
     method::kGetFacilities,
     false,
     "Facilities.List",
     "List.Cache.FaciAccess",
     "XML:設備リスト読み込み",
     "Cache:設備リスト更新",
     "f9\t応接室\t支社\n",
     "応接室",
     {"会議室A"},
     "f1\t会議室A\t本社\n",
     &UsersFacilities::LoadFacilities,
     [](const UsersFacilities& l) { return Names(l.facilities()); }},
};

std::string Seconds(TimePoint t) { return std::to_string(platform::ToEpochSeconds(t)); }

TEST_F(UsersFacilitiesTest, CacheRulesAcrossDayAndWeekBoundaries) {
  struct Case {
    int rule;
    std::optional<TimePoint> last_fetch;
    TimePoint now;
    bool from_cache;
  } cases[] = {
      // Rule 2: the local day of the last fetch.
      {2, Local(2024, 5, 14, 23, 59), Local(2024, 5, 15, 0, 1), false},
      {2, Local(2024, 5, 15, 0, 1), Local(2024, 5, 15, 23, 59), true},
      {2, std::nullopt, Local(2024, 5, 15, 12, 0), false},
      // Rule 3: Sunday 2024-05-19 belongs to the week of Monday 2024-05-13.
      {3, Local(2024, 5, 19, 22, 0), Local(2024, 5, 19, 23, 59, 59), true},
      {3, Local(2024, 5, 19, 22, 0), Local(2024, 5, 20, 0, 0), false},
      {3, Local(2024, 5, 13, 9, 0), Local(2024, 5, 13, 8, 0), true},
      {3, Local(2024, 5, 13, 9, 0), Local(2024, 5, 19, 23, 59, 59), true},
      {3, Local(2024, 5, 13, 9, 0), Local(2024, 5, 20, 0, 0), false},
      {3, Local(2024, 5, 13, 9, 0), Local(2024, 5, 20, 0, 0, 1), false},
      {3, std::nullopt, Local(2024, 5, 15, 12, 0), false},
      // No rule: always fetched.
      {0, Local(2024, 5, 15, 12, 0), Local(2024, 5, 15, 12, 0), false},
  };
  // Every case runs for both kinds; under rule 3 a clock set back before the last fetch, within
  // the same week, still serves the cache.
  for (const Kind& kind : kKinds) {
    for (const Case& c : cases) {
      SCOPED_TRACE(kind.label + " rule " + std::to_string(c.rule) + " now " + Seconds(c.now));
      // The mixed-case "yEs" still switches caching on, by these expectations.
      SetCache("yEs", c.rule);
      // A missing last fetch is stored as "0", which never counts as today or this week.
      const std::string stored_time = c.last_fetch ? Seconds(*c.last_fetch) : "0";
      settings_.PutString("Option", kind.access_key, stored_time);
      WriteCache(kind.file, kind.cached_text);
      clock_.Set(c.now);
      calls_.clear();
      log_.clear();
      // A fresh object per case, so nothing held in memory from the case before decides the
      // outcome.
      UsersFacilities lists = Make();

      ASSERT_EQ((lists.*kind.load)(), 0);
      // From the cache: no call, exactly the one cached record, and the file, the stored time and
      // the log left as they were.
      if (c.from_cache) {
        EXPECT_TRUE(calls_.empty());
        EXPECT_EQ(kind.names(lists), std::vector<std::string>{kind.cached_name});
        EXPECT_EQ(ReadCache(kind.file), kind.cached_text);
        EXPECT_EQ(settings_.GetString("Option", kind.access_key), stored_time);
        EXPECT_FALSE(Logged(kind.fetch_log));
      } else {
        // A fetch makes one call, rewrites the file with the fetched text and stores now's
        // seconds; the fetch line is logged only under a rule above 0, the update line always.
        EXPECT_EQ(calls_, (std::vector<Call>{{kind.method, kind.with_date_range}}));
        EXPECT_EQ(kind.names(lists), kind.fetched_names);
        EXPECT_EQ(ReadCache(kind.file), kind.fetched_text);
        EXPECT_EQ(settings_.GetString("Option", kind.access_key), Seconds(c.now));
        EXPECT_EQ(Logged(kind.fetch_log), c.rule > 0);
        EXPECT_TRUE(Logged(kind.update_log));
      }
    }
  }
}

TEST_F(UsersFacilitiesTest, DamagedCacheFileIsFetchedAgain) {
  SetCache("Yes", 2);
  for (const Kind& kind : kKinds) {
    SCOPED_TRACE(kind.label);
    settings_.PutString("Option", kind.access_key, Seconds(clock_.Now()));
    std::string damaged = EncodeCacheText(platform::Utf8ToCp932(kind.cached_text));
    // Changing the first check digit makes decoding fail even though the stored time is today, so
    // rule 2 falls back to a fetch and rewrites the file.
    damaged[0] = damaged[0] == 'F' ? 'E' : 'F';
    WriteFile(CachePath(kind.file), damaged);
    calls_.clear();
    UsersFacilities lists = Make();
    ASSERT_EQ((lists.*kind.load)(), 0);
    EXPECT_EQ(calls_.size(), 1u);
    EXPECT_EQ(kind.names(lists), kind.fetched_names);
    EXPECT_EQ(ReadCache(kind.file), kind.fetched_text);
  }
}

TEST_F(UsersFacilitiesTest, RuleOneServesTheListInMemoryOnly) {
  SetCache("Yes", 1);
  for (const Kind& kind : kKinds) {
    SCOPED_TRACE(kind.label);
    // A cache file of today is no reason to skip the first fetch under this rule.
    settings_.PutString("Option", kind.access_key, Seconds(clock_.Now()));
    WriteCache(kind.file, kind.cached_text);
    calls_.clear();
    UsersFacilities lists = Make();
    ASSERT_EQ((lists.*kind.load)(), 0);
    // The second load is served from the list already in memory, so only one call is made.
    ASSERT_EQ((lists.*kind.load)(), 0);
    EXPECT_EQ(calls_.size(), 1u);
    EXPECT_EQ(kind.names(lists), kind.fetched_names);
  }
}

TEST_F(UsersFacilitiesTest, CachingOffFetchesEveryTimeAndLeavesTheFilesAlone) {
  SetCache("No", 2);
  for (const Kind& kind : kKinds) {
    SCOPED_TRACE(kind.label);
    const std::string stored_time = Seconds(clock_.Now());
    settings_.PutString("Option", kind.access_key, stored_time);
    WriteCache(kind.file, kind.cached_text);
    const std::string file = ReadFile(CachePath(kind.file));
    calls_.clear();
    UsersFacilities lists = Make();
    ASSERT_EQ((lists.*kind.load)(), 0);
    ASSERT_EQ((lists.*kind.load)(), 0);
    // Both loads fetch, and neither the file bytes nor the stored time change while caching is
    // off.
    EXPECT_EQ(calls_, (std::vector<Call>(2, {kind.method, kind.with_date_range})));
    EXPECT_EQ(kind.names(lists), kind.fetched_names);
    EXPECT_EQ(ReadFile(CachePath(kind.file)), file);
    EXPECT_EQ(settings_.GetString("Option", kind.access_key), stored_time);
  }
}

TEST_F(UsersFacilitiesTest, ListsWithoutCacheTouchNoFileAndForgetMakesTheNextLoadFetch) {
  for (int rule : {1, 2}) {
    SetCache("Yes", rule);
    for (const Kind& kind : kKinds) {
      SCOPED_TRACE(kind.label + " rule " + std::to_string(rule));
      const std::string stored_time = Seconds(clock_.Now());
      settings_.PutString("Option", kind.access_key, stored_time);
      WriteCache(kind.file, kind.cached_text);
      const std::string file = ReadFile(CachePath(kind.file));

      // An account being tried out: always from the server, files and times untouched.
      calls_.clear();
      UsersFacilities trial = Make();
      trial.set_use_cache(false);
      ASSERT_EQ((trial.*kind.load)(), 0);
      ASSERT_EQ((trial.*kind.load)(), 0);
      // Both loads fetch even under rule 1 or 2 with today's time stored.
      EXPECT_EQ(calls_.size(), 2u);
      EXPECT_EQ(kind.names(trial), kind.fetched_names);
      EXPECT_EQ(ReadFile(CachePath(kind.file)), file);
      EXPECT_EQ(settings_.GetString("Option", kind.access_key), stored_time);

      // The program's lists after another account was stored: the cached list of the old
      // account is not served again.
      UsersFacilities lists = Make();
      ASSERT_EQ((lists.*kind.load)(), 0);
      // Forget empties the list, and the next load fetches rather than serving memory or today's
      // file.
      lists.Forget();
      EXPECT_TRUE(kind.names(lists).empty());
      calls_.clear();
      ASSERT_EQ((lists.*kind.load)(), 0);
      EXPECT_EQ(calls_.size(), 1u);
      EXPECT_EQ(kind.names(lists), kind.fetched_names);
      // That fetch is written back to the cache file as usual.
      EXPECT_EQ(ReadCache(kind.file), kind.fetched_text);
    }
  }
}

TEST_F(UsersFacilitiesTest, ReadingTheUserCacheText) {
  struct Case {
    std::string text;
    std::vector<COfficeUser> records;
  } cases[] = {
      {"山田\t1\tg\tu\n", {{"山田", "1", "g", "u"}}},
      // CR, LF and tabs go from the ends of each field; the last field keeps inner tabs.
      {"山田\t1\tg\tu1\tu2\r\n", {{"山田", "1", "g", "u1\tu2"}}},
      {"x\t\t\t\tlast\t\n", {{"x", "", "", "last"}}},
      // Missing fields stay empty, a last line needs no line break, blanks are kept.
      {"a\t1\n b \t2", {{"a", "1", "", ""}, {" b ", "2", "", ""}}},
      {"\n", {{"", "", "", ""}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // The text is converted to CP932 and encoded as a real cache file would be.
    WriteCache("User.List", c.text);
    log_.clear();
    UsersFacilities lists = Make();
    // The return is the record count: "\n" alone gives one empty record, and "x\t\t\t\tlast\t\n"
    // splits at its first three tabs into "x", "", "" and "\tlast\t", which trimming makes "last".
    ASSERT_EQ(lists.ReadUserCache(), static_cast<int>(c.records.size()));
    ASSERT_EQ(lists.users().size(), c.records.size());
    for (size_t i = 0; i < c.records.size(); ++i) {
      EXPECT_EQ(lists.users()[i].name, c.records[i].name);
      EXPECT_EQ(lists.users()[i].id, c.records[i].id);
      EXPECT_EQ(lists.users()[i].groups, c.records[i].groups);
      EXPECT_EQ(lists.users()[i].users, c.records[i].users);
    }
    // Exactly one log line, carrying the record count.
    EXPECT_EQ(log_, std::vector<std::string>{"Cache:ユーザーリスト読み込み " +
                                             std::to_string(c.records.size()) + "件"});
  }
  // Reading a cache file never calls the fetch.
  EXPECT_TRUE(calls_.empty());
}

TEST_F(UsersFacilitiesTest, ReadingTheFacilityCacheText) {
  // The third field of a facility keeps its inner tab, and a record short of fields leaves the
  // rest empty.
  WriteCache("Facilities.List", "f1\t会議室\t本社\t別館\nf2\t応接室");
  UsersFacilities lists = Make();
  ASSERT_EQ(lists.ReadFacilityCache(), 2);
  ASSERT_EQ(lists.facilities().size(), 2u);
  EXPECT_EQ(lists.facilities()[0].id, "f1");
  EXPECT_EQ(lists.facilities()[0].name, "会議室");
  EXPECT_EQ(lists.facilities()[0].group, "本社\t別館");
  EXPECT_EQ(lists.facilities()[1].id, "f2");
  EXPECT_EQ(lists.facilities()[1].name, "応接室");
  EXPECT_EQ(lists.facilities()[1].group, "");
  EXPECT_EQ(log_, std::vector<std::string>{"Cache:設備リスト読み込み 2件"});
}

TEST_F(UsersFacilitiesTest, UnusableCacheFileLeavesTheListAsItWas) {
  WriteCache("User.List", "田中\t9\tg9\tu9\n");
  UsersFacilities lists = Make();
  ASSERT_EQ(lists.ReadUserCache(), 1);
  const std::string good = ReadFile(CachePath("User.List"));
  for (const std::string& file :
       {good.substr(0, good.size() - 2) + "00", std::string("0123"), EncodeCacheText("")}) {
    WriteFile(CachePath("User.List"), file);
    log_.clear();
    EXPECT_EQ(lists.ReadUserCache(), 0) << file;
    EXPECT_EQ(Names(lists.users()), std::vector<std::string>{"田中"});
    EXPECT_TRUE(log_.empty());
  }
  // A missing file also gives 0 and keeps the list.
  std::remove(CachePath("User.List").c_str());
  EXPECT_EQ(lists.ReadUserCache(), 0);
  EXPECT_EQ(Names(lists.users()), std::vector<std::string>{"田中"});
}

// The cache has no escape: tabs and line breaks inside a field come back from it as blanks,
// and nothing else of the list changes.
std::string Blanked(std::string text) {
  std::replace_if(
      text.begin(), text.end(), [](char c) { return c == '\t' || c == '\r' || c == '\n'; }, ' ');
  return text;
}

TEST_F(UsersFacilitiesTest, TabsAndLineBreaksInAFieldComeBackFromTheCacheAsBlanks) {
  // Rule 0 fetches on each load but still writes the cache files, which the second object then
  // reads.
  SetCache("Yes", 0);
  // Inside the text, since the reader trims the ends; "&#13;" is a CR that the XML parser
  // keeps, where a literal one would become a LF.
  const std::vector<std::string> odd = {"A\tB", "A\nB", "A&#13;B", "A&#13;\nB", "A\t\t\tB"};
  std::vector<std::string> users;
  std::vector<std::string> facilities;
  for (size_t i = 0; i < odd.size(); ++i) {
    const std::string& o = odd[i];
    // Ids start with the index so no two records share an id, since a repeated id is read only
    // once.
    users.push_back(Member("name", o) + Member("id", std::to_string(i) + o) + Member("groups", o) +
                    Member("users", o));
    facilities.push_back(Member("id", std::to_string(i) + o) + Member("name", o) +
                         Member("group", o));
  }
  answers_[method::kGetUsers] = {ListAnswer(users)};
  answers_[method::kGetFacilities] = {ListAnswer(facilities)};
  UsersFacilities server = Make();
  ASSERT_EQ(server.LoadUsers(), 0);
  ASSERT_EQ(server.LoadFacilities(), 0);
  ASSERT_EQ(server.users().size(), odd.size());
  ASSERT_EQ(server.facilities().size(), odd.size());

  // A fresh object that only reads the files the first one wrote.
  UsersFacilities cache = Make();
  ASSERT_EQ(cache.ReadUserCache(), static_cast<int>(odd.size()));
  ASSERT_EQ(cache.ReadFacilityCache(), static_cast<int>(odd.size()));
  for (size_t i = 0; i < odd.size(); ++i) {
    SCOPED_TRACE(odd[i]);
    const COfficeUser& fetched = server.users()[i];
    const COfficeUser& cached = cache.users()[i];
    ASSERT_NE(fetched.name, Blanked(fetched.name)) << "the server's list holds the character";
    EXPECT_EQ(cached.name, Blanked(fetched.name));
    EXPECT_EQ(cached.id, Blanked(fetched.id));
    EXPECT_EQ(cached.groups, Blanked(fetched.groups));
    EXPECT_EQ(cached.users, Blanked(fetched.users));
    const COfficeFacilities& fetched_facility = server.facilities()[i];
    const COfficeFacilities& cached_facility = cache.facilities()[i];
    EXPECT_EQ(cached_facility.id, Blanked(fetched_facility.id));
    EXPECT_EQ(cached_facility.name, Blanked(fetched_facility.name));
    EXPECT_EQ(cached_facility.group, Blanked(fetched_facility.group));
  }
}

TEST_F(UsersFacilitiesTest, FailedFetchChangesNothing) {
  SetCache("Yes", 0);
  answers_[method::kGetVersionInfo] = {VersionAnswer("7110", 1715742000)};
  UsersFacilities lists = Make();
  ASSERT_EQ(lists.LoadUsers(), 0);
  ASSERT_EQ(lists.LoadFacilities(), 0);
  ASSERT_EQ(lists.LoadGroups(), 0);
  ASSERT_EQ(lists.LoadVersionInfo(), 0);
  // Files and stored times after the loads that succeeded, to compare after the failures.
  const std::string user_file = ReadFile(CachePath("User.List"));
  const std::string facility_file = ReadFile(CachePath("Facilities.List"));
  const std::string user_time = settings_.GetString("Option", "List.Cache.UserAccess");
  const std::string facility_time = settings_.GetString("Option", "List.Cache.FaciAccess");

  // Thirty hours on, past any day rule, with new answers that must not be taken up.
  clock_.Advance(std::chrono::hours(30));
  answers_[method::kGetUsers] = {ListAnswer({UserStruct("別人", "8")})};
  answers_[method::kGetFacilities] = {ListAnswer({FacilityStruct("f8", "別室")})};
  answers_[method::kGetGroups] = {ListAnswer({UserStruct("別部", "g8")})};
  answers_[method::kGetVersionInfo] = {VersionAnswer("8000", 1)};
  // Each load hands this outcome back unchanged.
  outcome_ = 12029;
  EXPECT_EQ(lists.LoadUsers(), 12029);
  EXPECT_EQ(lists.LoadFacilities(), 12029);
  EXPECT_EQ(lists.LoadGroups(), 12029);
  EXPECT_EQ(lists.LoadVersionInfo(), 12029);
  // Four loads succeeded before and four failed now, each with one call.
  EXPECT_EQ(calls_.size(), 8u);
  // The attempt counts as the last fetch in memory, not in the settings.
  EXPECT_EQ(lists.users_fetched_at(), clock_.Now());
  EXPECT_EQ(lists.facilities_fetched_at(), clock_.Now());
  EXPECT_EQ(Names(lists.users()), (std::vector<std::string>{"山田", "鈴木"}));
  EXPECT_EQ(Names(lists.facilities()), std::vector<std::string>{"会議室A"});
  EXPECT_EQ(Names(lists.groups()), std::vector<std::string>{"営業部"});
  // The version stays the one read before the failure.
  EXPECT_EQ(lists.version().productVersion, "7.1.1");
  EXPECT_EQ(ReadFile(CachePath("User.List")), user_file);
  EXPECT_EQ(ReadFile(CachePath("Facilities.List")), facility_file);
  EXPECT_EQ(settings_.GetString("Option", "List.Cache.UserAccess"), user_time);
  EXPECT_EQ(settings_.GetString("Option", "List.Cache.FaciAccess"), facility_time);
}

TEST_F(UsersFacilitiesTest, UnreadableFacilityAnswerIsRefusedWhileUsersKeepWhatWasRead) {
  SetCache("Yes", 0);
  UsersFacilities lists = Make();
  ASSERT_EQ(lists.LoadFacilities(), 0);
  const std::string facility_file = ReadFile(CachePath("Facilities.List"));
  const std::string facility_time = settings_.GetString("Option", "List.Cache.FaciAccess");
  clock_.Advance(std::chrono::hours(30));
  // No load accepts these: a lone unreadable answer, a readable part next to an unreadable one, or
  // no answer at all; each gives -1 and leaves list, file, stored time and log alone.
  const std::vector<std::string> unreadable[] = {
      {"<html>busy</html>"},
      {ListAnswer({FacilityStruct("f2", "別室")}), "not xml"},
      {},
  };
  for (const std::vector<std::string>& answers : unreadable) {
    answers_[method::kGetFacilities] = answers;
    log_.clear();
    EXPECT_EQ(lists.LoadFacilities(), -1);
    EXPECT_EQ(Names(lists.facilities()), std::vector<std::string>{"会議室A"});
    EXPECT_EQ(ReadFile(CachePath("Facilities.List")), facility_file);
    EXPECT_EQ(settings_.GetString("Option", "List.Cache.FaciAccess"), facility_time);
    EXPECT_FALSE(Logged("Cache:設備リスト更新"));
  }

  answers_[method::kGetUsers] = {ListAnswer({UserStruct("山田", "1")})};
  ASSERT_EQ(lists.LoadUsers(), 0);
  const std::string user_file = ReadFile(CachePath("User.List"));
  // Nothing readable: the list and its cache stay.
  answers_[method::kGetUsers] = {"not xml"};
  // With no readable part the user list and its cache stay as they were.
  EXPECT_EQ(lists.LoadUsers(), -1);
  EXPECT_EQ(Names(lists.users()), std::vector<std::string>{"山田"});
  EXPECT_EQ(ReadFile(CachePath("User.List")), user_file);

  // For users an unreadable part is passed over when another part reads, so the list and cache are
  // replaced.
  answers_[method::kGetUsers] = {"not xml", ListAnswer({UserStruct("佐藤", "3")})};
  ASSERT_EQ(lists.LoadUsers(), 0);
  EXPECT_EQ(Names(lists.users()), std::vector<std::string>{"佐藤"});
  EXPECT_EQ(ReadCache("User.List"), "佐藤\t3\tg3\tu3\n");
}

TEST_F(UsersFacilitiesTest, RepeatedIdsAcrossPartsAreReadOnce) {
  const std::vector<std::string> parts = {
      ListAnswer({UserStruct("山田", "1"), UserStruct("鈴木", "2")}),
      ListAnswer({UserStruct("鈴木（再）", "2"), UserStruct("佐藤", "3")}),
  };
  // The parts are read in order, and the second record with id 2 is skipped, so the first name for
  // that id stays.
  answers_[method::kGetUsers] = parts;
  answers_[method::kGetGroups] = parts;
  UsersFacilities lists = Make();
  ASSERT_EQ(lists.LoadUsers(), 0);
  ASSERT_EQ(lists.LoadGroups(), 0);
  const std::vector<std::string> expected = {"山田", "鈴木", "佐藤"};
  EXPECT_EQ(Names(lists.users()), expected);
  EXPECT_EQ(Names(lists.groups()), expected);
  // Users and groups are both fetched with a date range, one call each.
  EXPECT_EQ(calls_, (std::vector<Call>{{method::kGetUsers, true}, {method::kGetGroups, true}}));
}

TEST_F(UsersFacilitiesTest, VersionInfoTakesTheTimeDifferenceFromTheClock) {
  const std::int64_t now = platform::ToEpochSeconds(clock_.Now());
  // The server's timestamp is 42 seconds ahead of the fixed clock.
  answers_[method::kGetVersionInfo] = {VersionAnswer("7110", now + 42)};
  UsersFacilities lists = Make();
  ASSERT_EQ(lists.LoadVersionInfo(), 0);
  EXPECT_EQ(lists.version().productVersion, "7.1.1");
  // The time difference is the server timestamp minus the clock's seconds: now + 42 - now = 42.
  EXPECT_EQ(lists.version().timeDifference, 42);
  EXPECT_EQ(calls_, (std::vector<Call>{{method::kGetVersionInfo, false}}));

  // An empty response or no answer at all gives -1 and keeps the difference read before.
  for (const std::vector<std::string>& answers :
       {std::vector<std::string>{"<methodResponse/>"}, std::vector<std::string>{}}) {
    answers_[method::kGetVersionInfo] = answers;
    EXPECT_EQ(lists.LoadVersionInfo(), -1);
    EXPECT_EQ(lists.version().timeDifference, 42);
  }
}

}  // namespace
}  // namespace groupware
