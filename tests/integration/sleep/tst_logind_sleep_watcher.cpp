// LogindSleepWatcher against a stand-in logind on a private bus run by dbus-daemon: the delay
// lock is held while awake, the sleep waits until the work before it has ended, and waking takes
// the lock again.
#include <poll.h>
#include <unistd.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include "core/async/completion.h"
#include "core/platform/linux/logind_sleep_watcher.h"

using namespace tavrin;

namespace {

const QString kService = QStringLiteral("org.freedesktop.login1");
const QString kPath = QStringLiteral("/org/freedesktop/login1");
const QString kInterface = QStringLiteral("org.freedesktop.login1.Manager");

// A bus of the test's own, with the system bus's open-to-all test policy.
class PrivateBus {
 public:
  PrivateBus() {
    const QString config = dir.filePath(QStringLiteral("bus.conf"));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly)) return;
    file.write(
        QStringLiteral(
            "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN\"\n"
            " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
            "<busconfig>\n"
            "  <type>system</type>\n"
            "  <listen>unix:path=%1</listen>\n"
            "  <auth>EXTERNAL</auth>\n"
            "  <policy context=\"default\">\n"
            "    <allow user=\"*\"/> <allow own=\"*\"/>\n"
            "    <allow send_type=\"method_call\"/> <allow send_type=\"signal\"/>\n"
            "    <allow send_requested_reply=\"true\" send_type=\"method_return\"/>\n"
            "    <allow send_requested_reply=\"true\" send_type=\"error\"/>\n"
            "    <allow receive_type=\"method_call\"/> <allow receive_type=\"method_return\"/>\n"
            "    <allow receive_type=\"error\"/> <allow receive_type=\"signal\"/>\n"
            "  </policy>\n"
            "</busconfig>\n")
            .arg(dir.filePath(QStringLiteral("socket")))
            .toUtf8());
    file.close();
    daemon.start(QStringLiteral("dbus-daemon"),
                 {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                  QStringLiteral("--print-address")});
    if (!daemon.waitForStarted(5000)) return;
    while (!daemon.canReadLine() && daemon.waitForReadyRead(5000)) {
    }
    address = QString::fromUtf8(daemon.readLine()).trimmed();
  }
  ~PrivateBus() {
    daemon.terminate();
    daemon.waitForFinished(5000);
  }

  QTemporaryDir dir;
  QProcess daemon;
  QString address;
};

// logind as far as the watcher uses it: Inhibit hands out the write end of a pipe whose read end
// the test keeps, so the lock counts as let go once that read end sees the end of the stream.
class FakeLogind : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")

 public:
  explicit FakeLogind(QDBusConnection bus) : _bus(std::move(bus)) {}
  ~FakeLogind() override {
    if (readEnd >= 0) ::close(readEnd);
  }

  void prepareForSleep(bool sleeping) {
    QDBusMessage signal =
        QDBusMessage::createSignal(kPath, kInterface, QStringLiteral("PrepareForSleep"));
    signal << sleeping;
    _bus.send(signal);
  }

  // Whether every copy of the last lock handed out has been closed.
  bool lockReleased() const {
    if (readEnd < 0) return false;
    pollfd entry{readEnd, POLLIN, 0};
    return ::poll(&entry, 1, 0) == 1 && (entry.revents & (POLLHUP | POLLIN)) != 0;
  }

  QStringList inhibits;
  int readEnd = -1;

 public slots:
  QDBusUnixFileDescriptor Inhibit(const QString& what, const QString& who, const QString& why,
                                  const QString& mode) {
    Q_UNUSED(who);
    Q_UNUSED(why);
    inhibits << what + QLatin1Char('/') + mode;
    int ends[2];
    if (::pipe(ends) != 0) return {};
    if (readEnd >= 0) ::close(readEnd);
    readEnd = ends[0];
    QDBusUnixFileDescriptor lock(ends[1]);  // a copy of its own
    ::close(ends[1]);
    return lock;
  }

 private:
  QDBusConnection _bus;
};

}  // namespace

class TestLogindSleepWatcher : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty()) {
      QSKIP("dbus-daemon is not installed");
    }
  }

  void theSleepWaitsForTheWorkBeforeIt() {
    PrivateBus bus;
    QVERIFY2(!bus.address.isEmpty(), "the private bus did not start");
    QDBusConnection logindBus =
        QDBusConnection::connectToBus(bus.address, QStringLiteral("logind"));
    FakeLogind logind(logindBus);
    QVERIFY(logindBus.registerObject(kPath, &logind, QDBusConnection::ExportAllSlots));
    QVERIFY(logindBus.registerService(kService));

    LogindSleepWatcher watcher(
        QDBusConnection::connectToBus(bus.address, QStringLiteral("watcher")));
    int beforeSleep = 0;
    int afterWake = 0;
    auto tunnelDown = detail::Completion<void>::create();
    watcher.start(
        [&]() -> QCoro::Task<void> {
          ++beforeSleep;
          co_await tunnelDown->wait();
        },
        [&] { ++afterWake; });
    QTRY_VERIFY(watcher.holdsLock());
    QCOMPARE(logind.inhibits, QStringList{"sleep/delay"});
    QVERIFY(!logind.lockReleased());

    logind.prepareForSleep(true);
    QTRY_COMPARE(beforeSleep, 1);
    QTest::qWait(50);
    QVERIFY(!logind.lockReleased());  // held while the tunnel goes down
    tunnelDown->setValue();
    QTRY_VERIFY(logind.lockReleased());
    QVERIFY(!watcher.holdsLock());

    logind.prepareForSleep(false);
    QTRY_COMPARE(afterWake, 1);
    QTRY_VERIFY(watcher.holdsLock());
    QCOMPARE(logind.inhibits, (QStringList{"sleep/delay", "sleep/delay"}));
    QVERIFY(!logind.lockReleased());
    QCOMPARE(beforeSleep, 1);

    QDBusConnection::disconnectFromBus(QStringLiteral("watcher"));
    logindBus.unregisterObject(kPath);
    QDBusConnection::disconnectFromBus(QStringLiteral("logind"));
  }

  // Without logind on the bus nothing is held and nothing fails.
  void withoutLogindNothingIsHeld() {
    PrivateBus bus;
    QVERIFY2(!bus.address.isEmpty(), "the private bus did not start");
    {
      LogindSleepWatcher watcher(
          QDBusConnection::connectToBus(bus.address, QStringLiteral("lonely")));
      watcher.start([]() -> QCoro::Task<void> { co_return; }, [] {});
      QTest::qWait(200);
      QVERIFY(!watcher.holdsLock());
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("lonely"));
  }
};

QTEST_GUILESS_MAIN(TestLogindSleepWatcher)
#include "tst_logind_sleep_watcher.moc"
