// The restore dialog on the engine with its real kinds, whose deleted-records files are written
// beforehand: the boxes, counts and OK button as it opens, the kinds it does not offer, and
// what OK, its question and Cancel do to the restore selection.
#include "ui/restore_dialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include "artefact.h"
#include "core/app_strings.h"
#include "core/settings_store.h"
#include "mock/engine_doubles.h"
#include "mock/scripted_host.h"
#include "mock/temp_folder.h"
#include "platform/shell.h"
#include "schedule/record_file.h"
#include "schedule/schedule_kind.h"
#include "todo_address/list_kind.h"
#include "todo_address/list_record_file.h"

using core::DataKind;
using testing_support::HostCall;
using ui::RestoreSide;

namespace {

using testing_support::NoNotices;
using testing_support::NoSession;

// The engine with its three kinds on a stored account.
class Engine {
 public:
  // Deleted reads these account settings back to derive the state-file path, so they are written
  // before any Deleted call.
  Engine() {
    settings.PutString("Office7", "URL", "http://127.0.0.1:8080/cgi-bin/cbag/ag.cgi");
    settings.PutString("Office7", "ID", "1");
    settings.PutString("Office7", "User", "yamada");
    engine.SetKind(DataKind::kSchedule, &schedules);
    engine.SetKind(DataKind::kToDo, &todos);
    engine.SetKind(DataKind::kAddress, &addresses);
  }

  // What an earlier run deleted: `on_groupware` and `in_outlook` records of the kind.
  void Deleted(DataKind kind, size_t on_groupware, size_t in_outlook) {
    // Derives the state-file path from the same settings the engine reads, so the files land where
    // the dialog looks for them.
    core::RunSettings run = core::ReadRunSettings(settings, core::ReadWindowOptions(settings));
    const std::string state_file = core::StateFilePath(
        settings.SettingsFolder(), kind, core::RequestUrl(run.url), run.user_id, run.login_name);
    bool saved = false;
    // Schedules have their own deleted-records file and path. To-Do and address lists share one
    // list format under the state file plus ".deleted".
    if (kind == DataKind::kSchedule) {
      schedule::DeletedRecords records;
      // Default-made records are enough, since the dialog only counts them.
      records.from_groupware.resize(on_groupware);
      records.from_outlook.resize(in_outlook);
      saved = schedule::SaveDeletedRecords(schedule::DeletedRecordsPath(state_file), records);
    } else if (kind == DataKind::kToDo) {
      todo_address::DeletedLists<todo_address::CToDo> lists;
      lists.from_groupware.resize(on_groupware);
      lists.from_outlook.resize(in_outlook);
      saved = todo_address::SaveDeleted(state_file + ".deleted", lists);
    } else {
      todo_address::DeletedLists<todo_address::CAddress> lists;
      lists.from_groupware.resize(on_groupware);
      lists.from_outlook.resize(in_outlook);
      saved = todo_address::SaveDeleted(state_file + ".deleted", lists);
    }
    // QVERIFY in a helper only leaves this function on failure; the calling test records the
    // failure and runs on to its next line.
    QVERIFY(saved);
  }

  // Members are built in declaration order: the folder before the settings and log that use its
  // path, the engine before the kinds that take it.
  testing_support::TempFolder temp;
  platform::FixedClock clock{platform::FromEpochSeconds(1'800'000'000)};
  core::SettingsStore settings{temp.path()};
  platform::NullShell shell;
  core::Log log{clock, temp.path() + "log/", shell};
  testing_support::ScriptedHost host;
  NoSession session;
  NoNotices notices;
  core::SyncEngine engine{host, clock, settings, log, session, notices, [] { return nullptr; }};
  schedule::ScheduleKind schedules{engine, session, host, log, clock};
  todo_address::ToDoKind todos{engine, session, host, log, clock};
  todo_address::AddressKind addresses{engine, session, host, log, clock};
};

// Offered kinds in the order schedule, To-Do, address; {true, false, true} switches off To-Do.
constexpr std::array<bool, 3> kAllKinds = {true, true, true};

struct Box {
  DataKind kind;
  RestoreSide side;
};
// All groupware boxes first, then all Outlook ones, each in schedule, To-Do, address order. The
// expected lists of Ticked and Counts follow this order.
constexpr Box kBoxes[] = {
    {DataKind::kSchedule, RestoreSide::kGroupware}, {DataKind::kToDo, RestoreSide::kGroupware},
    {DataKind::kAddress, RestoreSide::kGroupware},  {DataKind::kSchedule, RestoreSide::kOutlook},
    {DataKind::kToDo, RestoreSide::kOutlook},       {DataKind::kAddress, RestoreSide::kOutlook},
};

// Box texts are compared with their mnemonic ampersands.
QStringList Ticked(const ui::RestoreDialog& dialog) {
  QStringList names;
  for (const Box& b : kBoxes) {
    if (dialog.box(b.kind, b.side)->isChecked()) names << dialog.box(b.kind, b.side)->text();
  }
  return names;
}

QStringList Counts(const ui::RestoreDialog& dialog) {
  QStringList texts;
  for (const Box& b : kBoxes) texts << dialog.count_label(b.kind, b.side)->text();
  return texts;
}

}  // namespace

class RestoreDialogTest : public QObject {
  Q_OBJECT

