// Started at login on a desktop with a tray, the real executable stays hidden (nothing is drawn)
// with its icon in place, and a click on the icon brings the window up.
#include <QDBusConnection>
#include <QDBusMessage>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Plays the desktop's tray host. The class info sets the D-Bus interface name under which its slot
// is exported, so it must match the interface tray apps call.
class FakeWatcher : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")

 public:
  QStringList items;

 public slots:
  // Arrives from the app's process through this thread's event loop, so items can grow only while
  // the test waits with events running.
  void RegisterStatusNotifierItem(const QString& service) { items << service; }
};

}  // namespace

class TestTrayStartHidden : public QObject {
  Q_OBJECT

 private slots:
  void startsHiddenAndOpensFromTheIcon() {
    if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty()) {
      QSKIP("dbus-daemon is not installed");
    }
    QTemporaryDir dir;
    QProcess bus;
    // A private bus keeps the test off the real desktop's bus, where a genuine watcher may already
    // own the name.
    bus.start(
        QStringLiteral("dbus-daemon"),
        {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address"),
         QStringLiteral("--address=unix:path=") + dir.filePath(QStringLiteral("bus"))});
    QVERIFY(bus.waitForStarted(5000));
    // The printed address is the readiness signal; waitForStarted only tells that the process
    // exists.
    QTRY_VERIFY_WITH_TIMEOUT(bus.canReadLine(), 10000);
    const QString address = QString::fromUtf8(bus.readLine()).trimmed();
    QDBusConnection desktop = QDBusConnection::connectToBus(address, QStringLiteral("desktop"));
    QVERIFY(desktop.isConnected());
    FakeWatcher watcher;
    // The object is exported before the name is claimed, so whoever sees the name also finds the
    // object.
    QVERIFY(desktop.registerObject(QStringLiteral("/StatusNotifierWatcher"), &watcher,
                                   QDBusConnection::ExportAllSlots));
    QVERIFY(desktop.registerService(QStringLiteral("org.kde.StatusNotifierWatcher")));

    QProcess app;
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);
    env.insert(QStringLiteral("HOME"), dir.path());
    // If set, this would take precedence over HOME and lead the app to the user's real settings.
    env.remove(QStringLiteral("XDG_CONFIG_HOME"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.path());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("TAVRIN_TUNNEL_DRIVER"), QStringLiteral("simulator"));
    app.setProcessEnvironment(env);
    app.setWorkingDirectory(dir.path());
    app.start(QStringLiteral(HOST_PATH), {QStringLiteral("--minimized")});
    QVERIFY2(app.waitForStarted(10000), qPrintable(app.errorString()));
    QByteArray seen;
    // Output piles up in seen and is not cleared, so a marker that came in with an earlier read
    // still matches.
    auto saw = [&](const char* line) {
      return QTest::qWaitFor(
          [&] {
            seen += app.readAllStandardError();
            return seen.contains(line);
          },
          30000);
    };
    QVERIFY(saw("HostWindow: started hidden in the tray"));
    // The app itself runs while hidden: its first update puts the icon in place.
    QTRY_COMPARE_WITH_TIMEOUT(watcher.items.size(), 1, 30000);
    // Leaves a wrongly drawn frame time to be logged before its absence is checked.
    QTest::qWait(300);
    seen += app.readAllStandardError();
    QVERIFY2(!seen.contains("first frame rendered"), "a hidden window was drawn");

    // The string the app registered with serves as the bus name to call back.
    QDBusMessage activate = QDBusMessage::createMethodCall(
        watcher.items[0], QStringLiteral("/StatusNotifierItem"),
        QStringLiteral("org.kde.StatusNotifierItem"), QStringLiteral("Activate"));
    activate << 0 << 0;
    QCOMPARE(desktop.call(activate, QDBus::BlockWithGui, 5000).type(), QDBusMessage::ReplyMessage);
    QVERIFY(saw("HostWindow: shown from the tray"));
    // Its absence was checked above, so a match now means a frame drawn after that check.
    QVERIFY(saw("HostWindow: first frame rendered"));

    app.terminate();
    QVERIFY(app.waitForFinished(15000));
    QCOMPARE(app.exitCode(), 0);
    QDBusConnection::disconnectFromBus(QStringLiteral("desktop"));
    bus.terminate();
    bus.waitForFinished(5000);
  }
};

QTEST_GUILESS_MAIN(TestTrayStartHidden)
#include "tst_tray_start_hidden.moc"
