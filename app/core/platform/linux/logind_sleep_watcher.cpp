/*
 * Follows logind's PrepareForSleep signal and holds a file descriptor that delays sleep while the
 * machine is awake. start() keeps the callbacks, subscribes and asks for the lock. A signal with
 * true awaits the before-sleep callback and then drops the lock; one with false asks for the lock
 * and runs the after-wake callback.
 */
#include "core/platform/linux/logind_sleep_watcher.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QPointer>
#include <utility>

#include "core/async/spawn.h"

namespace tavrin {
namespace {

const QString kService = QStringLiteral("org.freedesktop.login1");
const QString kPath = QStringLiteral("/org/freedesktop/login1");
const QString kInterface = QStringLiteral("org.freedesktop.login1.Manager");

}  // namespace

LogindSleepWatcher::LogindSleepWatcher(QDBusConnection bus) : _bus(std::move(bus)) {}

LogindSleepWatcher::~LogindSleepWatcher() {
  if (_started) {
    _bus.disconnect(kService, kPath, kInterface, QStringLiteral("PrepareForSleep"), this,
                    SLOT(_onPrepareForSleep(bool)));
  }
}

void LogindSleepWatcher::start(BeforeSleep beforeSleep, AfterWake afterWake) {
  _beforeSleep = std::move(beforeSleep);
  _afterWake = std::move(afterWake);
  if (!_bus.isConnected()) {
    log(QStringLiteral("No system bus; sleep is not followed"));
    return;
  }
  _started = _bus.connect(kService, kPath, kInterface, QStringLiteral("PrepareForSleep"), this,
                          SLOT(_onPrepareForSleep(bool)));
  _takeLock();
}

void LogindSleepWatcher::_takeLock() {
  // At most one lock is held or asked for: the reply comes later, so _asking covers the time in
  // which _lock is not valid yet.
  if (_lock.isValid() || _asking || !_bus.isConnected()) return;
  _asking = true;
  QDBusMessage call =
      QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Inhibit"));
  call << QStringLiteral("sleep") << QStringLiteral("Tavrin VPN")
       << QStringLiteral("Taking the VPN tunnel down before sleep") << QStringLiteral("delay");
  // The watcher is a child of this object, which is also the context of the connection, so a reply
  // that comes after destruction runs nothing.
  auto* watcher = new QDBusPendingCallWatcher(_bus.asyncCall(call), this);
  QObject::connect(watcher, &QDBusPendingCallWatcher::finished, this,
                   [this](QDBusPendingCallWatcher* finished) {
                     finished->deleteLater();
                     _asking = false;
                     const QDBusPendingReply<QDBusUnixFileDescriptor> reply = *finished;
                     if (reply.isError()) {
                       // No logind (or not allowed): sleep still works, only without the wait.
                       log(QStringLiteral("No sleep inhibitor lock: ") + reply.error().name());
                       return;
                     }
                     _lock = reply.value();
                     emit lockChanged();
                   });
}

void LogindSleepWatcher::_onPrepareForSleep(bool sleeping) {
  if (sleeping) {
    spawn(_sleep());
    return;
  }
  _takeLock();
  if (_afterWake) _afterWake();
}

QCoro::Task<void> LogindSleepWatcher::_sleep() {
  // The callback may take as long as the tunnel needs, and this object can be destroyed meanwhile;
  // the members may be touched after the wait only if the pointer still holds.
  QPointer<LogindSleepWatcher> self(this);
  if (_beforeSleep) {
    try {
      co_await _beforeSleep();
    } catch (...) {
      // The machine sleeps all the same.
    }
  }
  if (!self) co_return;
  // Letting go of the lock lets the machine sleep.
  _lock = QDBusUnixFileDescriptor();
  emit lockChanged();
}

std::unique_ptr<SleepWatcher> createSystemSleepWatcher() {
  return std::make_unique<LogindSleepWatcher>();
}

}  // namespace tavrin
