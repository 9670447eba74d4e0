/*
 * Tests for the writers that carry reconciled records to each side. They build the per-record
 * XML-RPC structs sent to the groupware, write tasks and contacts into a local Outlook store
 * wrapped with injected faults, and send groupware sync documents through a scripted session. The
 * fixture wires a ListWriteRun whose callbacks capture the last error, the per-run error list and
 * user notices, so each test checks what was reported as well as which pairs, counts and deleted
 * lists changed. Sends go record by record unless allAtOnce is set. A fault on one record is
 * reported and the rest go on, while a transport failure or a cancel ends the phase.
 */
#include "todo_address/list_writers.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <deque>

#include "groupware/api_client.h"
#include "groupware/request_builder.h"
#include "httpx/httpx.h"
#include "mock/engine_doubles.h"
#include "mock/outlook_faults.h"
#include "mock/scripted_host.h"
#include "mock/temp_folder.h"
#include "outlook/localstore/local_store.h"
#include "platform/shell.h"

namespace todo_address {
namespace {

using outlook::ContactItem;
using outlook::DateTime;
using outlook::TaskItem;
using testing::HasSubstr;
using testing::Not;
using testing_support::HostCall;
using testing_support::OutlookFault;

// Builds one struct member as the writers emit it, with the value as a string and a trailing CR
// LF, so expected documents compare byte for byte.
std::string Member(const char* name, const char* value) {
  return std::string("<member><name>") + name + "</name><value><string>" + value +
         "</string></value></member>\r\n";
}
// kOpen and kClose frame each record's struct. The deletion struct checked near the end closes
// without kClose's indentation.
constexpr const char* kOpen = "<value>\r\n<struct>\r\n";
constexpr const char* kClose = "       </struct>\r\n      </value>\r\n";

// The record is left pending; the tests set pending to 0 when a record must not be sent. An empty
// partner makes it a new entry rather than a change.
CToDo ToDo(std::string name, std::string partner = "") {
  CToDo r;
  r.name = std::move(name);
  r.partnerId = std::move(partner);
  r.category = "仕事";
  r.priority = "1";
  r.limitDate = "2026-12-20";
  r.finish = "0";
  return r;
}

TEST(BuildStructTest, ToDoItemsLeaveEmptyMembersOut) {
  CToDo entry = ToDo("a<b");
  // A new entry sends method entry and a clientId but no id. The name is XML-escaped, and empty
  // members such as memo and dateEnd are left out; the members that are sent follow a fixed order.
  EXPECT_EQ(BuildToDoStruct(entry, 100, false, nullptr),
            std::string(kOpen) + Member("method", "entry") + Member("clientId", "100") +
                Member("name", "a&lt;b") + Member("categories", "仕事") + Member("priority", "1") +
                Member("limitDate", "2026-12-20") + Member("finish", "0") + kClose);

  CToDo done = ToDo("x", "55");
  done.memo = "m";
  done.finish = "1";
  done.endDate = "2026-12-10";
  EXPECT_EQ(BuildToDoStruct(done, 103, false, nullptr),
            std::string(kOpen) + Member("method", "modify") + Member("id", "55") +
                Member("clientId", "103") + Member("name", "x") + Member("memo", "m") +
                Member("categories", "仕事") + Member("priority", "1") +
                Member("limitDate", "2026-12-20") + Member("dateEnd", "2026-12-10") +
                Member("finish", "1") + kClose);
}

TEST(BuildStructTest, ADueDateClearedHereIsClearedOnTheServer) {
  CToDo cleared = ToDo("x", "55");
  cleared.limitDate.clear();
  CToDo partner = ToDo("x");
  // The fourth argument is the record's partner. A paired record whose due date was cleared sends
  // an empty limitDate so the server clears it too.
  EXPECT_THAT(BuildToDoStruct(cleared, 100, false, &partner), HasSubstr(Member("limitDate", "")));
  // The server's due date was none this side can hold: it stays the server's.
  partner.limitDate.clear();
  partner.dueDateUnheld = true;
  EXPECT_THAT(BuildToDoStruct(cleared, 100, false, &partner), Not(HasSubstr("limitDate")));
  // A new entry without one sends none.
  cleared.partnerId.clear();
  EXPECT_THAT(BuildToDoStruct(cleared, 100, false, nullptr), Not(HasSubstr("limitDate")));
}

// Settled records are not sent, and neither are unpaired past records. A record whose partner is
// gone is not sent when the third argument, deletion sync, is true.
TEST(BuildStructTest, RecordsThatAreNotSentGiveNoItem) {
  CToDo settled = ToDo("a");
  settled.pending = 0;
  CToDo gone = ToDo("a");
  gone.partnerGone = 1;
  CToDo past = ToDo("a");
  past.filteredOut = true;
  EXPECT_EQ(BuildToDoStruct(settled, 100, false, nullptr), "");
  EXPECT_EQ(BuildToDoStruct(gone, 100, true, nullptr), "");
  EXPECT_NE(BuildToDoStruct(gone, 100, false, nullptr), "");  // written back instead
  EXPECT_EQ(BuildToDoStruct(past, 100, false, nullptr), "");
  past.partnerId = "9";  // a pair with one past record is written like any other
  EXPECT_NE(BuildToDoStruct(past, 100, false, nullptr), "");
}

TEST(BuildStructTest, AddressItemsSendEmptyMembersButNoUnfitReading) {
  CAddress r;
  r.lastName = "山田";
  r.firstName = "陽子";
  r.lastYomi = "やまだ";
  r.firstYomiUnfit = true;
  r.tel = "03";
  r.partnerId = "30";
  // An address struct sends mail, memo and post even when they are empty, but firstYomi is missing
  // because it was marked unfit. A settled address gives empty text.
  EXPECT_EQ(BuildAddressStruct(r, 101, false),
            std::string(kOpen) + Member("method", "modify") + Member("id", "30") +
                Member("clientId", "101") + Member("firstName", "陽子") +
                Member("lastName", "山田") + Member("lastYomi", "やまだ") + Member("mail", "") +
                Member("memo", "") + Member("tel", "03") + Member("post", "") + kClose);
  r.pending = 0;
  EXPECT_EQ(BuildAddressStruct(r, 101, false), "");
}

// Answers sync documents from a script: a status and an answer per send.
class ScriptedSession : public testing_support::NoSession {
 public:
  // Logs each send's method and items and echoes the items back as the sent document, then answers
  // from the front of replies. A send beyond the script fails the test and returns -1.
  int SendSync(int method, std::string_view items, std::string* document,
               std::string* answer) override {
    methods.push_back(method);
    sent.emplace_back(items);
    *document = std::string(items);
    if (replies.empty()) {
      ADD_FAILURE() << "unexpected send: " << items;
      return -1;
    }
    auto [status, text] = replies.front();
    replies.pop_front();
    *answer = text;
    return status;
  }
  std::deque<std::pair<int, std::string>> replies;
  std::vector<std::string> sent;
  std::vector<int> methods;
};

// A success answer lists each handled record's server id with the clientId it was sent under. The
// writer uses that clientId to find which record to pair.
std::string Result(std::vector<std::pair<std::string, int>> entries) {
  std::string text = "<methodResponse><params><param><value><array><data>";
  for (const auto& [id, client] : entries) {
    text += "<value><struct><member><name>id</name><value><string>" + id +
            "</string></value></member><member><name>method</name><value><string>entry"
            "</string></value></member><member><name>clientId</name><value><string>" +
            std::to_string(client) + "</string></value></member></struct></value>";
  }
  return text + "</data></array></value></param></params></methodResponse>";
}

// A fault answer carries a code and a message. The writers report them as the message followed by
// the code in parentheses.
std::string Fault(int code, const std::string& message) {
  return "<methodResponse><fault><value><struct><member><name>faultCode</name><value><int>" +
         std::to_string(code) +
         "</int></value></member><member><name>faultString</name><value><string>" + message +
         "</string></value></member></struct></value></fault></methodResponse>";
}

class ListWritersTest : public ::testing::Test {
 protected:
  // The run is never aborted and every notice answers 0, so only sends end a phase early; error
  // texts and notices are kept for the assertions.
  ListWritersTest() {
    run_.aborted = [] { return false; };
    run_.set_last_error = [this](std::string text) { last_error_ = std::move(text); };
    run_.add_run_error = [this](std::string text) { run_errors_.push_back(std::move(text)); };
    run_.notice = [this](std::string_view text, unsigned) {
      notices_.emplace_back(text);
      return 0;
    };
  }

