/*
 * Connects logind's PrepareForSleep signal on the system bus to PowerWatcherLogic and keeps a
 * sleep "delay" inhibitor open between suspends. Start subscribes and asks for the first
 * inhibitor. On a suspend the logic runs first and the inhibitor is dropped afterwards. On resume
 * the logic runs and a new inhibitor is requested without blocking.
 */
#include "ui/power_watcher.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace ui {
namespace {

const QString kLogin1Service = QStringLiteral("org.freedesktop.login1");
const QString kLogin1Path = QStringLiteral("/org/freedesktop/login1");
const QString kLogin1Manager = QStringLiteral("org.freedesktop.login1.Manager");

}  // namespace

PowerWatcher::PowerWatcher(PowerWatcherLogic::Hooks hooks, QObject* parent)
    : QObject(parent), logic_(std::move(hooks)) {}

bool PowerWatcher::Start() {
  QDBusConnection bus = QDBusConnection::systemBus();
  if (!bus.isConnected()) return false;
  // started_ gates TakeDelayLock, so an inhibitor is requested only when the signal subscription
  // succeeded.
  started_ = bus.connect(kLogin1Service, kLogin1Path, kLogin1Manager,
                         QStringLiteral("PrepareForSleep"), this, SLOT(OnPrepareForSleep(bool)));
  if (started_) TakeDelayLock();
  return started_;
}

void PowerWatcher::TakeDelayLock() {
  // A held descriptor means an inhibitor is already open. delay_lock_ is set only when a reply
  // arrives, so this check covers granted locks, not requests still pending.
  if (!started_ || delay_lock_.isValid()) return;
  QDBusMessage call = QDBusMessage::createMethodCall(kLogin1Service, kLogin1Path, kLogin1Manager,
                                                     QStringLiteral("Inhibit"));
  call << QStringLiteral("sleep") << QStringLiteral("meldo") << QStringLiteral("Outlook 接続の解放")
       << QStringLiteral("delay");
  // Asynchronous: a slow or absent logind must not hold up the window.
  auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::systemBus().asyncCall(call), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this,
          [this](QDBusPendingCallWatcher* finished) {
            QDBusPendingReply<QDBusUnixFileDescriptor> reply = *finished;
            // A refused or failed call leaves delay_lock_ invalid, and the next resume asks again.
            if (reply.isValid()) delay_lock_ = reply.value();
            finished->deleteLater();
          });
}

void PowerWatcher::OnPrepareForSleep(bool going_to_sleep) {
  if (going_to_sleep) {
    logic_.Suspending();
    delay_lock_ = QDBusUnixFileDescriptor();  // handled: the system may sleep now
  } else {
    logic_.Resumed();
    TakeDelayLock();
  }
}

}  // namespace ui
