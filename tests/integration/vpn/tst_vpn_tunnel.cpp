// The VPN service and its backend client against the Linux tunnel driver (the
// simulator) over a real messenger: the tunnel goes up and down, the
// diagnostics log records each change once, and every injected native failure
// reaches the service with its code and message.
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QtTest>
#include <atomic>
#include <memory>

#include "core/platform/preferences_store.h"
#include "core/platform/secure_storage.h"
#include "core/services/analytics/windows_analytics_service.h"
#include "core/services/preferences_service.h"
#include "core/services/vpn_service.h"
#include "core/utils/errors.h"
#include "core/utils/fake_clock.h"
#include "core/utils/windows_diagnostics.h"
#include "fake_secure_store.h"
#include "linked_messenger.h"
#include "task_runner.h"
#include "tavrin/engine/qt/qt_binary_messenger.h"
#include "tavrin/tunnel/simulated_tunnel_driver.h"
#include "tavrin/tunnel/tunnel_channel.h"
#include "vpn_fixtures.h"

using namespace tavrin;
using S = VPNStatus;

namespace {

// Counts the state queries that reach the driver.
class CountingDriver final : public tunnel::TunnelDriver {
 public:
  // Passes each call on to the wrapped driver, so the simulated tunnel behaves as it would without
  // the counter.
  explicit CountingDriver(std::shared_ptr<tunnel::TunnelDriver> inner) : _inner(std::move(inner)) {}
  tunnel::TunnelStateReport QueryState() override {
    ++stateQueries;
    return _inner->QueryState();
  }
  void Connect(std::shared_ptr<const tunnel::TunnelCredentials> credentials, Done done) override {
    _inner->Connect(std::move(credentials), std::move(done));
  }
  void Disconnect(Done done) override { _inner->Disconnect(std::move(done)); }

  std::atomic_int stateQueries = 0;

 private:
  std::shared_ptr<tunnel::TunnelDriver> _inner;
};

// Builds the expected log line with the same toText the code under test has, so the lists below
// compare whole transitions.
QString line(VPNStatus from, VPNStatus to) {
  return QStringLiteral("VPN state ") + toText(from) + QStringLiteral(" -> ") + toText(to);
}

// Wires the service to the simulated driver through a messenger. The driver's delays run in real
// time while the service's timers follow the fake clock, so a test has to move each of them on its
// own.
struct Rig {
  explicit Rig(const std::string &simulation) {
    // Comes first, so that no state change is logged before the diagnostics point at this rig's
    // directory.
    WindowsDiagnosticsTesting::initWith({dir.path().toStdString()});
    driver = std::make_shared<CountingDriver>(
        std::make_shared<tunnel::SimulatedTunnelDriver>(tunnel::ParseSimulationConfig(simulation)));
    // Registered before the service exists, so its first call already finds a handler.
    tunnel::RegisterIkev2TunnelChannel(&messenger, driver);
    ServerModel server;
    server.id = 42;
    server.name = QStringLiteral("Frankfurt");
    server.country = QStringLiteral("Germany");
    server.serverAddress = QStringLiteral("fra.vpn.example.net");
    server.username = QStringLiteral("alice");
    server.password = QStringLiteral("correct horse");
    // The saved server is put in the store before the preferences are initialised; without one the
    // service would have nothing to dial.
    secure.values["server_v3"] =
        QString::fromUtf8(QJsonDocument(server.toJson()).toJson(QJsonDocument::Compact));
    preferences = std::make_shared<PreferencesService>(
        std::make_shared<PreferencesStore>(dir.filePath(QStringLiteral("preferences.ini"))),
        std::make_shared<SecureStorage>(&appEnd));
    test::runTask(preferences->init());
    // The backend and the service share one clock, so a single advance() moves both.
    service = std::make_unique<VpnService>(std::make_shared<WindowsAnalyticsService>(), preferences,
                                           createVpnBackend(clock, &appEnd), clock);
  }
  // The service goes while the clock, messenger and driver it uses are alive. The diagnostics are
  // reset last, and the next Rig can then set its own directory.
  ~Rig() {
    service.reset();
    WindowsDiagnosticsTesting::reset();
  }

  // Runs events for a stretch of real time, which lets the driver's delays pass. The fake clock
  // does not move, so no poll comes due.
  void settle(int ms = 20) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }

  QStringList stateLines() const { return test::vpnStateLines(dir.path()); }

  // Declared first and so destroyed last, after everything that writes into it.
  QTemporaryDir dir;
  FakeClock clock;
  engine::QtBinaryMessenger messenger;
  // Built on the messenger above, so the order of these members matters.
  test::AppEnd appEnd{messenger};
  test::FakeSecureStore secure{&messenger};
  std::shared_ptr<CountingDriver> driver;
  std::shared_ptr<PreferencesService> preferences;
  std::unique_ptr<VpnService> service;
};

}  // namespace

class TestVpnTunnel : public QObject {
  Q_OBJECT

