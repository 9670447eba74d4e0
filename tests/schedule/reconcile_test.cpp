/*
 * Tests Reconcile, which pairs groupware and Outlook schedule records through an id map and by
 * content, then sets each record's pending, partnerGone and seriesTouched flags and returns counts
 * of gone partners. Normal, Weekly and Banner build records, and the Lists fixture holds both
 * lists, the map and the options, then runs Reconcile on them in place. Most tests change one pair
 * from an equal start and use Writes to check which side is written. The last test feeds 3000
 * random inputs through the same Pipeline twice, once with steps::PairByMap and steps::Compare and
 * once with the nested walks defined here, and requires identical flags, record order, map and
 * counts.
 */
#include "schedule/reconcile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace schedule {
namespace {

// --- building records ----------------------------------------------------------------------

COfficeSchedule Normal(std::string id, std::string date, std::string start, std::string end,
                       std::string detail, std::string timestamp = "1000") {
  // A one-day record: date, setDate and endDate all take the same date. The default timestamp
  // "1000" lets a test make one side newer by giving it "2000".
  COfficeSchedule r;
  r.id = std::move(id);
  r.type = "normal";
  r.date = r.setDate = r.endDate = std::move(date);
  r.setTime = std::move(start);
  r.endTime = std::move(end);
  r.detail = std::move(detail);
  r.timestamp = std::move(timestamp);
  r.private_ = "0";
  return r;
}

// A weekly series record with fixed 09:00 to 09:30 times, repeating on the weekday passed as text
// ("1" for Monday and "3" for Wednesday in these tests).
COfficeSchedule Weekly(std::string id, std::string start_date, std::string weekday,
                       std::string detail, std::string timestamp = "1000") {
  COfficeSchedule r = Normal(std::move(id), std::move(start_date), "09:00:00", "09:30:00",
                             std::move(detail), std::move(timestamp));
  r.type = "regular";
  r.repeatType = "week";
  r.repeatDay = std::move(weekday);
  return r;
}

// A record with no times that runs from the start date to the end date, since only endDate is
// replaced after Normal sets all three dates to the start.
COfficeSchedule Banner(std::string id, std::string start, std::string end, std::string detail) {
  COfficeSchedule r = Normal(std::move(id), std::move(start), "", "", std::move(detail));
  r.type = "banner";
  r.endDate = std::move(end);
  return r;
}

// Default-built fields, so each test starts with empty lists, an empty map and default options,
// and sets only what it checks.
struct Lists {
  ScheduleList groupware;
  ScheduleList outlook;
  core::IdMap map;
  ReconcileOptions options;

  // Reconcile changes both lists and the map in place, so tests read the results from the
  // fixture's fields after Run.
  PartnerGoneCounts Run() { return Reconcile(groupware, outlook, map, options); }
  COfficeSchedule& G(std::string_view id) { return Get(groupware, id); }
  COfficeSchedule& O(std::string_view id) { return Get(outlook, id); }
  // Finds the first record with the id. A missing id fails the test with the id in the message.
  static COfficeSchedule& Get(ScheduleList& list, std::string_view id) {
    auto it = std::find_if(list.begin(), list.end(), [&](auto& r) { return r.id == id; });
    EXPECT_NE(it, list.end()) << id;
    return *it;
  }
};

// "g" when the groupware record is to be written to Outlook, "o" when the Outlook record is to
// be sent to the groupware, "-" for neither, "go" for both.
std::string Writes(const COfficeSchedule& g, const COfficeSchedule& o) {
  std::string s = std::string(g.pending ? "g" : "") + (o.pending ? "o" : "");
  return s.empty() ? "-" : s;
}

// --- the comparison of a pair --------------------------------------------------------------

TEST(ReconcileTest, APairIsWrittenFromItsNewerSide) {
  // Each case changes a freshly built equal pair before Run. The expected writes use the Writes
  // code.
  struct Case {
    const char* label;
    void (*change)(COfficeSchedule& g, COfficeSchedule& o);
    const char* writes;
  } cases[] = {
      {"equal", [](auto&, auto&) {}, "-"},
      {"title differs, Outlook newer",
       [](auto& g, auto& o) {
         // The Outlook side differs and, at 2000 against the default 1000, is the newer one.
         o.detail = "新";
         o.timestamp = "2000";
         (void)g;
       },
       "o"},
      {"title differs, groupware newer",
       [](auto& g, auto& o) {
         o.detail = "新";
         g.timestamp = "2000";
       },
       "g"},
      {"equal timestamps: the groupware wins", [](auto&, auto& o) { o.detail = "新"; }, "g"},
      {"timestamps compare as numbers",
       [](auto& g, auto& o) {
         // As text "999" sorts after "1000", so expecting "o" shows that the timestamps are
         // compared as numbers.
         o.detail = "新";
         g.timestamp = "999";
         o.timestamp = "1000";
       },
       "o"},
      {"a visit destination is no difference",
       [](auto& g, auto& o) {
         // The groupware side differs only in companyName and the Outlook side is newer, yet
         // nothing is written.
         g.companyName = "株式会社テスト";
         o.timestamp = "2000";
       },
       "-"},
      {"a facility on one side only: the newer groupware side writes it",
       [](auto& g, auto&) {
         // The newer groupware side has a facility that Outlook lacks, and that difference alone
         // is enough to write it.
         g.facilities = "第一会議室";
         g.timestamp = "2000";
       },
       "g"},
      {"a known facility on the newer Outlook side is sent",
       [](auto&, auto& o) {
         // "第一会議室" is in options.facility_names, so the newer Outlook value may go to the
         // groupware.
         o.facilities = "第一会議室";
         o.timestamp = "2000";
       },
       "o"},
      {"an unknown location on the newer Outlook side is not",
       [](auto&, auto& o) {
         // "自宅" is not in facility_names, so the newer Outlook location is not sent.
         o.facilities = "自宅";
         o.timestamp = "2000";
       },
       "-"},
      {"the account's own name, which the groupware adds by itself, is no difference",
       [](auto& g, auto& o) {
         // Once own_name "山田 太郎" is removed from the groupware's users, both sides list the same
         // participant.
         g.users = "山田 太郎;佐藤 花子";
         o.users = "佐藤 花子";
         o.timestamp = "2000";
       },
       "-"},
      {"another participant is",
       [](auto& g, auto& o) {
         g.users = "山田 太郎;佐藤 花子";
         o.users = "山田 太郎";
         o.timestamp = "2000";
       },
       "o"},
      {"24:00 equals 00:00 of the next day",
       [](auto& g, auto& o) {
         // The groupware ends at 00:00 on the next day and Outlook ends at 24:00 on the same day.
         // These count as one end time.
         g.endTime = "00:00:00";
         g.endDate = "2010-08-21";
         o.endTime = "24:00:00";
       },
       "-"},
  };
  // Each case gets a fresh fixture. Both partnerIds are checked after every run because pairing
  // through the map sets them even when nothing is written.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Lists l;
    l.options.facility_names = {"第一会議室"};
    l.options.own_name = "山田 太郎";
    l.groupware = {Normal("10", "2010-08-20", "22:00:00", "23:00:00", "定例")};
    l.outlook = {Normal("E1", "2010-08-20", "22:00:00", "23:00:00", "定例")};
    l.map = {{"10", "E1"}};
    c.change(l.groupware[0], l.outlook[0]);
    l.Run();
    EXPECT_EQ(Writes(l.groupware[0], l.outlook[0]), c.writes);
    EXPECT_EQ(l.groupware[0].partnerId, "E1");
    EXPECT_EQ(l.outlook[0].partnerId, "10");
  }
}

