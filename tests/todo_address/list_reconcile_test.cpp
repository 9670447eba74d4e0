#include "todo_address/list_reconcile.h"

#include <gtest/gtest.h>

namespace todo_address {
namespace {

CToDo ToDo(std::string id, std::string timestamp, std::string name, std::string due = "2026-12-20",
           std::string priority = "1") {
  CToDo r;
  r.id = std::move(id);
  r.timestamp = std::move(timestamp);
  r.name = std::move(name);
  r.limitDate = std::move(due);
  r.priority = std::move(priority);
  r.finish = "0";
  return r;
}

CAddress Address(std::string id, std::string timestamp, std::string last, std::string first,
                 std::string tel, std::string mail) {
  CAddress r;
  r.id = std::move(id);
  r.timestamp = std::move(timestamp);
  r.lastName = std::move(last);
  r.firstName = std::move(first);
  r.tel = std::move(tel);
  r.mail = std::move(mail);
  return r;
}

TEST(ListReconcileTest, TheIdMapPairsWhatItCanAndMarksWhatLostItsPartner) {
  std::vector<CToDo> groupware = {ToDo("G1", "1", "a"), ToDo("G2", "1", "b")};
  std::vector<CToDo> outlook = {ToDo("O1", "1", "a"), ToDo("O3", "1", "c")};
  core::IdMap map = {{"G1", "O1"}, {"G2", "O2"}, {"G3", "O3"}, {"G4", "O4"}};
  ApplyIdMap(map, groupware, outlook);
  EXPECT_EQ(map, (core::IdMap{{"G1", "O1"}}));
  EXPECT_EQ(groupware[0].partnerId, "O1");
  EXPECT_EQ(outlook[0].partnerId, "G1");
  // G2's task is gone, and so is G3's entry: their partners are marked and lose their pair.
  EXPECT_EQ(groupware[1].partnerGone, 1);
  EXPECT_EQ(groupware[1].partnerId, "");
  EXPECT_EQ(groupware[1].gonePartnerId, "O2");
  EXPECT_EQ(outlook[1].partnerGone, 1);
  EXPECT_EQ(outlook[1].gonePartnerId, "G3");
  EXPECT_EQ(groupware[0].partnerGone + outlook[0].partnerGone, 0);
}

TEST(ListReconcileTest, ToDoMatchAndCompareFields) {
  struct Case {
    const char* what;
    void (*change)(CToDo&);
    bool matches;
    bool same;
  };
  const Case cases[] = {
      {"nothing", [](CToDo&) {}, true, true},
      {"category", [](CToDo& r) { r.category = "私用"; }, true, true},
      {"memo", [](CToDo& r) { r.memo = "x"; }, true, false},
      {"name", [](CToDo& r) { r.name = "other"; }, false, false},
      {"due date", [](CToDo& r) { r.limitDate = "2026-12-21"; }, false, false},
      {"priority", [](CToDo& r) { r.priority = "2"; }, false, false},
      {"priority beyond Outlook's", [](CToDo& r) { r.priority = "5"; }, false, false},
      {"finished", [](CToDo& r) { r.finish = "1"; }, true, false},
      // A reopened ToDo keeps no completion date that counts.
      {"completion date of an open one", [](CToDo& r) { r.endDate = "2026-12-01"; }, true, true},
  };
  for (const Case& c : cases) {
    CToDo a = ToDo("G", "1", "report");
    CToDo b = ToDo("O", "1", "report");
    c.change(b);
    EXPECT_EQ(ContentMatches(a, b), c.matches) << c.what;
    EXPECT_EQ(SameContent(a, b), c.same) << c.what;
  }
  CToDo a = ToDo("G", "1", "report");
  CToDo b = ToDo("O", "1", "report", "2026-12-20", "3");
  a.priority = "2";  // both stand for high importance
  EXPECT_TRUE(ContentMatches(a, b));
  a.finish = b.finish = "1";
  a.endDate = "2026-12-01";
  EXPECT_FALSE(SameContent(a, b));
  b.endDate = "2026-12-01";
  EXPECT_TRUE(SameContent(a, b));
}

TEST(ListReconcileTest, AddressMatchAndCompareFields) {
  struct Case {
    const char* what;
    void (*change)(CAddress&);
    bool matches;
    bool same;
  };
  const Case cases[] = {
      {"nothing", [](CAddress&) {}, true, true},
      {"last name", [](CAddress& r) { r.lastName = "佐藤"; }, false, true},
      {"first name", [](CAddress& r) { r.firstName = "二郎"; }, false, true},
      {"group", [](CAddress& r) { r.group = "営業"; }, true, true},
      {"telephone only", [](CAddress& r) { r.tel = "03-9999"; }, true, false},
      {"mail only", [](CAddress& r) { r.mail = "b@x"; }, true, false},
      {"telephone and mail",
       [](CAddress& r) {
         r.tel = "03-9";
         r.mail = "b@x";
       },
       false, false},
      {"reading", [](CAddress& r) { r.lastYomi = "すずき"; }, true, false},
      {"reading not kana on one side",
       [](CAddress& r) {
         r.lastYomi = "";
         r.lastYomiUnfit = true;
       },
       true, true},
      {"position", [](CAddress& r) { r.post = "部長"; }, true, false},
      {"memo", [](CAddress& r) { r.memo = "m"; }, true, false},
  };
  for (const Case& c : cases) {
    CAddress a = Address("G", "1", "鈴木", "一郎", "03-1111", "a@x");
    a.lastYomi = "すすき";
    CAddress b = a;
    b.id = "O";
    c.change(b);
    EXPECT_EQ(ContentMatches(a, b), c.matches) << c.what;
    EXPECT_EQ(SameContent(a, b), c.same) << c.what;
  }
  // Empty numbers and addresses are no evidence; nor are empty names.
  EXPECT_FALSE(
      ContentMatches(Address("G", "1", "鈴木", "", "", ""), Address("O", "1", "鈴木", "", "", "")));
  EXPECT_FALSE(ContentMatches(Address("G", "1", "", "", "03", "a@x"),
                              Address("O", "1", "", "", "03", "a@x")));
  EXPECT_TRUE(ContentMatches(Address("G", "1", "", "社長", "", "a@x"),
                             Address("O", "1", "", "社長", "", "a@x")));
}

TEST(ListReconcileTest, TheNewerSideWinsAndTheGroupwareWinsTies) {
  struct Case {
    const char* groupware_time;
    const char* outlook_time;
    int groupware_pending;
    int outlook_pending;
  };
  const Case cases[] = {{"200", "100", 1, 0},
                        {"100", "200", 0, 1},
                        {"100", "100", 1, 0},
                        {"99", "100", 0, 1}};  // numbers, not texts
  for (const Case& c : cases) {
    std::vector<CToDo> groupware = {ToDo("G", c.groupware_time, "a")};
    std::vector<CToDo> outlook = {ToDo("O", c.outlook_time, "a")};
    outlook[0].memo = "changed";
    core::IdMap map = {{"G", "O"}};
    ApplyIdMap(map, groupware, outlook);
    Reconcile(groupware, outlook, false);
    EXPECT_EQ(groupware[0].pending, c.groupware_pending) << c.groupware_time;
    EXPECT_EQ(outlook[0].pending, c.outlook_pending) << c.outlook_time;
  }
}

TEST(ListReconcileTest, ContentPairsOnlyRecordsThatHaveNoPartner) {
  // O1 is G1's partner from the last run; G2, new on the groupware, looks the same as O1 but
  // must not take it over: it is created in Outlook instead.
  std::vector<CToDo> groupware = {ToDo("G2", "5", "a"), ToDo("G1", "1", "a"), ToDo("G3", "1", "b")};
  std::vector<CToDo> outlook = {ToDo("O1", "1", "a"), ToDo("O3", "1", "b"), ToDo("O4", "1", "b")};
  core::IdMap map = {{"G1", "O1"}};
  ApplyIdMap(map, groupware, outlook);
  Reconcile(groupware, outlook, false);
  EXPECT_EQ(groupware[0].partnerId, "");
  EXPECT_EQ(groupware[0].pending, 1);
  EXPECT_EQ(outlook[0].partnerId, "G1");
  EXPECT_EQ(groupware[1].pending + outlook[0].pending, 0);
  // Each record pairs once: G3 takes the first of its look-alikes, the second stays to be sent.
  EXPECT_EQ(groupware[2].partnerId, "O3");
  EXPECT_EQ(outlook[1].partnerId, "G3");
  EXPECT_EQ(groupware[2].pending + outlook[1].pending, 0);
  EXPECT_EQ(outlook[2].partnerId, "");
  EXPECT_EQ(outlook[2].pending, 1);
}

TEST(ListReconcileTest, NamesakesWithoutMailAreNotMerged) {
  std::vector<CAddress> groupware = {Address("G", "1", "田中", "実", "03-1111", "")};
  std::vector<CAddress> outlook = {Address("O", "1", "田中", "実", "06-2222", "")};
  core::IdMap map;
  ApplyIdMap(map, groupware, outlook);
  Reconcile(groupware, outlook, false);
  EXPECT_EQ(groupware[0].partnerId, "");
  EXPECT_EQ(outlook[0].partnerId, "");
  EXPECT_EQ(groupware[0].pending + outlook[0].pending, 2);  // each is created on the other side
}

TEST(ListReconcileTest, ThePastDataLimitDecidesWhatIsCreatedNotWhatIsPaired) {
  // A task postponed in Outlook out of the past: its pair is compared, and the new due date
  // goes to the groupware.
  std::vector<CToDo> groupware = {ToDo("G1", "1", "a", "2026-12-01"),
                                  ToDo("G2", "1", "b", "2026-11-01")};
  std::vector<CToDo> outlook = {ToDo("O1", "2", "a", "2026-12-30"),
                                ToDo("O2", "2", "b", "2026-11-02")};
  groupware[0].filteredOut = groupware[1].filteredOut = outlook[1].filteredOut = true;
  core::IdMap map = {{"G1", "O1"}, {"G2", "O2"}};
  ApplyIdMap(map, groupware, outlook);
  Reconcile(groupware, outlook, false);
  EXPECT_EQ(groupware[0].pending, 0);
  EXPECT_EQ(outlook[0].pending, 1);
  // Both past: left alone, the pair stays.
  EXPECT_EQ(groupware[1].pending + outlook[1].pending, 0);
  EXPECT_EQ(groupware[1].partnerId, "O2");
}

TEST(ListReconcileTest, WithDeletionSyncGoneRecordsWaitForTheWritersAndAreCounted) {
  auto run = [](bool delete_sync) {
    std::vector<CToDo> groupware = {ToDo("G1", "1", "a"), ToDo("G2", "1", "b", "2026-01-01")};
    std::vector<CToDo> outlook = {ToDo("O3", "1", "c"), ToDo("O9", "1", "a")};
    groupware[1].filteredOut = true;
    core::IdMap map = {{"G1", "O1"}, {"G2", "O2"}, {"G3", "O3"}};
    ApplyIdMap(map, groupware, outlook);
    GoneCounts counts = Reconcile(groupware, outlook, delete_sync);
    return std::make_tuple(groupware, outlook, counts);
  };
  auto [groupware, outlook, counts] = run(true);
  // A past record is never deleted for its lost partner, so it does not count.
  EXPECT_EQ(counts.groupware, 1);
  EXPECT_EQ(counts.outlook, 1);
  // G1 lost its task: with deletion sync it is no candidate for O9, which looks the same.
  EXPECT_EQ(groupware[0].partnerId, "");
  EXPECT_EQ(outlook[1].partnerId, "");
  auto [groupware2, outlook2, counts2] = run(false);
  EXPECT_EQ(counts2.groupware + counts2.outlook, 0);
  // Without it, G1 takes part as an unpaired record.
  EXPECT_EQ(groupware2[0].partnerId, "O9");
}

}  // namespace
}  // namespace todo_address
