#include "todo_address/list_kind.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <deque>

#include "groupware/request_builder.h"
#include "mock/engine_doubles.h"
#include "mock/outlook_faults.h"
#include "mock/scripted_host.h"
#include "mock/temp_folder.h"
#include "outlook/localstore/local_store.h"
#include "platform/files.h"
#include "platform/shell.h"
#include "todo_address/list_record_file.h"

namespace todo_address {
namespace {

using testing::HasSubstr;
using testing_support::NoNotices;
using testing_support::OutlookFault;

// Hands out the ToDo answer it was given and answers sync documents from a script.
class FakeSession : public testing_support::NoSession {
 public:
  // Records each requested method and always succeeds with the stored parts; the range flag is
  // ignored.
  int FetchWindowed(int method, bool, std::vector<std::string>* out) override {
    fetched.push_back(method);
    *out = parts;
    return 0;
  }
  // Records each items text and echoes it back as the document. Each call takes the next scripted
  // reply and reports 200; once the replies run out it returns -1, which is how a test makes the
  // groupware refuse writes.
  int SendSync(int, std::string_view items, std::string* document, std::string* answer) override {
    sent.emplace_back(items);
    *document = std::string(items);
    if (replies.empty()) return -1;
    *answer = replies.front();
    replies.pop_front();
    return 200;
  }
  std::vector<std::string> parts;
  std::vector<int> fetched;
  std::deque<std::string> replies;
  std::vector<std::string> sent;
};

// Builds a one-struct answer with the given id and name, timestamp "1" and finish "0".
std::string ToDoAnswer(const std::string& id, const std::string& name) {
  return "<methodResponse><params><param><value><array><data><value><struct>"
         "<member><name>id</name><value><string>" +
         id + "</string></value></member><member><name>name</name><value><string>" + name +
         "</string></value></member><member><name>timestamp</name><value><string>1"
         "</string></value></member><member><name>finish</name><value><string>0</string>"
         "</value></member></struct></value></data></array></value></param></params>"
         "</methodResponse>";
}

class ListKindTest : public ::testing::Test {
 protected:
  // These settings are written before any run reads them; the state-file path depends on the URL
  // and ID.
  ListKindTest() {
    settings_.PutString("Office7", "URL", "http://127.0.0.1:8080/scripts/cbag/ag.exe");
    settings_.PutString("Office7", "ID", "7");
    settings_.PutString("Option", "Schedule", "No");
    settings_.PutString("Option", "Address", "No");
    settings_.PutString("Option", "Limit", "No");
    engine_.SetKind(core::DataKind::kToDo, &kind_);
  }

  // Uses the same derivation as the engine, so a test can plant the id map a run loads and inspect
  // the map it saves.
  std::string StateFile() {
    core::RunSettings run = core::ReadRunSettings(settings_, core::ReadWindowOptions(settings_));
    return core::StateFilePath(settings_.SettingsFolder(), core::DataKind::kToDo,
                               core::RequestUrl(run.url), run.user_id, run.login_name);
  }

  // Creates the task through store_ directly, not through the fault wrapper, so injected faults
  // never hit test setup.
  std::shared_ptr<outlook::TaskItem> AddTask(const std::string& subject) {
    auto task =
        std::dynamic_pointer_cast<outlook::TaskItem>(store_->CreateItem(outlook::kTaskItem));
    task->SetSubject(subject);
    task->Save();
    return task;
  }

  // Connects Outlook, then runs one whole sync and returns its result.
  int Run() {
    engine_.ConnectOutlook();
    return engine_.SyncRun();
  }

