// The sleep watcher over systemd-logind: its PrepareForSleep signal, and a "delay" inhibitor lock
// held while awake so that the machine waits for the tunnel to go down before it sleeps.
#pragma once

#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <QObject>

#include "core/platform/sleep_watcher.h"
#include "core/utils/logger.h"

namespace tavrin {

class LogindSleepWatcher final : public QObject, public SleepWatcher, public Logger {
  Q_OBJECT

 public:
  explicit LogindSleepWatcher(QDBusConnection bus = QDBusConnection::systemBus());
  ~LogindSleepWatcher() override;

  void start(BeforeSleep beforeSleep, AfterWake afterWake) override;

  // Whether the inhibitor lock is held now.
  bool holdsLock() const { return _lock.isValid(); }

 signals:
  // The lock was taken or let go, for whoever waits on it.
  void lockChanged();

 private slots:
  void _onPrepareForSleep(bool sleeping);

 private:
  void _takeLock();
  QCoro::Task<void> _sleep();

  QDBusConnection _bus;
  BeforeSleep _beforeSleep;
  AfterWake _afterWake;
  QDBusUnixFileDescriptor _lock;
  bool _asking = false;
  bool _started = false;
};

}  // namespace tavrin
