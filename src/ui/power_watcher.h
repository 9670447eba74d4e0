// Suspend and resume as logind reports them on the system bus (PrepareForSleep), handed to
// PowerWatcherLogic. While the program runs it holds a "delay" inhibitor, so the system waits
// (briefly) for the release of the Outlook connection before it sleeps. Without a system bus
// or logind nothing happens.
#pragma once

#include <QDBusUnixFileDescriptor>
#include <QObject>

#include "ui/power_watcher_logic.h"

namespace ui {

class PowerWatcher : public QObject {
  Q_OBJECT

 public:
  explicit PowerWatcher(PowerWatcherLogic::Hooks hooks, QObject* parent = nullptr);

  // Subscribes to logind's signal and takes the delay inhibitor. False when there is no
  // system bus or the subscription failed; the program goes on without power events then.
  bool Start();

  // The window calls this whenever a sync run has ended.
  void RunEnded() { logic_.RunEnded(); }

  const PowerWatcherLogic& logic() const { return logic_; }

 public Q_SLOTS:
  // logind's PrepareForSleep: true before the system sleeps, false after it woke up.
  void OnPrepareForSleep(bool going_to_sleep);

 private:
  void TakeDelayLock();

  PowerWatcherLogic logic_;
  // Held until the suspend has been handled; closing it lets the system sleep.
  QDBusUnixFileDescriptor delay_lock_;
  bool started_ = false;
};

}  // namespace ui
