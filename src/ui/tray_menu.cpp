/*
 * Builds the notification-area icon and its menu, and connects both to MainWindow. The constructor
 * fills the menu and the support submenu through AddCommand, which files each action in actions_
 * by command id. Ticks are refreshed from window_.Ticked just before the menu shows. A chosen
 * entry queues window_.RunCommand. PopUp uses the window's menu_open flag and engine_.running() to
 * avoid opening during a run or a second time. The constructor installs PopUp as window_.show_menu
 * and the destructor clears it, so the window does not call into a destroyed menu.
 */
#include "ui/tray_menu.h"

#include <QIcon>

#include "core/app_strings.h"
#include "ui/qt_text.h"

// The icons are compiled into the window library; naming them here keeps the linker from
// leaving them out of the program.
static void LoadIconResources() { Q_INIT_RESOURCE(icons); }

namespace ui {

QString TrayTip(bool icon_click) {
  std::string tip(core::kApplicationTitle);
  if (icon_click) tip += "\r\n左クリックでシンクします";
  // Cuts the title plus the "\r\n" and the hint to 62 UTF-16 units, so a long title loses the end
  // of the hint.
  return ToQt(tip).left(62);
}

TrayMenu::TrayMenu(MainWindow& window, const core::SyncEngine& engine)
    : window_(window), engine_(engine) {
  LoadIconResources();
  AddCommand(menu_, command::kAccount, "アカウント設定(&U)...", false);
  AddCommand(menu_, command::kSettings, "設定(&C)...", false);
  menu_.addSeparator();
  AddCommand(menu_, command::kSchedule, "スケジュールのシンク(&S)", true);
  AddCommand(menu_, command::kToDo, "ToDOのシンク(&T)", true);
  AddCommand(menu_, command::kAddress, "アドレス帳のシンク(&A)", true);
  AddCommand(menu_, command::kDeleteSync, "削除データのシンク(&D)", true);
  AddCommand(menu_, command::kAutoSync, "自動シンク(&M)", true);
  AddCommand(menu_, command::kIconClick, "アイコンシンク(&I)", true);
  AddCommand(menu_, command::kAlarm, "Outlook アラーム(&R)", true);
  menu_.addSeparator();
  AddCommand(menu_, command::kHelp, "ヘルプ(&H)...", false);
  AddCommand(menu_, command::kVersion, "バージョン情報(&V)...", false);
  support_ = menu_.addMenu(QString::fromUtf8("サポート"));
  AddCommand(*support_, command::kSupportLog, "ログファイルの作成(&O)", true);
  AddCommand(*support_, command::kConsole, "コンソールの表示(&N)", true);
  menu_.addSeparator();
  AddCommand(menu_, command::kExit, "終了(&X)", false);
  // Runs before every show, however the menu was opened, so ticks reflect the window's state at
  // that moment.
  connect(&menu_, &QMenu::aboutToShow, this, &TrayMenu::UpdateTicks);

  SetIcon(core::kTrayIconNormal);
  RenewTip();
  connect(&icon_, &QSystemTrayIcon::activated, this, &TrayMenu::OnActivated);
  connect(&window_, &MainWindow::optionsChanged, this, &TrayMenu::RenewTip);
  window_.show_menu = [this](QPoint global) { PopUp(global); };
}

TrayMenu::~TrayMenu() { window_.show_menu = nullptr; }

void TrayMenu::AddCommand(QMenu& menu, int command_id, const char* text, bool checkable) {
  QAction* action = menu.addAction(QString::fromUtf8(text));
  action->setCheckable(checkable);
  action->setData(command_id);
  // Carried out once the menu has closed, so that the menu's flag is down by then.
  connect(action, &QAction::triggered, this, [this, command_id] {
    // The queued call is delivered from the event loop only after menu_.exec in PopUp returns, by
    // which time set_menu_open(false) has run.
    QMetaObject::invokeMethod(
        &window_, [this, command_id] { window_.RunCommand(command_id); }, Qt::QueuedConnection);
  });
  // A command id added twice would replace the earlier map entry, while both actions stay in the
  // menu.
  actions_[command_id] = action;
}

QAction* TrayMenu::action(int command_id) const {
  auto found = actions_.find(command_id);
  // An id that was never added gives nullptr.
  return found == actions_.end() ? nullptr : found->second;
}

void TrayMenu::UpdateTicks() {
  for (auto& [command_id, action] : actions_) {
    // Only checkable actions are ticked; the others are left as they are.
    if (action->isCheckable()) action->setChecked(window_.Ticked(command_id));
  }
}

void TrayMenu::Show() { icon_.show(); }

void TrayMenu::Hide() { icon_.hide(); }

void TrayMenu::SetIcon(int icon) {
  // Any value other than kTrayIconBusy shows the normal icon.
  icon_.setIcon(QIcon(icon == core::kTrayIconBusy ? QStringLiteral(":/icons/meldo-busy.svg")
                                                  : QStringLiteral(":/icons/meldo.svg")));
}

void TrayMenu::RenewTip() { icon_.setToolTip(TrayTip(window_.icon_click())); }

void TrayMenu::PopUp(QPoint global) {
  // Returning here during a run or while a menu is open also stops a nested PopUp while exec below
  // is running.
  if (engine_.running() || window_.menu_open()) return;
  window_.ShowFromTray();
  window_.set_menu_open(true);
  UpdateTicks();
  // exec blocks in its own event loop until the menu closes, so the flag is cleared only
  // afterwards.
  menu_.exec(global);
  window_.set_menu_open(false);
}

void TrayMenu::OnActivated(QSystemTrayIcon::ActivationReason reason) {
  switch (reason) {
    case QSystemTrayIcon::Trigger:
      window_.ShowFromTray();
      // A left click always brings the window back; a sync is requested only when no run is going
      // and icon_click is on.
      if (!engine_.running() && window_.icon_click()) emit window_.syncRequested();
      break;
    case QSystemTrayIcon::DoubleClick:
      window_.ShowFromTray();
      break;
    case QSystemTrayIcon::Context:
      // Opens at the cursor's current position, not at the icon's.
      PopUp(QCursor::pos());
      break;
    default:
      break;
  }
}

}  // namespace ui