 private slots:
  // Runs a full cycle and compares the entire log, so a transition that is missing, repeated or
  // out of order fails it.
  void theTunnelGoesUpAndDown() {
    Rig rig("dial=50ms,hangup=20ms");
    test::runTask(rig.service->init());
    QCOMPARE(rig.service->status(), S::disconnected);

    test::runTask(rig.service->connect());
    QTRY_COMPARE(rig.service->status(), S::connected);

    const int queries = rig.driver->stateQueries;
    // Two seconds on the fake clock make one poll due. The count must rise by exactly one, and the
    // poll must not change the status.
    rig.clock.advance(std::chrono::seconds(2));
    QTRY_COMPARE(rig.driver->stateQueries.load(), queries + 1);
    rig.settle();
    QCOMPARE(rig.service->status(), S::connected);

    test::runTask(rig.service->disconnect(true));
    rig.settle();
    QCOMPARE(rig.service->status(), S::disconnected);
    QCOMPARE(rig.stateLines(),
             (QStringList{line(S::disconnected, S::connecting), line(S::connecting, S::connected),
                          line(S::connected, S::disconnecting),
                          line(S::disconnecting, S::disconnected)}));
  }

  // Each simulation has the form fail=code@step. The service must report that code as text and a
  // message that begins with the step: fail=691@connect/dial gives "691" and "connect/dial: ...".
  void injectedFailuresReachTheService_data() {
    QTest::addColumn<QString>("simulation");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("message");
    QTest::newRow("wrong credentials")
        << "fail=691@connect/dial"
        << "691"
        << "connect/dial: The remote connection was denied because the user "
           "name and password "
           "combination you provided is not recognized, or the selected "
           "authentication protocol "
           "is not permitted on the remote access server.";
    QTest::newRow("628 with a connection state")
        << "fail=628@connect/dial"
        << "628"
        << "connect/dial; connection-state=8193; connection-error=628: The "
           "connection was "
           "terminated by the remote computer before it could be completed.";
    QTest::newRow("EAP configuration") << "fail=1610@profile/configure-eap"
                                       << "1610"
                                       << "profile/configure-eap; powershell-exit=1: Windows "
                                          "could not configure EAP-MSCHAPv2 for the Tavrin VPN "
                                          "profile.";
  }

  void injectedFailuresReachTheService() {
    QFETCH(QString, simulation);
    QFETCH(QString, code);
    QFETCH(QString, message);
    // Joins the row to a short dial, as in "dial=20ms,fail=691@connect/dial".
    Rig rig("dial=20ms," + simulation.toStdString());
    test::runTask(rig.service->init());
    // Caught by hand because the code and message are compared too. If connect() returns normally,
    // QFAIL ends the test.
    try {
      test::runTask(rig.service->connect());
      QFAIL("connect succeeded");
    } catch (const PlatformError &error) {
      QCOMPARE(error.code(), code);
      QCOMPARE(error.message(), message);
    }
    rig.settle();
    QCOMPARE(rig.service->status(), S::disconnected);
    // A failed dial goes straight back to disconnected, and each step is logged once.
    QCOMPARE(rig.stateLines(), (QStringList{line(S::disconnected, S::connecting),
                                            line(S::connecting, S::disconnected)}));
  }

  void aFailedHangUpReachesTheService() {
    Rig rig("dial=0ms,hangup=10ms,fail=1460@disconnect/wait");
    test::runTask(rig.service->init());
    test::runTask(rig.service->connect());
    QTRY_COMPARE(rig.service->status(), S::connected);
    try {
      test::runTask(rig.service->disconnect(true));
      QFAIL("disconnect succeeded");
    } catch (const PlatformError &error) {
      QCOMPARE(error.code(), QStringLiteral("1460"));
      QCOMPARE(error.message(),
               QStringLiteral("disconnect/wait: This operation returned because the timeout "
                              "period expired."));
    }
    // The tunnel may still be up after a failed hang-up, so the service stays in disconnecting and
    // does not claim to be disconnected.
    QCOMPARE(rig.service->status(), S::disconnecting);
  }

  void aStalledDialKeepsTheServiceConnecting() {
    Rig rig("stall");
    test::runTask(rig.service->init());
    // The task is kept and not awaited, since this dial does not finish by itself.
    auto dial = rig.service->connect();
    rig.settle(100);
    QVERIFY(!dial.isReady());
    // Makes a poll due in the middle of the dial; its answer must not knock the service out of
    // connecting.
    rig.clock.advance(std::chrono::seconds(2));
    rig.settle();
    QCOMPARE(rig.service->status(), S::connecting);
    // A hang-up straight at the driver ends the dial, which fails, before the rig goes: a dial
    // still waiting on a destroyed messenger would never finish.
    rig.driver->Disconnect([](tunnel::TunnelOutcome) {});
    // Awaiting the failed dial here also makes sure that it has ended before the rig is destroyed.
    QVERIFY_THROWS_EXCEPTION(PlatformError, test::runTask(std::move(dial)));
  }

  void aTunnelDroppedBySystemIsSeenByThePoll() {
    Rig rig("dial=0ms,drop=50ms");
    test::runTask(rig.service->init());
    test::runTask(rig.service->connect());
    QTRY_COMPARE(rig.service->status(), S::connected);
    // Waits in real time past the drop at 50 ms. The service learns of it only when the clock is
    // advanced and the poll runs.
    rig.settle(100);
    rig.clock.advance(std::chrono::seconds(2));
    QTRY_COMPARE(rig.service->status(), S::disconnected);
    // Nobody asked for a hang-up, so the log goes from connected to disconnected with no
    // disconnecting between them.
    QCOMPARE(rig.stateLines().last(), line(S::connected, S::disconnected));
  }
};

QTEST_GUILESS_MAIN(TestVpnTunnel)
#include "tst_vpn_tunnel.moc"