  testing_support::TempFolder temp_;
  platform::FixedClock clock_{platform::FromEpochSeconds(1'800'000'000)};
  core::SettingsStore settings_{temp_.path()};
  platform::NullShell shell_;
  core::Log log_{clock_, temp_.path() + "log/", shell_};
  testing_support::ScriptedHost host_;
  FakeSession session_;
  NoNotices notices_;
  std::shared_ptr<outlook::Application> store_ =
      outlook::localstore::OpenLocalStore(temp_.path() + "store.db", clock_);
  std::shared_ptr<testing_support::OutlookFaults> faults_ =
      std::make_shared<testing_support::OutlookFaults>();
  // The factory hands the engine store_ wrapped with faults_, so faults added after setup still
  // apply during the run.
  core::SyncEngine engine_{host_, clock_, settings_, log_, session_, notices_, [this] {
                             return testing_support::WrapWithFaults(store_, faults_);
                           }};
  ToDoKind kind_{engine_, session_, host_, log_, clock_};
};

TEST_F(ListKindTest, AnOutlookReadErrorFailsTheKindAndKeepsItsState) {
  auto task = AddTask("report");
  // Pairs groupware id 20 with the task; the saved file bytes later prove that the failed run
  // rewrote nothing.
  ASSERT_TRUE(core::SaveIdMap(StateFile(), {{"20", task->EntryID()}}));
  std::string saved = *platform::ReadWholeFile(StateFile());
  session_.parts = {ToDoAnswer("20", "report!")};
  // Reading Body throws, so the Outlook read fails after the groupware fetch: one fetch, no
  // document sent, and the task keeps its subject even though the groupware name differs.
  faults_->Fail(OutlookFault("Body").Throwing(-3, "store busy"));
  EXPECT_EQ(Run(), 1);
  EXPECT_EQ(session_.fetched, std::vector<int>{groupware::method::kTodoGetDatas});
  EXPECT_TRUE(session_.sent.empty());
  EXPECT_EQ(*platform::ReadWholeFile(StateFile()), saved);
  EXPECT_EQ(task->Subject(), "report");
  ASSERT_EQ(engine_.run_errors().size(), 1u);
  // The run error holds the step's message, a blank line, then the COM error description.
  EXPECT_THAT(engine_.run_errors()[0],
              HasSubstr("Outlook 仕事の読み込み でエラーが発生しました。\n\nstore busy"));
}

TEST_F(ListKindTest, TheGuardStopsARunThatWouldEmptyTheGroupwareWhateverTheDeleteMode) {
  // Turns delete sync on with mode 0 and warning level 2. The map names an Outlook task that does
  // not exist, so the run would delete groupware entry 20.
  settings_.PutString("Option", "Delete.sync", "Yes");
  settings_.PutString("Option", "Delete.Mode", "0");
  settings_.PutString("Option", "Delete.Warning", "2");
  ASSERT_TRUE(core::SaveIdMap(StateFile(), {{"20", "gone-task"}}));
  session_.parts = {ToDoAnswer("20", "report")};
  EXPECT_EQ(Run(), 1);
  // The guard ends the run as kInterrupted before any document is sent, showing exactly one
  // notice.
  EXPECT_EQ(engine_.last_outcome(), core::RunOutcome::kInterrupted);
  EXPECT_TRUE(session_.sent.empty());
  ASSERT_EQ(notices_.shown.size(), 1u);
  EXPECT_EQ(notices_.shown[0], core::kMassDeletionStopped);
}

TEST_F(ListKindTest, WritesThatHappenedAreKeptWhenALaterStepFails) {
  auto paired = AddTask("paired");
  AddTask("only in Outlook");
  ASSERT_TRUE(core::SaveIdMap(StateFile(), {{"20", paired->EntryID()}}));
  session_.parts = {ToDoAnswer("20", "paired")};
  // Entry 21 and the task "only in Outlook" have no pair. The run makes a task for 21, then sends
  // a document for the Outlook-only task, which fails because no reply is scripted.
  session_.parts.push_back(ToDoAnswer("21", "only on the groupware"));
  // The groupware takes no writes: the document about the Outlook-only task fails.
  EXPECT_EQ(Run(), 1);
  ASSERT_EQ(session_.sent.size(), 1u);
  core::IdMap saved;
  ASSERT_TRUE(core::LoadIdMap(StateFile(), core::DataKind::kToDo, saved));
  // Both the old pair and the new pair for 21 are saved even though the run failed.
  ASSERT_EQ(saved.size(), 2u);
  EXPECT_EQ(saved["20"], paired->EntryID());
  // The task made for entry 21 keeps its pair: the next run neither makes it again nor loses
  // it.
  auto made = std::dynamic_pointer_cast<outlook::TaskItem>(
      store_->GetNamespace("MAPI")->GetItemFromID(saved["21"]));
  ASSERT_TRUE(made);
  EXPECT_EQ(made->Subject(), "only on the groupware");
  EXPECT_FALSE(engine_.run_errors().empty());
}

TEST_F(ListKindTest, ARestoreForgetsOnlyWhatItWroteBack) {
  DeletedLists<CToDo> lists;
  // Two deleted groupware records that differ only in id and name; both are filtered out and not
  // pending, yet the restore still sends them.
  for (const char* name : {"refused", "accepted"}) {
    CToDo r;
    r.id = std::string("G-") + name;
    r.name = name;
    r.finish = "0";
    r.limitDate = "2020-01-01";  // long past: a restore brings it back all the same
    r.filteredOut = true;
    r.pending = 0;
    lists.from_groupware.push_back(r);
  }
  // The deleted lists live beside the state file, under the same name with ".deleted" appended.
  const std::string path = StateFile() + ".deleted";
  ASSERT_TRUE(SaveDeleted(path, lists));
  // {deleted on the groupware, deleted in Outlook}, as the restore dialog shows them.
  using Counts = std::pair<size_t, size_t>;
  EXPECT_EQ(engine_.DeletedCounts(core::DataKind::kToDo), (Counts{2, 0}));
  engine_.set_restore_selection(core::restore::kToDoToGroupware);
  // The first reply is a fault, refusing the first record; the second returns an id and clientId,
  // accepting the other.
  session_.replies = {
      "<methodResponse><fault><value><struct><member><name>faultCode</name><value><int>11213"
      "</int></value></member><member><name>faultString</name><value><string>no</string>"
      "</value></member></struct></value></fault></methodResponse>",
      "<methodResponse><params><param><value><array><data><value><struct><member><name>id"
      "</name><value><string>88</string></value></member><member><name>clientId</name><value>"
      "<string>101</string></value></member></struct></value></data></array></value></param>"
      "</params></methodResponse>"};
  EXPECT_EQ(Run(), 1);
  EXPECT_TRUE(session_.fetched.empty());  // a restore reads neither side
  ASSERT_EQ(session_.sent.size(), 2u);
  EXPECT_THAT(session_.sent[0], HasSubstr("<string>entry</string>"));
  DeletedLists<CToDo> left = LoadDeleted<CToDo>(path);
  // Only the refused record stays in the file; the accepted one is dropped and counted as created.
  ASSERT_EQ(left.from_groupware.size(), 1u);
  EXPECT_EQ(left.from_groupware[0].name, "refused");
  EXPECT_EQ(kind_.groupware_counts().created, 1);
  EXPECT_EQ(engine_.DeletedCounts(core::DataKind::kToDo), (Counts{1, 0}));
}

}  // namespace
}  // namespace todo_address
