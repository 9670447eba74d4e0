// The settings sheet "設定": six pages laid out from the table of core/settings_pages, read
// from the settings file when the sheet opens and written back by OK; Cancel writes nothing.
// The restore dialog and the help come in through hooks.
#pragma once

#include <QDialog>
#include <QString>
#include <functional>
#include <set>
#include <string>
#include <string_view>

#include "core/host.h"
#include "core/outlook_recovery.h"
#include "core/settings_pages.h"
#include "core/settings_store.h"

class QTabWidget;

namespace ui {

class SettingsSheet : public QDialog {
  Q_OBJECT

 public:
  // Boxes and status lines go to `host`. Both must outlive the sheet.
  SettingsSheet(core::Host& host, const core::SettingsStore& settings, QWidget* parent = nullptr);

  // "削除データの復旧(β版)...": the restore dialog; nothing when empty.
  std::function<void()> open_restore;
  // "ヘルプ": opens the help; false when there is none.
  std::function<bool()> open_help;
  // How the two end buttons end programs.
  core::ProcessEnder end_processes = core::SystemProcessEnder();
  // "...": the sound file the user chose starting from the current path; empty when cancelled.
  std::function<QString(const QString& current_path)> choose_sound_file;

  // The control of that name (core::SheetControl::name; radio buttons "<name>.<index>").
  QWidget* control(std::string_view name) const;
  QTabWidget* pages() const { return pages_; }

  // Writes every key, then closes.
  void accept() override;

 private:
  void Build();
  QWidget* BuildPage(int page);
  QWidget* BuildVersionPage();
  void Show(const core::SheetState& state);
  core::SheetState State() const;
  void UpdateEnabled();
  void OnButton(std::string_view name);
  void Help();

  core::Host& host_;
  const core::SettingsStore& settings_;
  QTabWidget* pages_ = nullptr;
  // Combos that keep a stored value no choice offers until the user picks one.
  std::set<std::string, std::less<>> kept_;
};

}  // namespace ui