// Cases work on a Monday and a Wednesday record of one series. Writes checks only the pair of
// groupware 20 and Outlook E.1.
TEST(ReconcileTest, SeriesCompareTheirRuleEndAndExceptionsAcrossWeekdayRecords) {
  struct Case {
    const char* label;
    void (*change)(Lists& l);
    const char* writes;  // of groupware 20 and Outlook E.1
  } cases[] = {
      {"equal, exceptions gathered over both weekday records", [](Lists&) {}, "-"},
      {"ended early in Outlook",
       [](Lists& l) {
         // Outlook ends the series earlier (limitDate) and is newer.
         l.O("E.1").limitDate = "2010-09-30";
         l.O("E.1").timestamp = "2000";
       },
       "o"},
      {"an exception more in Outlook",
       [](Lists& l) {
         // E.1 already holds 2010-08-16 and 2010-08-18, so this adds a third exception date.
         l.O("E.1").exceptionDates += "2010-08-23\t";
         l.O("E.1").timestamp = "2000";
       },
       "o"},
      {"exceptions as sets: order and blanks do not count",
       [](Lists& l) { l.O("E.1").exceptionDates = " 2010-08-18\t2010-08-16 \t"; }, "-"},
      {"a weekday rule has no day to compare",
       [](Lists& l) {
         // Both sides switch to a weekday rule. The groupware's repeatDay is then cleared, and
         // that difference is not counted.
         for (auto* r : {&l.G("20"), &l.O("E.1")}) r->repeatType = "weekday";
         l.G("20").repeatDay = "";
         l.O("E.1").timestamp = "2000";
       },
       "-"},
      {"a participant more in Outlook, groupware newer",
       [](Lists& l) {
         // Outlook has a participant more, but the groupware is newer, so the groupware side is
         // written.
         l.O("E.1").users = "山田 太郎;佐藤 花子";
         l.G("20").timestamp = "2000";
       },
       "g"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Lists l;
    // Each groupware weekday record has one exception date. Each Outlook record has both dates,
    // which is the union over the two groupware records of the series.
    COfficeSchedule monday = Weekly("20", "2010-08-02", "1", "朝会");
    monday.limitDate = "2010-12-31";
    monday.exceptionDates = "2010-08-16\t";
    COfficeSchedule wednesday = Weekly("21", "2010-08-04", "3", "朝会");
    wednesday.limitDate = "2010-12-31";
    wednesday.exceptionDates = "2010-08-18\t";
    COfficeSchedule e1 = monday, e3 = wednesday;
    e1.id = "E.1";
    e3.id = "E.3";
    e1.exceptionDates = e3.exceptionDates = "2010-08-16\t2010-08-18\t";
    l.groupware = {monday, wednesday};
    l.outlook = {e1, e3};
    l.map = {{"20", "E.1"}, {"21", "E.3"}};
    c.change(l);
    l.Run();
    EXPECT_EQ(Writes(l.G("20"), l.O("E.1")), c.writes);
  }
}

// Groupware 22 and Outlook "E:2010-08-11" are a changed occurrence of the series, marked by the
// colon in the Outlook id.
TEST(ReconcileTest, AWriteOfOnePartOfASeriesWritesAllOfIt) {
  Lists l;
  l.groupware = {Weekly("20", "2010-08-02", "1", "朝会"), Weekly("21", "2010-08-04", "3", "朝会"),
                 Normal("22", "2010-08-11", "10:00:00", "11:00:00", "朝会（変更）")};
  l.outlook = {Weekly("E.1", "2010-08-02", "1", "朝会"), Weekly("E.3", "2010-08-04", "3", "朝会"),
               Normal("E:2010-08-11", "2010-08-11", "10:00:00", "11:00:00", "朝会（変更）")};
  l.map = {{"20", "E.1"}, {"21", "E.3"}, {"22", "E:2010-08-11"}};
  // Only the Wednesday record changed, on the groupware.
  l.G("21").detail = "朝礼";
  l.G("21").timestamp = "2000";
  l.Run();
  // A change in one weekday record marks every groupware record of the series as pending,
  // including the changed occurrence.
  EXPECT_EQ(l.G("20").pending, 1);
  EXPECT_EQ(l.G("21").pending, 1);
  EXPECT_EQ(l.G("22").pending, 1);
  EXPECT_EQ(l.O("E.1").pending + l.O("E.3").pending + l.O("E:2010-08-11").pending, 0);
  // The changed occurrence goes before its series' records.
  EXPECT_EQ(l.groupware.front().id, "22");
}

// Runs once with deletion sync on and once with it off.
TEST(ReconcileTest, ASeriesThatLostAPartIsWrittenAgainEvenWhenEqual) {
  for (bool delete_sync : {true, false}) {
    SCOPED_TRACE(delete_sync);
    Lists l;
    l.options.delete_sync = delete_sync;
    l.groupware = {Weekly("20", "2010-08-02", "1", "朝会")};
    l.outlook = {Weekly("E.1", "2010-08-02", "1", "朝会"),
                 Normal("E:2010-08-11", "2010-08-11", "10:00:00", "11:00:00", "朝会（変更）")};
    // The changed occurrence's groupware entry was deleted.
    l.map = {{"20", "E.1"}, {"22", "E:2010-08-11"}};
    l.Run();
    // The occurrence is marked gone whatever delete_sync is. Only whether its series is rewritten
    // depends on the option.
    EXPECT_EQ(l.O("E:2010-08-11").partnerGone, 1);
    EXPECT_EQ(l.O("E.1").pending, 0);
    // With deletions propagated, the series is written again without the lost part.
    EXPECT_EQ(l.G("20").pending, delete_sync ? 1 : 0);
  }
}

// The groupware occurrence is newer (2000) and ends at 11:00 rather than 11:30, so it wins over
// the Outlook occurrence.
TEST(ReconcileTest, AChangedOccurrenceThatLosesTouchesItsSeries) {
  Lists l;
  l.groupware = {Weekly("20", "2010-08-02", "1", "朝会"),
                 Normal("22", "2010-08-09", "10:00:00", "11:00:00", "朝会（変更）", "2000")};
  l.outlook = {Weekly("E", "2010-08-02", "1", "朝会"),
               Normal("E:2010-08-09", "2010-08-09", "10:00:00", "11:30:00", "朝会（変更）")};
  l.map = {{"20", "E"}, {"22", "E:2010-08-09"}};
  l.Run();
  // Groupware 22 is normal and its partner id holds a colon, so the series record paired with "E",
  // the part before the colon, is marked seriesTouched.
  EXPECT_EQ(l.G("20").seriesTouched, 1);
  EXPECT_EQ(l.G("22").pending, 1);
  EXPECT_EQ(l.O("E:2010-08-09").pending, 0);
}

// --- deletions, the map and what is left alone ----------------------------------------------

TEST(ReconcileTest, AGonePartnerIsMarkedAndCounted) {
  // Map entry 10 lacks its groupware record and entry 11 lacks its Outlook record. Each record
  // that remains is marked gone with the missing partner's id, and both entries leave the map.
  for (bool delete_sync : {true, false}) {
    SCOPED_TRACE(delete_sync);
    Lists l;
    l.options.delete_sync = delete_sync;
    l.groupware = {Normal("11", "2010-08-21", "10:00:00", "11:00:00", "残る")};
    l.outlook = {Normal("E1", "2010-08-20", "10:00:00", "11:00:00", "消えた相手"),
                 Normal("E2", "2010-08-21", "12:00:00", "13:00:00", "別")};
    l.map = {{"10", "E1"}, {"11", "E9"}};
    PartnerGoneCounts gone = l.Run();
    EXPECT_EQ(l.O("E1").partnerGone, 1);
    EXPECT_EQ(l.O("E1").gonePartnerId, "10");
    EXPECT_EQ(l.G("11").partnerGone, 1);
    EXPECT_EQ(l.G("11").gonePartnerId, "E9");
    EXPECT_TRUE(l.O("E1").partnerId.empty());
    EXPECT_TRUE(l.map.empty());
    // The returned counts include gone partners only when deletions are propagated.
    EXPECT_EQ(gone.outlook, delete_sync ? 1 : 0);
    EXPECT_EQ(gone.groupware, delete_sync ? 1 : 0);
    // Without deletion sync the record stays pending, so it is created again.
    EXPECT_EQ(l.O("E1").pending, 1);
  }
}

// Each block checks a series whose weekday records changed in number on one side since the map was
// written.
TEST(ReconcileTest, ASeriesThatGainsOrLosesAWeekdayKeepsItsPairs) {
  {
    SCOPED_TRACE("gained Wednesday");
    Lists l;
    l.options.delete_sync = true;
    l.groupware = {Weekly("20", "2010-08-02", "1", "朝会")};
    l.outlook = {Weekly("E.1", "2010-08-02", "1", "朝会"),
                 Weekly("E.3", "2010-08-04", "3", "朝会")};
    // The map names the series as "E", but Outlook now holds the weekday records E.1 and E.3.
    // Groupware 20 is paired with E.1 and the map entry is rewritten to it.
    l.map = {{"20", "E"}};
    PartnerGoneCounts gone = l.Run();
    EXPECT_EQ(gone.groupware, 0);
    EXPECT_EQ(l.G("20").partnerId, "E.1");
    EXPECT_EQ(l.map, (core::IdMap{{"20", "E.1"}}));
    EXPECT_EQ(l.O("E.3").pending, 1);  // the new weekday goes to the groupware
    EXPECT_TRUE(l.O("E.3").partnerId.empty());
  }
  {
    SCOPED_TRACE("lost Wednesday");
    Lists l;
    l.options.delete_sync = true;
    l.groupware = {Weekly("20", "2010-08-02", "1", "朝会"),
                   Weekly("21", "2010-08-04", "3", "朝会")};
    l.outlook = {Weekly("E", "2010-08-02", "1", "朝会")};
    // The map names two weekday records, but Outlook holds only the plain "E". Groupware 20 takes
    // E, and 21, left without a partner, is counted as gone.
    l.map = {{"20", "E.1"}, {"21", "E.3"}};
    PartnerGoneCounts gone = l.Run();
    EXPECT_EQ(l.G("20").partnerId, "E");
    EXPECT_EQ(l.G("20").partnerGone, 0);
    EXPECT_EQ(l.G("21").partnerGone, 1);  // that weekday is gone
    EXPECT_EQ(gone.groupware, 1);
  }
}

// Each block checks how the filteredOut flag affects pairing, writes and deletions.
TEST(ReconcileTest, FilteredOutRecordsDecideWhatIsCreatedNotWhatIsPaired) {
  {
    SCOPED_TRACE("moved into the past on the groupware: carried over, nothing deleted");
    Lists l;
    l.options.delete_sync = true;
    // The groupware record is filtered out but still keeps its mapped partner and, being newer, is
    // written. Reconcile returns an Outlook gone count of 0.
    l.groupware = {Normal("10", "2010-05-20", "10:00:00", "11:00:00", "定例", "2000")};
    l.groupware[0].filteredOut = true;
    l.outlook = {Normal("E1", "2010-08-20", "10:00:00", "11:00:00", "定例")};
    l.map = {{"10", "E1"}};
    EXPECT_EQ(l.Run().outlook, 0);
    EXPECT_EQ(Writes(l.G("10"), l.O("E1")), "g");
  }
  {
    SCOPED_TRACE("moved from the past into the window in Outlook: carried over");
    Lists l;
    l.groupware = {Normal("10", "2010-05-20", "10:00:00", "11:00:00", "定例")};
    l.groupware[0].filteredOut = true;
    l.outlook = {Normal("E1", "2010-08-25", "10:00:00", "11:00:00", "定例", "2000")};
    l.map = {{"10", "E1"}};
    l.Run();
    EXPECT_EQ(Writes(l.G("10"), l.O("E1")), "o");
  }
  {
    SCOPED_TRACE("filtered out on both sides: left alone");
    Lists l;
    // When both sides are filtered out, nothing is written and the map entry stays.
    l.groupware = {Normal("10", "2010-05-20", "10:00:00", "11:00:00", "定例", "2000")};
    l.outlook = {Normal("E1", "2010-05-21", "10:00:00", "11:00:00", "定例")};
    l.groupware[0].filteredOut = l.outlook[0].filteredOut = true;
    l.map = {{"10", "E1"}};
    l.Run();
    EXPECT_EQ(Writes(l.G("10"), l.O("E1")), "-");
    EXPECT_EQ(l.map, (core::IdMap{{"10", "E1"}}));
  }
  {
    SCOPED_TRACE("unpaired, or its partner gone: never created, never deleted");
    Lists l;
    l.options.delete_sync = true;
    l.groupware = {Normal("10", "2010-05-20", "10:00:00", "11:00:00", "過去"),
                   Normal("11", "2010-05-21", "10:00:00", "11:00:00", "過去の相手なし")};
    l.outlook = {Normal("E1", "2010-05-22", "10:00:00", "11:00:00", "過去"),
                 Normal("E2", "2010-05-23", "10:00:00", "11:00:00", "過去の相手なし")};
    for (auto* list : {&l.groupware, &l.outlook}) {
      for (auto& r : *list) r.filteredOut = true;
    }
    // Entry 11 points at a missing E8 and entry 12 at a missing groupware 12. Both entries are
    // dropped, but since every record is filtered out, none is marked gone or pending.
    l.map = {{"11", "E8"}, {"12", "E2"}};
    EXPECT_EQ(l.Run().groupware + 0, 0);
    for (auto* list : {&l.groupware, &l.outlook}) {
      for (auto& r : *list) {
        SCOPED_TRACE(r.id);
        EXPECT_EQ(r.pending, 0);
        EXPECT_EQ(r.partnerGone, 0);
      }
    }
    EXPECT_TRUE(l.map.empty());
  }
}

// Each block checks input that Reconcile keeps out of pairing, comparison and deletion.
TEST(ReconcileTest, UnmappableAndUnsynchronisedSeriesAreLeftAlone) {
  {
    SCOPED_TRACE("unmappable");
    Lists l;
    l.options.delete_sync = true;
    // Groupware 20 is newer, yet nothing is written because its Outlook partner is the unmappable
    // series E.
    l.groupware = {Weekly("20", "2010-08-02", "1", "朝会", "2000"),
                   Weekly("21", "2010-08-04", "3", "朝会")};
    COfficeSchedule series = Weekly("E", "2010-08-02", "1", "朝会");
    series.unmappable = true;
    l.outlook = {series};
    l.map = {{"20", "E.1"}, {"21", "E.3"}};
    PartnerGoneCounts gone = l.Run();
    EXPECT_EQ(gone.groupware + gone.outlook, 0);
    // Map entries that point into an unmappable series stay unchanged, and nothing counts as gone.
    EXPECT_EQ(l.map, (core::IdMap{{"20", "E.1"}, {"21", "E.3"}}));
    EXPECT_EQ(l.G("20").pending + l.G("21").pending + l.O("E").pending, 0);
    EXPECT_EQ(l.G("20").partnerGone + l.G("21").partnerGone, 0);
  }
  {
    SCOPED_TRACE("a groupware entry that could not be read");
    Lists l;
    l.options.delete_sync = true;
    // Groupware 10 is absent from the list but named as unreadable. Its Outlook partner is then
    // neither gone nor pending, and the map entry is kept.
    l.options.unreadable_groupware_ids = {"10"};
    l.outlook = {Normal("E1", "2010-08-20", "10:00:00", "11:00:00", "定例", "2000")};
    l.map = {{"10", "E1"}};
    EXPECT_EQ(l.Run().outlook, 0);
    EXPECT_EQ(l.O("E1").partnerGone, 0);
    EXPECT_EQ(l.O("E1").pending, 0);
    EXPECT_EQ(l.map, (core::IdMap{{"10", "E1"}}));
  }
  {
    SCOPED_TRACE("yearly, not synchronised");
    Lists l;
    // With yearly_sync off, the yearly Outlook items are neither compared nor created, whether
    // paired or not.
    l.options.yearly_sync = false;
    l.groupware = {Normal("10", "2010-08-20", "", "", "誕生日", "2000")};
    COfficeSchedule paired = Normal("Y1", "2010-08-20", "", "", "誕生日（変更）");
    COfficeSchedule unpaired = Normal("Y2", "2010-09-01", "", "", "記念日");
    paired.yearly = unpaired.yearly = 1;
    l.outlook = {paired, unpaired};
    l.map = {{"10", "Y1"}};
    l.Run();
    EXPECT_EQ(Writes(l.G("10"), l.O("Y1")), "-");
    EXPECT_EQ(l.O("Y2").pending, 0);
    EXPECT_TRUE(l.O("Y2").partnerId.empty());
  }
}

// person and memo switched off: users and memo differences are ignored, both records get the
// matching notCarried bits, and users is emptied on both sides. Facilities stay as they were.
TEST(ReconcileTest, FieldsSwitchedOffAreNotComparedAndNotCarried) {
  Lists l;
  l.options.person = false;
  l.options.memo = false;
  l.groupware = {Normal("10", "2010-08-20", "10:00:00", "11:00:00", "定例")};
  l.outlook = {Normal("E1", "2010-08-20", "10:00:00", "11:00:00", "定例")};
  l.groupware[0].users = "山田 太郎;佐藤 花子";
  l.outlook[0].users = "山田 太郎";
  l.outlook[0].memo = "別のメモ";
  l.outlook[0].facilities = "第一会議室";
  l.groupware[0].facilities = "第一会議室";
  l.map = {{"10", "E1"}};
  l.Run();
  EXPECT_EQ(Writes(l.G("10"), l.O("E1")), "-");
  for (const COfficeSchedule* r : {&l.G("10"), &l.O("E1")}) {
    EXPECT_EQ(r->notCarried, kUsersNotCarried | kMemoNotCarried);
    EXPECT_TRUE(r->users.empty());
    EXPECT_EQ(r->facilities, "第一会議室");
  }
}

// --- pairing by content ------------------------------------------------------------------------

TEST(ReconcileTest, AFirstSyncOfTwoFilledSidesPairsByContent) {
  // Fifty record pairs of four kinds, one for each value of i % 4. Each Outlook copy differs only
  // in how its reader writes times, and it carries a newer timestamp.
  Lists l;
  for (int i = 0; i < 50; ++i) {
    // Day is i % 28 + 1, zero-padded. For example, i = 0 gives "2010-08-01" and i = 30 gives
    // "2010-08-03".
    std::string day = "2010-08-" + std::string(i % 28 < 9 ? "0" : "") + std::to_string(i % 28 + 1);
    COfficeSchedule r;
    switch (i % 4) {
      case 0:
        r = Normal("", day, "10:00:00", "11:00:00", "会議" + std::to_string(i));
        break;
      case 1:
        r = Banner("", day, "2010-09-02", "出張" + std::to_string(i));
        break;
      case 2:
        r = Weekly("", day, "3", "朝会" + std::to_string(i));
        break;
      default:
        r = Normal("", day, "", "", "終日" + std::to_string(i));
    }
    COfficeSchedule g = r, o = r;
    g.id = std::to_string(100 + i);
    o.id = "E" + std::to_string(i);
    // As each reader writes it: the groupware ends at midnight of the next day, Outlook at
    // 24:00 of the day itself; an all-day Outlook item has times of 00:00.
    if (i % 4 == 3) o.endTime = "";
    // i % 4 == 1 is a Banner, whose Outlook copy has 00:00 times. For i = 5, the end is instead
    // written as next-day 00:00 on the groupware and 24:00 on Outlook.
    if (i % 4 == 1) o.setTime = o.endTime = "00:00:00";
    if (i == 5) {
      g.endDate = "2010-08-02";
      g.endTime = "00:00:00";
      o.endDate = "2010-08-01";
      o.endTime = "24:00:00";
    }
    g.timestamp = "1000";
    o.timestamp = "2000";
    l.groupware.push_back(g);
    // Inserting at the front puts the Outlook list in reverse order, so pairing cannot depend on
    // position.
    l.outlook.insert(l.outlook.begin(), o);  // the other order
  }
  // An Outlook item that only looks alike (another start time) stays apart.
  l.outlook.push_back(Normal("E99", "2010-08-01", "10:30:00", "11:00:00", "会議0"));
  PartnerGoneCounts gone = l.Run();
  EXPECT_EQ(gone.groupware + gone.outlook, 0);
  for (const COfficeSchedule& g : l.groupware) {
    SCOPED_TRACE(g.id);
    // Groupware id 100 + i pairs with "E" + i. For example, "137" pairs with "E37".
    EXPECT_EQ(g.partnerId, "E" + std::to_string(std::stoi(g.id) - 100));
    EXPECT_EQ(Writes(g, l.O(g.partnerId)), "-");
  }
  EXPECT_EQ(l.O("E99").pending, 1);
  EXPECT_TRUE(l.O("E99").partnerId.empty());
}

TEST(ReconcileTest, TimestampOrder) {
  // Both numeric: compared by value, and leading zeros do not count ("0099" is less than "100").
  EXPECT_TRUE(TimestampLess("99", "100"));
  EXPECT_TRUE(TimestampLess("0099", "100"));
  EXPECT_FALSE(TimestampLess("100", "100"));
  // "99x" is not a number, so text order applies and '1' sorts before '9'.
  EXPECT_TRUE(TimestampLess("100", "99x"));  // text order where one is no number
  EXPECT_TRUE(TimestampLess("", "1"));
  // The 21-digit value is beyond 64-bit range, yet it still compares as the larger number.
  EXPECT_TRUE(TimestampLess("12345678901234567890", "123456789012345678901"));
}

// --- the indexed steps against nested walks over both lists -------------------------------------

bool Has(std::string_view id, std::string_view part) { return id.starts_with(part); }

// Nested-walk reference for pairing through the map. It finds the first entry with a missing side,
// marks any record on the other side gone with the missing id, erases the entry and restarts,
// because the erase invalidates the iterator. Entries missing on both sides are only erased.
// Afterwards, every surviving entry sets partnerId on each record carrying its ids.
void NestedPairByMap(ScheduleList& groupware, ScheduleList& outlook, core::IdMap& map) {
  bool removed = true;
  while (removed) {
    removed = false;
    for (auto it = map.begin(); it != map.end(); ++it) {
      bool g_found = false, o_found = false;
      for (auto& g : groupware) g_found = g_found || g.id == it->first;
      for (auto& o : outlook) o_found = o_found || o.id == it->second;
      if (g_found && o_found) continue;
      for (auto& g : groupware) {
        if (g_found && g.id == it->first) {
          g.partnerGone = 1;
          g.gonePartnerId = it->second;
        }
      }
      for (auto& o : outlook) {
        if (o_found && o.id == it->second) {
          o.partnerGone = 1;
          o.gonePartnerId = it->first;
        }
      }
      map.erase(it);
      removed = true;
      break;
    }
  }
  for (auto& [gid, oid] : map) {
    for (auto& g : groupware) {
      if (g.id == gid) g.partnerId = oid;
    }
    for (auto& o : outlook) {
      if (o.id == oid) o.partnerId = gid;
    }
  }
}

// Returns the text before the first dot, or the whole string if there is none. For example,
// "E.1.2" gives "E".
std::string_view CutAtDot(std::string_view s) { return s.substr(0, s.find('.')); }

// Nested-walk reference for the comparison step. It runs after pairing, so records arrive with
// partnerId and partnerGone already set, and it clears pending on the side that is not to be
// written.
PartnerGoneCounts NestedCompare(ScheduleList& groupware, ScheduleList& outlook,
                                const ReconcileOptions& options) {
  PartnerGoneCounts gone;
  // Gone partners count only when deletions are propagated.
  if (options.delete_sync) {
    for (auto& g : groupware) gone.groupware += g.partnerGone;
    for (auto& o : outlook) gone.outlook += o.partnerGone;
  }
  const bool del = options.delete_sync;
  for (auto& g : groupware) {
    // With deletion sync on, gone records are skipped: their deletion, not a write, is what
    // happens to them.
    if (g.pending != 1 || (del && g.partnerGone)) continue;
    for (auto& o : outlook) {
      if (o.pending != 1 || (del && o.partnerGone)) continue;
      bool sibling_gone = false;
      // sibling_gone is true if any Outlook record whose id starts with the part before the dot is
      // gone. The check is by plain prefix, so "E1" also matches "E12".
      if (del && o.id.find('.') != std::string::npos) {
        std::string_view s = std::string_view(o.id).substr(0, o.id.find('.'));
        for (auto& other : outlook)
          sibling_gone = sibling_gone || (Has(other.id, s) && other.partnerGone == 1);
      }
      if (g.partnerId.empty() || g.partnerId != o.id) continue;
      // Yearly items are dropped from comparison when yearly_sync is off, with every flag of both
      // records cleared.
      if (o.yearly == 1 && !options.yearly_sync) {
        g.pending = g.partnerGone = g.seriesTouched = 0;
        o.pending = o.partnerGone = o.seriesTouched = 0;
        continue;
      }
      // Exception dates are gathered from all live groupware records that share the partner's
      // series id before the dot. They are then sorted and deduplicated, so E.1 compares against
      // the union of the Monday and Wednesday exceptions.
      std::vector<std::string> dates;
      for (auto& other : groupware) {
        if (CutAtDot(other.partnerId) != CutAtDot(g.partnerId) || other.partnerGone != 0) continue;
        for (auto& d : steps::ExceptionSet(other.exceptionDates)) dates.push_back(d);
      }
      std::sort(dates.begin(), dates.end());
      dates.erase(std::unique(dates.begin(), dates.end()), dates.end());
      if (steps::PairEqual(g, o, dates, options.own_name)) {
        o.pending = 0;
        // An equal series record stays pending when a sibling was lost, so the series is rewritten
        // without that part.
        if (!(g.type == "regular" && sibling_gone)) g.pending = 0;
      } else if (TimestampLess(g.timestamp, o.timestamp)) {
        g.pending = 0;
      } else {
        o.pending = 0;
        // A normal groupware record whose partner id holds a colon is a changed occurrence. Series
        // records paired with the id before the colon are marked seriesTouched.
        size_t colon = g.partnerId.find(':');
        if (g.type == "normal" && colon != std::string::npos) {
          for (auto& other : groupware) {
            if (other.partnerId == g.partnerId.substr(0, colon)) other.seriesTouched = 1;
          }
        }
      }
      // When the records are otherwise equal but their facilities differ, a newer Outlook facility
      // is sent only if it is one of facility_names. Otherwise, including on equal timestamps, the
      // groupware side is written.
      if (g.pending == 0 && o.pending == 0 && g.facilities != o.facilities) {
        if (TimestampLess(g.timestamp, o.timestamp)) {
          for (auto& name : options.facility_names) {
            if (name == o.facilities) o.pending = 1;
          }
        } else {
          g.pending = 1;
        }
      }
    }
  }
  // Spreads pending over whole series: the ':' pass runs first, then the '.' pass. For example,
  // with partnerId "E.3", the ':' pass looks for the prefix "E.3:" while the '.' pass uses "E",
  // marking E.1, E.3 and E:2010-08-11, since all begin with "E".
  for (char sep : {':', '.'}) {
    for (auto& g : groupware) {
      if (g.pending != 1 || g.partnerId.empty()) continue;
      size_t at = g.partnerId.find(sep);
      std::string b = at == std::string::npos ? g.partnerId + sep : g.partnerId.substr(0, at);
      for (auto& other : groupware) {
        if (!other.partnerId.empty() && Has(other.partnerId, b)) other.pending = 1;
      }
    }
    // A gone Outlook record whose id lacks the separator marks as pending every groupware record
    // whose partner id begins with that id plus the separator.
    for (auto& o : outlook) {
      if (o.partnerGone != 1 || o.id.find(sep) != std::string::npos) continue;
      for (auto& other : groupware) {
        if (!other.partnerId.empty() && Has(other.partnerId, o.id + sep)) other.pending = 1;
      }
    }
  }
  return gone;
}

// Runs the same steps in the same order for both variants, swapping only the pairing and
// comparison steps, so any difference in results comes from those two. The held pairs from
// PreparePairs are restored after pairing and handed to LeaveAlone at the end.
template <typename Pair, typename Compare>
PartnerGoneCounts Pipeline(Lists& l, Pair pair, Compare compare) {
  steps::SuppressFields(l.groupware, l.outlook, l.options);
  steps::HeldPairs held = steps::PreparePairs(l.groupware, l.outlook, l.map, l.options);
  pair(l.groupware, l.outlook, l.map);
  steps::RestoreHeld(held, l.groupware, l.outlook, l.map);
  steps::PairByContent(l.groupware, l.outlook, l.options);
  steps::OrderOccurrences(l.groupware);
  PartnerGoneCounts gone = compare(l.groupware, l.outlook, l.options);
  steps::LeaveAlone(held, l.groupware, l.outlook, l.options);
  return gone;
}

// One line per record, covering its ids and three flags in list order. Comparing these strings
// therefore also checks the record order left by OrderOccurrences.
std::string Flags(const ScheduleList& list) {
  std::ostringstream out;
  for (const COfficeSchedule& r : list) {
    out << r.id << "|" << r.partnerId << "|" << r.gonePartnerId << "|" << r.pending << r.partnerGone
        << r.seriesTouched << "\n";
  }
  return out.str();
}

// Random lists full of what makes the nested walks' order matter: weekday records and changed
// occurrences of one series, gone partners, equal and unnumbered timestamps, an Outlook id
// named twice in the map, ids with several separators, empty ids, and EntryIDs that begin
// with other EntryIDs.
Lists RandomLists(std::mt19937& rng) {
  // Returns a uniformly chosen element of any array or std::array.
  auto pick = [&](auto&& options) {
    std::uniform_int_distribution<size_t> d(0, std::size(options) - 1);
    return options[d(rng)];
  };
  // True in about percent cases out of 100.
  auto chance = [&](int percent) {
    return std::uniform_int_distribution<int>(0, 99)(rng) < percent;
  };
  // The empty entry yields empty ids. "E1" being a prefix of "E12" tests the prefix matches, and
  // the suffixes add weekday, occurrence and repeated separators.
  const char* entries[] = {"E1", "E2", "E12", "E3", "F", ""};
  const char* suffixes[] = {"", "", ".1", ".3", ".5", ":2010-08-11", ":2010-08-18", ".1.2", "::"};
  const char* types[] = {"normal", "regular", "regular", "banner", "other"};
  const char* details[] = {"a", "a", "a", "b"};
  const char* stamps[] = {"100", "0100", "99", "200", "abc", ""};
  const char* dates[] = {"", "2010-08-11\t", "2010-08-18\t", "2010-08-11\t2010-08-18\t"};
  const char* facilities[] = {"", "", "F1", "F2"};
  auto record = [&](std::string id) {
    COfficeSchedule r =
        Normal(std::move(id), pick(std::array{"2010-08-11", "2010-08-12"}),
               pick(std::array{"", "10:00:00"}), pick(std::array{"", "11:00:00", "24:00:00"}),
               pick(details), pick(stamps));
    r.type = pick(types);
    if (r.type == "regular") {
      r.repeatType = "week";
      r.repeatDay = pick(std::array{"1", "3"});
    }
    r.exceptionDates = pick(dates);
    r.facilities = pick(facilities);
    r.users = pick(std::array{"", "u"});
    r.yearly = chance(5);
    r.filteredOut = chance(8);
    return r;
  };
  Lists l;
  l.options.delete_sync = chance(60);
  l.options.yearly_sync = chance(70);
  l.options.person = chance(80);
  l.options.facility_names = {"F1"};
  // Between 0 and 14 Outlook records, with ids that can repeat.
  int outlook_count = std::uniform_int_distribution<int>(0, 14)(rng);
  for (int i = 0; i < outlook_count; ++i) {
    COfficeSchedule r = record(std::string(pick(entries)) + pick(suffixes));
    r.unmappable = chance(3);
    l.outlook.push_back(r);
  }
  int groupware_count = std::uniform_int_distribution<int>(0, 12)(rng);
  for (int i = 0; i < groupware_count; ++i) {
    // Ids run "10" to "20" through i % 11, so a twelfth record repeats "10". About one in twenty
    // ids is empty.
    l.groupware.push_back(record(chance(5) ? "" : std::to_string(10 + i % 11)));
  }
  int pairs = std::uniform_int_distribution<int>(0, 12)(rng);
  for (int i = 0; i < pairs; ++i) {
    // Groupware ids in the map range up to "23", so some name no record. Assigning through map[g]
    // overwrites an earlier entry with the same key.
    std::string g =
        chance(85) ? std::to_string(10 + std::uniform_int_distribution<int>(0, 13)(rng)) : "";
    std::string o =
        chance(80) && !l.outlook.empty()
            ? l.outlook[std::uniform_int_distribution<size_t>(0, l.outlook.size() - 1)(rng)].id
            : std::string(pick(entries)) + pick(suffixes);
    l.map[g] = o;
  }
  return l;
}

TEST(ReconcileTest, IndexedStepsGiveWhatNestedWalksGive) {
  // The fixture is copied before either run, so both pipelines start from the same input. The
  // first mismatch stops the test and reports its seed.
  for (unsigned seed = 1; seed <= 3000; ++seed) {
    std::mt19937 rng(seed);
    Lists indexed = RandomLists(rng);
    Lists nested = indexed;
    PartnerGoneCounts a = Pipeline(indexed, steps::PairByMap, steps::Compare);
    PartnerGoneCounts b = Pipeline(nested, NestedPairByMap, NestedCompare);
    ASSERT_EQ(Flags(indexed.groupware), Flags(nested.groupware)) << "seed " << seed;
    ASSERT_EQ(Flags(indexed.outlook), Flags(nested.outlook)) << "seed " << seed;
    ASSERT_EQ(indexed.map, nested.map) << "seed " << seed;
    ASSERT_EQ(a.groupware, b.groupware) << "seed " << seed;
    ASSERT_EQ(a.outlook, b.outlook) << "seed " << seed;
  }
}

}  // namespace
}  // namespace schedule
