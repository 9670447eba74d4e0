// The icon in the notification area and the window's menu: a left click brings the window
// back (and asks for a sync when "Icon.click" is on), a right click opens the menu with every
// command, its tick marks and the "サポート" submenu. Where there is no notification area the
// same menu opens on a right click of the window.
#pragma once

#include <QMenu>
#include <QObject>
#include <QSystemTrayIcon>
#include <map>
#include <string>

#include "core/sync_engine.h"
#include "ui/main_window.h"

namespace ui {

// The tip of the tray icon: the application title, and the left-click hint when a left click
// syncs; at most 62 characters.
QString TrayTip(bool icon_click);

class TrayMenu : public QObject {
  Q_OBJECT

 public:
  TrayMenu(MainWindow& window, const core::SyncEngine& engine);
  ~TrayMenu() override;

  // Puts the icon into the notification area (it docks by itself when one appears later).
  void Show();
  // Removes the icon.
  void Hide();
  // The icon of that resource number (core::kTrayIconNormal / kTrayIconBusy).
  void SetIcon(int icon);
  void RenewTip();

  // Opens the menu at `global` unless a run is in progress or a menu is open; the window is
  // shown first. A chosen command is carried out after the menu has closed.
  void PopUp(QPoint global);
  void OnActivated(QSystemTrayIcon::ActivationReason reason);

  QMenu& menu() { return menu_; }
  QAction* action(int command_id) const;
  const QSystemTrayIcon& icon() const { return icon_; }

 private:
  void AddCommand(QMenu& menu, int command_id, const char* text, bool checkable);
  void UpdateTicks();

  MainWindow& window_;
  const core::SyncEngine& engine_;
  QSystemTrayIcon icon_;
  QMenu menu_;
  QMenu* support_ = nullptr;
  std::map<int, QAction*> actions_;
};

}  // namespace ui