  std::shared_ptr<outlook::Items> Folder(int number) {
    // Reaches a default folder of the local store through the same namespace calls the writers use
    // on the application.
    return app_->GetNamespace("MAPI")->GetDefaultFolder(number)->Items();
  }
  template <typename Item>
  std::shared_ptr<Item> Add(int folder, int type, const std::string& subject) {
    // The item is saved so that it gets an entry ID. A contact also takes the subject as its last
    // name so that it has a name.
    auto item = std::dynamic_pointer_cast<Item>(Folder(folder)->Add(type));
    item->SetSubject(subject);
    if constexpr (std::is_same_v<Item, ContactItem>) item->SetLastName(subject);
    item->Save();
    return item;
  }
  template <typename Item>
  std::shared_ptr<Item> Get(const std::string& id) {
    return std::dynamic_pointer_cast<Item>(app_->GetNamespace("MAPI")->GetItemFromID(id));
  }

  testing_support::TempFolder temp_;
  // The fixed clock keeps the timestamps in the store and the log the same on every run.
  platform::FixedClock clock_{platform::FromEpochSeconds(1'800'000'000)};
  platform::NullShell shell_;
  core::Log log_{clock_, temp_.path() + "log/", shell_};
  testing_support::ScriptedHost host_;
  std::shared_ptr<testing_support::OutlookFaults> faults_ =
      std::make_shared<testing_support::OutlookFaults>();
  // Every store call passes through the fault wrapper, so a test can make a named method throw for
  // an item with a given subject.
  std::shared_ptr<outlook::Application> app_ = testing_support::WrapWithFaults(
      outlook::localstore::OpenLocalStore(temp_.path() + "store.db", clock_), faults_);
  ListWriteRun run_;
  std::string last_error_;
  std::vector<std::string> run_errors_;
  std::vector<std::string> notices_;
  ScriptedSession session_;
  core::WriteCounts counts_;
};

TEST_F(ListWritersTest, TasksAreCreatedAndChangedWithEveryProperty) {
  auto old = Add<TaskItem>(outlook::kFolderTasks, outlook::kTaskItem, "old");
  old->SetDueDate({2026, 12, 1, 0, 0, 0});
  old->Save();
  std::vector<CToDo> groupware = {ToDo("new"), ToDo("renamed", old->EntryID())};
  groupware[0].priority = "5";
  groupware[0].finish = "1";
  groupware[0].endDate = "2026-12-10";
  groupware[0].memo = "a\r\nb";
  groupware[1].limitDate.clear();  // cleared on the groupware
  std::vector<CToDo> outlook, deleted;
  ASSERT_EQ(WriteOutlookTasks(*app_, {}, run_, host_, log_, groupware, outlook, deleted, counts_),
            0);
  EXPECT_EQ(counts_.created, 1);
  EXPECT_EQ(counts_.changed, 1);
  // The writer stores each created item's entry ID in the record's partnerId, which is how the
  // test finds the new task.
  auto made = Get<TaskItem>(groupware[0].partnerId);
  ASSERT_TRUE(made);
  EXPECT_EQ(made->Subject(), "new");
  EXPECT_EQ(made->Categories(), "仕事");
  EXPECT_EQ(made->DueDate(), (DateTime{2026, 12, 20, 0, 0, 0}));
  EXPECT_EQ(made->Importance(), 2);
  EXPECT_EQ(made->Body(), "a\r\nb");
  EXPECT_TRUE(made->Complete());
  EXPECT_EQ(made->DateCompleted(), (DateTime{2026, 12, 10, 0, 0, 0}));
  EXPECT_FALSE(made->ReminderSet());
  auto changed = Get<TaskItem>(old->EntryID());
  EXPECT_EQ(changed->Subject(), "renamed");
  EXPECT_EQ(changed->DueDate(), outlook::kNoDate);
  EXPECT_FALSE(changed->Complete());
  EXPECT_TRUE(run_errors_.empty());
}

TEST_F(ListWritersTest, ATaskThatVanishedSinceTheReadIsMadeAnewAndTakesThePair) {
  std::vector<CToDo> groupware = {ToDo("report", "vanished-id")};
  groupware[0].id = "G";
  // The pair names an entry that is no longer in the store. Instead of failing, the writer creates
  // a new task and points the groupware record at it, so the bank saved afterwards maps G only to
  // the new ID.
  std::vector<CToDo> outlook = {ToDo("report", "G")};
  outlook[0].id = "vanished-id";
  std::vector<CToDo> deleted;
  ASSERT_EQ(WriteOutlookTasks(*app_, {}, run_, host_, log_, groupware, outlook, deleted, counts_),
            0);
  EXPECT_EQ(counts_.created, 1);
  EXPECT_NE(groupware[0].partnerId, "vanished-id");
  EXPECT_TRUE(Get<TaskItem>(groupware[0].partnerId));
  core::IdMap bank;
  core::SaveBank(core::DataKind::kToDo, bank, groupware, outlook);
  EXPECT_EQ(bank, (core::IdMap{{"G", groupware[0].partnerId}}));
}

TEST_F(ListWritersTest, ADueDateNeitherSideCanCarryIsLeftAlone) {
  auto task = Add<TaskItem>(outlook::kFolderTasks, outlook::kTaskItem, "far");
  task->SetDueDate({2150, 1, 1, 0, 0, 0});
  task->Save();
  std::vector<CToDo> groupware = {ToDo("far!", task->EntryID())};
  groupware[0].limitDate.clear();
  std::vector<CToDo> outlook = {ToDo("far")};
  // The read marked Outlook's 2150 date unheld and cleared it. Since the groupware's empty date
  // says nothing either, the task must keep its stored date.
  outlook[0].id = task->EntryID();
  outlook[0].limitDate.clear();
  outlook[0].dueDateUnheld = true;
  std::vector<CToDo> deleted;
  ASSERT_EQ(WriteOutlookTasks(*app_, {}, run_, host_, log_, groupware, outlook, deleted, counts_),
            0);
  EXPECT_EQ(Get<TaskItem>(task->EntryID())->DueDate(), (DateTime{2150, 1, 1, 0, 0, 0}));
}

TEST_F(ListWritersTest, AFailedTaskIsReportedAndTheOthersAreWritten) {
  // Save throws only for the task named bad. That record stays unpaired while good is still
  // created, and the result is still 0. The error message becomes the last error, and one run
  // error under the task phase also carries the code.
  faults_->Fail(OutlookFault("Save").OnSubject("bad").Throwing(-7, "disk full"));
  std::vector<CToDo> groupware = {ToDo("bad"), ToDo("good")};
  std::vector<CToDo> outlook, deleted;
  ASSERT_EQ(WriteOutlookTasks(*app_, {}, run_, host_, log_, groupware, outlook, deleted, counts_),
            0);
  EXPECT_EQ(groupware[0].partnerId, "");
  EXPECT_NE(groupware[1].partnerId, "");
  EXPECT_EQ(last_error_, "disk full");
  ASSERT_EQ(run_errors_.size(), 1u);
  EXPECT_EQ(run_errors_[0],
            core::PhaseErrorMessage("Outlook 仕事", "bad＞エラー内容：disk full(-7) \r\n"));
}

TEST_F(ListWritersTest, AFailingOutlookDeletionKeepsItsPairAndTheOthersStillRun) {
  // deleted starts with an older record, which the write replaces; afterwards the list holds only
  // what this run deleted.
  std::vector<CToDo> groupware, outlook, deleted = {ToDo("kept from before")};
  for (const char* name : {"one", "two", "three"}) {
    auto task = Add<TaskItem>(outlook::kFolderTasks, outlook::kTaskItem, name);
    CToDo r = ToDo(name);
    r.id = task->EntryID();
    r.partnerGone = 1;
    r.gonePartnerId = std::string("G-") + name;
    outlook.push_back(r);
  }
  outlook[2].filteredOut = true;  // past: never deleted for its lost partner
  // Deleting one throws, so it keeps its pair from gonePartnerId and the bank keeps the pair too.
  // Two is deleted, unpaired and listed. Three is past and stays.
  faults_->Fail(OutlookFault("Delete").OnSubject("one").Throwing(-9, "locked"));
  ListWriteOptions options;
  options.deleteSync = true;
  ASSERT_EQ(
      WriteOutlookTasks(*app_, options, run_, host_, log_, groupware, outlook, deleted, counts_),
      0);
  EXPECT_EQ(counts_.deleted, 1);
  EXPECT_EQ(outlook[0].partnerId, "G-one");  // the bank keeps the pair: tried again next run
  // Deleted: no pair, and still nothing to send to the groupware.
  EXPECT_EQ(outlook[1].partnerId, "");
  EXPECT_EQ(BuildToDoStruct(outlook[1], 101, true, nullptr), "");
  ASSERT_EQ(deleted.size(), 1u);
  EXPECT_EQ(deleted[0].name, "two");
  EXPECT_EQ(deleted[0].partnerId, "");
  EXPECT_TRUE(Get<TaskItem>(outlook[0].id));
  // Looking up the entry ID of a deleted item throws a ComError rather than returning null.
  EXPECT_THROW(Get<TaskItem>(outlook[1].id), outlook::ComError);
  EXPECT_TRUE(Get<TaskItem>(outlook[2].id));
  EXPECT_EQ(last_error_, "Outlook  の仕事の削除でエラーが発生しました。\n\nlocked");
  ASSERT_EQ(run_errors_.size(), 1u);
  EXPECT_THAT(run_errors_[0], HasSubstr("one＞エラー内容：locked(-9) \r\n"));
  bool heading = false;
  // The deletion step writes its own heading line to the status line.
  for (const HostCall& call : host_.CallsOf(HostCall::kStatusLine)) {
    heading |= call.text == "▼ Outlook から仕事削除";
  }
  EXPECT_TRUE(heading);
}

TEST_F(ListWritersTest, ContactsKeepAReadingTheGroupwareCannotGive) {
  auto contact = Add<ContactItem>(outlook::kFolderContacts, outlook::kContactItem, "山田");
  contact->SetYomiFirstName("ヨーコ");
  contact->SetHomeTelephoneNumber("03-1");
  contact->Save();
  CAddress r;
  r.partnerId = contact->EntryID();
  r.lastName = "山田";
  r.firstName = "陽子";
  r.lastYomi = "やまだ";
  r.firstYomiUnfit = true;
  r.tel = "03-2";
  r.memo = "";
  std::vector<CAddress> groupware = {r}, outlook, deleted;
  ASSERT_EQ(
      WriteOutlookContacts(*app_, {}, run_, host_, log_, groupware, outlook, deleted, counts_), 0);
  auto written = Get<ContactItem>(contact->EntryID());
  EXPECT_EQ(written->FirstName(), "陽子");
  EXPECT_EQ(written->YomiLastName(), "やまだ");
  EXPECT_EQ(written->YomiFirstName(), "ヨーコ");
  EXPECT_EQ(written->BusinessTelephoneNumber(), "03-2");
  EXPECT_EQ(written->HomeTelephoneNumber(), "03-1");
}

// Pending records with ids of the form E-name and no partner, ready to be sent to the groupware as
// new entries.
std::vector<CToDo> Pending(std::initializer_list<const char*> names) {
  std::vector<CToDo> list;
  for (const char* name : names) {
    CToDo r = ToDo(name);
    r.id = std::string("E-") + name;
    list.push_back(r);
  }
  return list;
}

TEST_F(ListWritersTest, OneByOneAFaultIsReportedAndTheRestIsSent) {
  std::vector<CToDo> outlook = Pending({"a", "　 ", "c"}), groupware, deleted;
  outlook[2].partnerId = "77";
  // One-by-one mode sends three documents whose clientIds count from 100 by position. The first
  // creates 11 for a, and the fault on the second leaves the blank-named record unpaired. That
  // record is reported under a placeholder, because its name is only blanks. The third is a change
  // to 77, counted as changed.
  session_.replies = {{200, Result({{"11", 100}})},
                      {200, Fault(11213, "データが見つかりません。")},
                      {200, Result({{"77", 102}})}};
  EXPECT_EQ(
      WriteGroupwareToDos(session_, {}, run_, host_, log_, outlook, groupware, deleted, counts_),
      0);
  ASSERT_EQ(session_.sent.size(), 3u);
  EXPECT_EQ(session_.methods[0], groupware::method::kTodoSync);
  EXPECT_THAT(session_.sent[1], HasSubstr(Member("clientId", "101")));
  EXPECT_EQ(outlook[0].partnerId, "11");
  EXPECT_EQ(outlook[1].partnerId, "");
  EXPECT_EQ(counts_.created, 1);
  EXPECT_EQ(counts_.changed, 1);
  ASSERT_EQ(run_errors_.size(), 1u);
  EXPECT_EQ(run_errors_[0],
            core::PhaseErrorMessage("ToDO",
                                    "件名なし＞エラー内容：データが見つかりません。(11213) \r\n"));
}

TEST_F(ListWritersTest, InBulkModeOneDocumentCarriesAllAndAFaultEndsThePhase) {
  ListWriteOptions options;
  options.allAtOnce = true;
  std::vector<CToDo> outlook = Pending({"a", "b"}), groupware, deleted;
  // An answer naming a client number outside the document changes nothing.
  session_.replies = {{200, Result({{"21", 101}, {"99", 105}})}};
  EXPECT_EQ(WriteGroupwareToDos(session_, options, run_, host_, log_, outlook, groupware, deleted,
                                counts_),
            0);
  // Bulk mode sends one document with clientIds 100 and 101. The answer pairs only 101, so a stays
  // unpaired, and the unknown 105 is ignored.
  ASSERT_EQ(session_.sent.size(), 1u);
  EXPECT_THAT(session_.sent[0], HasSubstr(Member("clientId", "100")));
  EXPECT_EQ(outlook[0].partnerId, "");
  EXPECT_EQ(outlook[1].partnerId, "21");

  outlook = Pending({"c"});
  // A fault in bulk mode ends the phase with the fault's code as the result and one notice to the
  // user, and it pairs nothing.
  session_.replies = {{200, Fault(11212, "bad")}};
  EXPECT_EQ(WriteGroupwareToDos(session_, options, run_, host_, log_, outlook, groupware, deleted,
                                counts_),
            11212);
  ASSERT_EQ(notices_.size(), 1u);
  EXPECT_THAT(notices_[0], HasSubstr("次のエラーが発生しました。"));
  EXPECT_EQ(outlook[0].partnerId, "");

  // Nothing pending: nothing is sent, and the trace says so.
  outlook[0].pending = 0;
  EXPECT_EQ(WriteGroupwareToDos(session_, options, run_, host_, log_, outlook, groupware, deleted,
                                counts_),
            0);
  // The count of sends stays at two, so the third call sent no document.
  EXPECT_EQ(session_.sent.size(), 2u);
  EXPECT_EQ(host_.CallsOf(HostCall::kStatusLine).back().text, "更新データが無いのでリクエストなし");
}

TEST_F(ListWritersTest, ALostConnectionEndsThePhaseAndKeepsThePairsOfUndoneDeletions) {
  ListWriteOptions options;
  options.deleteSync = true;
  std::vector<CToDo> outlook = Pending({"a", "b", "c"}), deleted;
  std::vector<CToDo> groupware = Pending({"x"});
  groupware[0].id = "40";
  groupware[0].partnerGone = 1;
  groupware[0].gonePartnerId = "E-x";
  // The second send gets status 500. The phase returns kGroupwareTransportFailed, c is never sent,
  // the deletion of x is never tried so x keeps its pair from gonePartnerId, and the user gets the
  // connection message once.
  session_.replies = {{200, Result({{"11", 100}})}, {500, ""}};
  EXPECT_EQ(WriteGroupwareToDos(session_, options, run_, host_, log_, outlook, groupware, deleted,
                                counts_),
            kGroupwareTransportFailed);
  EXPECT_EQ(session_.sent.size(), 2u);
  EXPECT_EQ(outlook[0].partnerId, "11");
  EXPECT_EQ(outlook[1].partnerId, "");
  EXPECT_EQ(groupware[0].partnerId, "E-x");
  EXPECT_EQ(notices_, std::vector<std::string>{std::string(groupware::kCannotConnectMessage)});
}

TEST_F(ListWritersTest, DeletionsLeftByTheUsersCancelAreListedAndKeepTheirPairs) {
  ListWriteOptions options;
  options.deleteSync = true;
  std::vector<CToDo> outlook = Pending({"a"}), deleted;
  outlook[0].pending = 0;
  std::vector<CToDo> groupware = Pending({"x", "y"});
  for (CToDo& g : groupware) {
    g.partnerGone = 1;
    g.gonePartnerId = "E-" + g.name;
  }
  // The only work left is deleting x and y. The first send answers with the cancel code, which
  // ends the phase as kWriteAborted. Both deletions keep their pairs and are listed in a single
  // run error, and no notice is shown.
  session_.replies = {{httpx::error::kOperationCancelled, ""}};
  EXPECT_EQ(WriteGroupwareToDos(session_, options, run_, host_, log_, outlook, groupware, deleted,
                                counts_),
            kWriteAborted);
  EXPECT_EQ(session_.sent.size(), 1u);
  EXPECT_EQ(groupware[0].partnerId, "E-x");
  EXPECT_EQ(groupware[1].partnerId, "E-y");
  // What is left undone is listed as such, with no connection message.
  ASSERT_EQ(run_errors_.size(), 1u);
  EXPECT_EQ(run_errors_[0],
            core::PhaseErrorMessage(
                "ToDO",
                "x＞エラー内容：削除できませんでした。オペレーションにより中断しました。 \r\n"
                "y＞エラー内容：削除できませんでした。オペレーションにより中断しました。 \r\n"));
  EXPECT_TRUE(notices_.empty());
}

TEST_F(ListWritersTest, GroupwareDeletionsGoOneByOneAndAFaultKeepsThePair) {
  ListWriteOptions options;
  options.deleteSync = true;
  std::vector<CAddress> outlook, deleted;
  // Only 30 and 32 have lost their partners, so the two deletions go as separate sends. The second
  // one carries clientId 20002 for the record at index 2.
  std::vector<CAddress> groupware(3);
  for (int i = 0; i < 3; ++i) {
    groupware[i].id = std::to_string(30 + i);
    groupware[i].lastName = "氏名" + std::to_string(i);
    groupware[i].partnerGone = i == 1 ? 0 : 1;
    groupware[i].gonePartnerId = "E" + std::to_string(i);
  }
  session_.replies = {{200, Fault(11213, "locked")}, {200, Result({{"32", 20002}})}};
  EXPECT_EQ(WriteGroupwareAddresses(session_, options, run_, host_, log_, outlook, groupware,
                                    deleted, counts_),
            0);
  ASSERT_EQ(session_.sent.size(), 2u);
  EXPECT_EQ(session_.methods[0], groupware::method::kAddressSync);
  // A deletion struct carries only method, id and clientId.
  EXPECT_EQ(session_.sent[1], std::string(kOpen) + Member("method", "delete") + Member("id", "32") +
                                  Member("clientId", "20002") + "</struct>\r\n</value>\r\n");
  // The fault on 30 restores its pair from gonePartnerId and becomes the one run error. The
  // deleted 32 is unpaired, listed in deleted and counted.
  EXPECT_EQ(groupware[0].partnerId, "E0");
  EXPECT_EQ(groupware[2].partnerId, "");
  ASSERT_EQ(deleted.size(), 1u);
  EXPECT_EQ(deleted[0].id, "32");
  EXPECT_EQ(counts_.deleted, 1);
  ASSERT_EQ(run_errors_.size(), 1u);
  EXPECT_EQ(run_errors_[0],
            core::PhaseErrorMessage("アドレス帳", "氏名0＞エラー内容：locked(11213) \r\n"));
}

}  // namespace
}  // namespace todo_address