 private slots:
  void nothingDeletedTicksNothingAndDisablesOk();
  void listsThatHoldSomethingAreTickedWithTheirCounts();
  void kindsNotOfferedAreHidden();
  void okAsksAndYesSetsTheChosenBits();
  void okAnsweredNoClearsTheSelection();
  void okWithNoBoxTickedSaysSoAndClearsTheSelection();
  void openedFromTheSettingsOffersTheKindsSwitchedOn();
  void screenshot();
};

void RestoreDialogTest::nothingDeletedTicksNothingAndDisablesOk() {
  Engine rig;
  ui::RestoreDialog dialog(rig.engine, rig.host, kAllKinds);
  QCOMPARE(dialog.objectName(), QString("CMeldoReload"));
  QCOMPARE(dialog.windowTitle(), QString("削除データの復旧"));
  QCOMPARE(dialog.ok_button()->text(), QString("復旧する"));
  QVERIFY(Ticked(dialog).isEmpty());
  QVERIFY(!dialog.ok_button()->isEnabled());
  // Six copies of the same text, one per box.
  QCOMPARE(Counts(dialog), QStringList(6, "(0 件)"));
}

void RestoreDialogTest::listsThatHoldSomethingAreTickedWithTheirCounts() {
  Engine rig;
  // Schedule 1 on the groupware side and 2 in Outlook, To-Do 3 on the groupware side. In kBoxes
  // order the counts are 1, 3, 0, 2, 0, 0, and the three non-zero boxes are ticked.
  rig.Deleted(DataKind::kSchedule, 1, 2);
  rig.Deleted(DataKind::kToDo, 3, 0);
  ui::RestoreDialog dialog(rig.engine, rig.host, kAllKinds);
  QCOMPARE(Counts(dialog),
           QStringList({"(1 件)", "(3 件)", "(0 件)", "(2 件)", "(0 件)", "(0 件)"}));
  QCOMPARE(Ticked(dialog), QStringList({"スケジュール(&A)", "ToDO(&B)", "スケジュール(&X)"}));
  QVERIFY(dialog.ok_button()->isEnabled());

  // OK follows every click: off with the last box, on again with any.
  for (DataKind kind : {DataKind::kSchedule, DataKind::kToDo}) {
    // Unticks both groupware boxes; OK stays on because the Outlook schedule box is still ticked.
    dialog.box(kind, RestoreSide::kGroupware)->click();
  }
  QVERIFY(dialog.ok_button()->isEnabled());
  dialog.box(DataKind::kSchedule, RestoreSide::kOutlook)->click();
  QVERIFY(!dialog.ok_button()->isEnabled());
  // Ticking an empty list enables OK again, so OK follows the ticks and not the counts.
  dialog.box(DataKind::kAddress, RestoreSide::kOutlook)->click();
  QVERIFY(dialog.ok_button()->isEnabled());
}

void RestoreDialogTest::kindsNotOfferedAreHidden() {
  Engine rig;
  rig.Deleted(DataKind::kSchedule, 1, 1);
  rig.Deleted(DataKind::kToDo, 2, 2);
  ui::RestoreDialog dialog(rig.engine, rig.host, {true, false, true});
  // Shown so that isVisible reflects the hidden state.
  dialog.show();
  for (const Box& b : kBoxes) {
    const bool offered = b.kind != DataKind::kToDo;
    QCOMPARE(dialog.box(b.kind, b.side)->isVisible(), offered);
    QCOMPARE(dialog.count_label(b.kind, b.side)->isVisible(), offered);
  }
  // Not offered, not ticked, whatever its lists hold.
  QCOMPARE(Ticked(dialog), QStringList({"スケジュール(&A)", "スケジュール(&X)"}));
}

void RestoreDialogTest::okAsksAndYesSetsTheChosenBits() {
  Engine rig;
  rig.Deleted(DataKind::kSchedule, 1, 0);
  rig.Deleted(DataKind::kAddress, 0, 4);
  ui::RestoreDialog dialog(rig.engine, rig.host, kAllKinds);
  // A box ticked by hand counts in the selection even with nothing deleted.
  dialog.box(DataKind::kToDo, RestoreSide::kOutlook)->click();  // chosen though empty
  // Queued before the click, because the question is asked inside it.
  rig.host.AnswerNextMessageBox(core::id::kYes);
  dialog.ok_button()->click();

  // The selection is the OR of one bit per ticked box.
  QCOMPARE(rig.engine.restore_selection(), core::restore::kScheduleToGroupware |
                                               core::restore::kToDoToOutlook |
                                               core::restore::kAddressToOutlook);
  const std::vector<HostCall> boxes = rig.host.CallsOf(HostCall::kMessageBox);
  QCOMPARE(boxes.size(), size_t{1});
  QCOMPARE(QString::fromStdString(boxes[0].text), QString("復旧します。\n\nよろしいですか？"));
  QCOMPARE(QString::fromStdString(boxes[0].caption), QString::fromUtf8(core::kApplicationTitle));
  // Masks compare only the button and icon parts of the style.
  QCOMPARE(boxes[0].style & core::mb::kButtonsMask, core::mb::kYesNo);
  QCOMPARE(boxes[0].style & core::mb::kIconMask, core::mb::kIconExclamation);
  QCOMPARE(dialog.result(), int(QDialog::Accepted));
}

void RestoreDialogTest::okAnsweredNoClearsTheSelection() {
  Engine rig;
  rig.Deleted(DataKind::kToDo, 1, 1);
  // Gives No an earlier value to clear.
  rig.engine.set_restore_selection(core::restore::kAddressToGroupware);  // an earlier choice
  ui::RestoreDialog dialog(rig.engine, rig.host, kAllKinds);
  rig.host.AnswerNextMessageBox(core::id::kNo);
  dialog.ok_button()->click();
  // No leaves the selection at zero, yet the dialog still closes as accepted.
  QCOMPARE(rig.engine.restore_selection(), 0);
  QCOMPARE(rig.host.CallsOf(HostCall::kMessageBox).size(), size_t{1});
  QCOMPARE(dialog.result(), int(QDialog::Accepted));
}

void RestoreDialogTest::okWithNoBoxTickedSaysSoAndClearsTheSelection() {
  Engine rig;
  rig.engine.set_restore_selection(core::restore::kToDoToOutlook);
  ui::RestoreDialog dialog(rig.engine, rig.host, kAllKinds);
  rig.host.AnswerNextMessageBox(core::id::kOk);
  dialog.accept();  // the button is disabled; Enter or a script still gets here
  const std::vector<HostCall> boxes = rig.host.CallsOf(HostCall::kMessageBox);
  QCOMPARE(boxes.size(), size_t{1});
  QCOMPARE(QString::fromStdString(boxes[0].text), QString("復旧するデータを選択してください。"));
  QCOMPARE(boxes[0].style & core::mb::kButtonsMask, core::mb::kOk);
  QCOMPARE(boxes[0].style & core::mb::kIconMask, core::mb::kIconExclamation);
  // The notice also clears the earlier selection.
  QCOMPARE(rig.engine.restore_selection(), 0);
  QCOMPARE(dialog.result(), int(QDialog::Accepted));
}

void RestoreDialogTest::openedFromTheSettingsOffersTheKindsSwitchedOn() {
  Engine rig;
  // Switches To-Do off, so the dialog hides it even though its file holds a record.
  rig.settings.PutString("Option", "ToDO", "No");
  rig.Deleted(DataKind::kToDo, 1, 0);
  rig.Deleted(DataKind::kAddress, 1, 0);
  rig.engine.set_restore_selection(core::restore::kScheduleToOutlook);

  // Cancel leaves the selection as it was.
  QStringList seen;
  // OpenRestoreDialog does not return while its dialog is open, so the checks are queued to run on
  // the event loop once it is the active modal widget.
  QTimer::singleShot(0, [&] {
    auto* dialog = qobject_cast<ui::RestoreDialog*>(QApplication::activeModalWidget());
    QVERIFY(dialog != nullptr);
    seen = Ticked(*dialog);
    QVERIFY(dialog->box(DataKind::kToDo, RestoreSide::kGroupware)->isHidden());
    QVERIFY(!dialog->box(DataKind::kAddress, RestoreSide::kGroupware)->isHidden());
    dialog->reject();
  });
  // Cancel makes OpenRestoreDialog return false.
  QVERIFY(!ui::OpenRestoreDialog(nullptr, rig.engine, rig.host, rig.settings));
  // Only the address groupware box: To-Do is switched off, and the schedule lists hold nothing.
  QCOMPARE(seen, QStringList({"アドレス(&C)"}));
  QCOMPARE(rig.engine.restore_selection(), core::restore::kScheduleToOutlook);

  QTimer::singleShot(0, [&] {
    auto* dialog = qobject_cast<ui::RestoreDialog*>(QApplication::activeModalWidget());
    QVERIFY(dialog != nullptr);
    dialog->ok_button()->click();
  });
  // Yes is queued for the question that OK raises.
  rig.host.AnswerNextMessageBox(core::id::kYes);
  QVERIFY(ui::OpenRestoreDialog(nullptr, rig.engine, rig.host, rig.settings));
  // The earlier schedule-to-Outlook bit is replaced, not added to.
  QCOMPARE(rig.engine.restore_selection(), core::restore::kAddressToGroupware);
}

void RestoreDialogTest::screenshot() {
  Engine rig;
  rig.Deleted(DataKind::kSchedule, 3, 12);
  rig.Deleted(DataKind::kToDo, 0, 2);
  rig.Deleted(DataKind::kAddress, 5, 0);
  ui::RestoreDialog dialog(rig.engine, rig.host, kAllKinds);
  dialog.show();
  // Waits until the window is exposed, so the screenshot captures the drawn dialog.
  QVERIFY(QTest::qWaitForWindowExposed(&dialog));
  QVERIFY(testing_support::KeepScreenshot(dialog, "restore-dialog"));
}

QTEST_MAIN(RestoreDialogTest)
#include "restore_dialog_test.moc"
