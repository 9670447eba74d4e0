/*
 * Builds the restore dialog from the kBoxes table: one check box and one count label for each kind
 * and side, placed in the groupware group or the Outlook group, with the count read from the
 * engine while the dialog is built. The boxes are stored by Index(), so box(), count_label() and
 * TickedBits() find them without a search. Each toggle reruns UpdateOk, which enables OK only
 * while some box is ticked. On OK the ticked boxes become restore bits, confirmed through the
 * host, and are handed to the engine before the dialog closes.
 */
#include "ui/restore_dialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/app_strings.h"
#include "ui/qt_text.h"

namespace ui {
namespace {

// One row of the table: the kind and side the box stands for, its caption with its mnemonic, and
// the restore bit that TickedBits() ORs in when the box is ticked.
struct BoxText {
  core::DataKind kind;
  RestoreSide side;
  const char* text;
  const char* name;  // the box's object name; its count label's is "count_" + name
  int bit;
};

// In the dialog's order: the groupware's group, then Outlook's.
constexpr BoxText kBoxes[] = {
    {core::DataKind::kSchedule, RestoreSide::kGroupware, "スケジュール(&A)", "schedule_groupware",
     core::restore::kScheduleToGroupware},
    {core::DataKind::kToDo, RestoreSide::kGroupware, "ToDO(&B)", "todo_groupware",
     core::restore::kToDoToGroupware},
    {core::DataKind::kAddress, RestoreSide::kGroupware, "アドレス(&C)", "address_groupware",
     core::restore::kAddressToGroupware},
    {core::DataKind::kSchedule, RestoreSide::kOutlook, "スケジュール(&X)", "schedule_outlook",
     core::restore::kScheduleToOutlook},
    {core::DataKind::kToDo, RestoreSide::kOutlook, "ToDO(&Y)", "todo_outlook",
     core::restore::kToDoToOutlook},
    {core::DataKind::kAddress, RestoreSide::kOutlook, "アドレス(&Z)", "address_outlook",
     core::restore::kAddressToOutlook},
};

// For example, a count of 3 gives "(3 件)".
QString CountText(size_t count) { return QStringLiteral("(%1 件)").arg(count); }

}  // namespace

RestoreDialog::RestoreDialog(core::SyncEngine& engine, core::Host& host,
                             std::array<bool, 3> offered, QWidget* parent)
    : QDialog(parent), engine_(engine), host_(host) {
  setObjectName(QStringLiteral("CMeldoReload"));
  setWindowTitle(ToQt(kRestoreTitle));

  auto* groupware = new QGroupBox(QStringLiteral("サイボウズ Ofiice のデータ"), this);
  auto* outlook = new QGroupBox(QStringLiteral("Outlook のデータ"), this);
  auto* groupware_grid = new QGridLayout(groupware);
  auto* outlook_grid = new QGridLayout(outlook);
  // The next free grid row for each group, indexed by to_outlook (0 for the groupware, 1 for
  // Outlook). Each group therefore counts its own rows: the three groupware boxes take rows 0 to
  // 2, and so do the three Outlook boxes.
  int row[2] = {0, 0};
  for (const BoxText& item : kBoxes) {
    const bool to_outlook = item.side == RestoreSide::kOutlook;
    const int kind = static_cast<int>(item.kind);
    QGroupBox* group = to_outlook ? outlook : groupware;
    QGridLayout* grid = to_outlook ? outlook_grid : groupware_grid;
    auto* box = new QCheckBox(QString::fromUtf8(item.text), group);
    box->setObjectName(QString::fromLatin1(item.name));
    auto* count = new QLabel(group);
    count->setObjectName(QStringLiteral("count_") + QString::fromLatin1(item.name));
    count->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    grid->addWidget(box, row[to_outlook], 0);
    grid->addWidget(count, row[to_outlook], 1);
    ++row[to_outlook];

    // The engine gives both counts for the kind. A box toward Outlook shows in_outlook, and a box
    // toward the groupware shows on_groupware.
    auto [on_groupware, in_outlook] = engine_.DeletedCounts(item.kind);
    const size_t size = to_outlook ? in_outlook : on_groupware;
    count->setText(CountText(size));
    if (offered[kind]) {
      box->setChecked(size > 0);
    } else {
      box->hide();
      count->hide();
    }
    // ok_ does not exist yet inside this loop, so the setChecked above must not reach UpdateOk
    // through this connection. The call at the end of the constructor sets OK's first state
    // instead.
    connect(box, &QCheckBox::toggled, this, [this] { UpdateOk(); });
    boxes_[Index(item.kind, item.side)] = box;
    counts_[Index(item.kind, item.side)] = count;
  }

  auto* buttons = new QDialogButtonBox(this);
  ok_ = buttons->addButton(QStringLiteral("復旧する"), QDialogButtonBox::AcceptRole);
  ok_->setObjectName(QStringLiteral("ok"));
  ok_->setDefault(true);
  QPushButton* cancel =
      buttons->addButton(QStringLiteral("キャンセル"), QDialogButtonBox::RejectRole);
  cancel->setObjectName(QStringLiteral("cancel"));
  connect(buttons, &QDialogButtonBox::accepted, this, &RestoreDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &RestoreDialog::reject);

  auto* groups = new QHBoxLayout;
  groups->addWidget(groupware);
  groups->addWidget(outlook);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(groups);
  layout->addWidget(buttons);
  // Runs after all six slots of boxes_ and ok_ are filled, because TickedBits() reads every slot.
  // With nothing ticked, OK starts disabled.
  UpdateOk();
}

QCheckBox* RestoreDialog::box(core::DataKind kind, RestoreSide side) const {
  return boxes_[Index(kind, side)];
}

QLabel* RestoreDialog::count_label(core::DataKind kind, RestoreSide side) const {
  return counts_[Index(kind, side)];
}

// Example: ticked schedule and address boxes toward the groupware give kScheduleToGroupware |
// kAddressToGroupware. Hidden boxes never add a bit, because the constructor never ticks them.
int RestoreDialog::TickedBits() const {
  int bits = 0;
  for (const BoxText& item : kBoxes) {
    if (box(item.kind, item.side)->isChecked()) bits |= item.bit;
  }
  return bits;
}

void RestoreDialog::UpdateOk() { ok_->setEnabled(TickedBits() != 0); }

void RestoreDialog::accept() {
  int bits = TickedBits();
  // accept() is public, so it can be reached with nothing ticked even though the OK button is
  // disabled then; that case only shows the message.
  if (bits != 0) {
    int answer = host_.ShowMessageBox(kRestoreQuestion, core::kApplicationTitle,
                                      core::mb::kYesNo | core::mb::kIconExclamation);
    // Any answer other than Yes clears the bits, yet the dialog still closes as accepted.
    if (answer != core::id::kYes) bits = 0;
  } else {
    host_.ShowMessageBox(kRestoreNothingChosen, core::kApplicationTitle,
                         core::mb::kOk | core::mb::kIconExclamation);
  }
  // The selection is overwritten in every case, so a refusal or an empty choice leaves it at 0
  // rather than at its earlier value.
  engine_.set_restore_selection(bits);
  QDialog::accept();
}

bool OpenRestoreDialog(QWidget* parent, core::SyncEngine& engine, core::Host& host, bool schedules,
                       bool todos, bool addresses) {
  // The dialog lives on the stack; exec() runs its own event loop until the dialog closes.
  RestoreDialog dialog(engine, host, {schedules, todos, addresses}, parent);
  return dialog.exec() == QDialog::Accepted;
}

bool OpenRestoreDialog(QWidget* parent, core::SyncEngine& engine, core::Host& host,
                       const core::SettingsStore& settings) {
  // The three Option switches are read at the moment of the call.
  return OpenRestoreDialog(parent, engine, host, settings.GetBool("Option", "Schedule"),
                           settings.GetBool("Option", "ToDO"),
                           settings.GetBool("Option", "Address"));
}

}  // namespace ui
