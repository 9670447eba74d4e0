// The restore dialog: per kind and per side, whether the next run writes back what the last
// deleting run removed. It offers the kinds it is told to, ticks the boxes whose lists hold
// something, shows their sizes, and on OK sets the engine's restore selection (or clears it).
#pragma once

#include <QDialog>
#include <array>
#include <string_view>

#include "core/data_kind.h"
#include "core/host.h"
#include "core/settings_store.h"
#include "core/sync_engine.h"

class QCheckBox;
class QLabel;
class QPushButton;

namespace ui {

inline constexpr std::string_view kRestoreTitle = "削除データの復旧";
inline constexpr std::string_view kRestoreQuestion = "復旧します。\n\nよろしいですか？";
inline constexpr std::string_view kRestoreNothingChosen = "復旧するデータを選択してください。";

// The side a box writes back to.
enum class RestoreSide { kGroupware, kOutlook };

class RestoreDialog : public QDialog {
  Q_OBJECT

 public:
  // `offered`: whether the dialog offers schedules, ToDOs and addresses. The counts are read
  // from `engine` now; `host` asks the question and shows the message. Both must outlive the
  // dialog.
  RestoreDialog(core::SyncEngine& engine, core::Host& host, std::array<bool, 3> offered,
                QWidget* parent = nullptr);

  QCheckBox* box(core::DataKind kind, RestoreSide side) const;
  QLabel* count_label(core::DataKind kind, RestoreSide side) const;
  QPushButton* ok_button() const { return ok_; }

  // OK: copies the boxes into the restore selection; with any box ticked asks first, and
  // anything but Yes clears the selection; with none says so. Closes in both cases.
  void accept() override;

 private:
  static int Index(core::DataKind kind, RestoreSide side) {
    return static_cast<int>(kind) * 2 + (side == RestoreSide::kOutlook ? 1 : 0);
  }
  // The restore bits the boxes stand for.
  int TickedBits() const;
  void UpdateOk();

  core::SyncEngine& engine_;
  core::Host& host_;
  // By Index(): schedule to the groupware, schedule to Outlook, ToDO ..., address ...
  std::array<QCheckBox*, 6> boxes_{};
  std::array<QLabel*, 6> counts_{};
  QPushButton* ok_ = nullptr;
};

// Opens the dialog modally, offering the kinds whose flag is set. True when it was closed with
// OK (the selection then set or cleared), false on Cancel (the selection unchanged).
bool OpenRestoreDialog(QWidget* parent, core::SyncEngine& engine, core::Host& host, bool schedules,
                       bool todos, bool addresses);
// The same offering the kinds switched on now ("Schedule", "ToDO", "Address").
bool OpenRestoreDialog(QWidget* parent, core::SyncEngine& engine, core::Host& host,
                       const core::SettingsStore& settings);

}  // namespace ui
