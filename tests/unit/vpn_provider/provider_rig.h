// VpnProvider with real collaborators over their real seams: the VPN service and backend client on
// a real messenger (whose tunnel end the test installs), the preferences and review stores over a
// secure store kept in memory, the notice service with a recording notice host, a NetworkService
// aimed at a scripted loopback backend, and a fake clock.
#pragma once

#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QQuickItem>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

#include "core/platform/http_client.h"
#include "core/platform/preferences_store.h"
#include "core/platform/scaffold_messenger_key.h"
#include "core/platform/secure_storage.h"
#include "core/providers/vpn_provider.h"
#include "core/services/analytics/windows_analytics_service.h"
#include "core/services/auth/auth_service.h"
#include "core/services/auth/session_storage.h"
#include "core/services/network/network_service.h"
#include "core/services/preferences_service.h"
#include "core/services/review_request_storage.h"
#include "core/services/snack_bar_service.h"
#include "core/services/vpn_service.h"
#include "core/utils/fake_clock.h"
#include "core/utils/windows_diagnostics.h"
#include "fake_secure_store.h"
#include "linked_messenger.h"
#include "loopback_server.h"
#include "recording_secure_store.h"
#include "task_runner.h"
#include "tavrin/engine/qt/qt_binary_messenger.h"
#include "vpn_fixtures.h"

namespace tavrin::test {

// The shell's notice host: records each notice's text.
class NoticeHost : public QQuickItem {
  Q_OBJECT

 public:
  Q_INVOKABLE void enqueue(const QVariant& message, const QVariant&, const QVariant&) {
    messages << message.toString();
  }
  QStringList messages;
};

// The user state as UserProvider offers it.
class FakeUser : public QObject {
  Q_OBJECT

 public:
  bool isAuthorized() const { return authorized; }
  void setAuthorized(bool value) {
    authorized = value;
    emit changed();
  }
  bool authorized = true;

 signals:
  void changed();
};

// The developer log lines of VpnProvider, without the tag.
inline QStringList& providerLog() {
  static QStringList lines;
  return lines;
}

inline void captureProviderLog(QtMsgType, const QMessageLogContext&, const QString& message) {
  static const QString tag = QStringLiteral("VpnProvider: ");
  if (message.startsWith(tag)) providerLog() << message.mid(tag.size());
}

inline QCoro::Task<void> countReview(int* count) {
  ++*count;
  co_return;
}

inline QString stateLine(VPNStatus from, VPNStatus to) {
  return QStringLiteral("VPN state ") + toText(from) + QStringLiteral(" -> ") + toText(to);
}

class ProviderRig {
 public:
  static constexpr const char* kServersPath = "/backend/vpn-servers";
  static constexpr const char* kIntentPath = "/backend/users/server/connected";

  ProviderRig()
      : backend([this](const RecordedRequest& request) -> std::optional<QByteArray> {
          const QByteArray path = request.target.split('?').first();
          if (path == kServersPath) return LoopbackServer::answer(serversStatus, serversBody);
          return LoopbackServer::answer(intentStatus, R"({"status":1,"response":null})");
        }) {
    WindowsDiagnosticsTesting::initWith({dir.path().toStdString()});
    key.setHost(&noticeHost);
    auth = std::make_shared<AuthService>(
        nullptr, nullptr, std::make_shared<SessionStorage>(authStore.client()), clock);
    runTask(auth->_setSession(SessionModel{QStringLiteral("token-1"), clock.now().addSecs(3600),
                                           QStringLiteral("refresh-1"), clock.now().addDays(30)}));
    HttpClientOptions options = HttpClientOptions::backend();
    options.baseUrl = QUrl(backend.baseUrl() + QStringLiteral("/backend"));
    network = std::make_shared<NetworkService>(auth, std::make_shared<HttpClient>(options),
                                               QUrl(backend.baseUrl() + QStringLiteral("/json")));
    preferencesStore =
        std::make_shared<PreferencesStore>(dir.filePath(QStringLiteral("preferences.ini")));
    preferences = std::make_shared<PreferencesService>(preferencesStore,
                                                       std::make_shared<SecureStorage>(&appEnd));
    runTask(preferences->init());
    secure.values["server_v3"] = compactJson(serverA);
    providerLog().clear();
  }

  ~ProviderRig() {
    // Work the provider started without awaiting (reports, store writes) ends first.
    settle(50);
    provider.reset();
    vpnService.reset();
    WindowsDiagnosticsTesting::reset();
  }

  // Builds the service and the provider and runs the provider's start-up.
  // Without `backend`, the real client of the tunnel channel.
  void start(VpnProviderTimings timings = {}, std::unique_ptr<VpnBackend> backend = nullptr) {
    if (!backend) backend = createVpnBackend(clock, &appEnd);
    vpnService = std::make_shared<VpnService>(std::make_shared<WindowsAnalyticsService>(),
                                              preferences, std::move(backend), clock);
    provider = std::make_unique<VpnProvider>(
        network, preferences,
        std::make_shared<ReviewRequestStorage>(std::make_shared<SecureStorage>(&appEnd), clock),
        snackBar, userStateOf(user), vpnService, clock, timings,
        [this] { return countReview(&reviews); });
    QObject::connect(provider.get(), &VpnProvider::changed, [this] { ++changes; });
    runTask(provider->init());
    settle();
  }

  void settle(int ms = 10) {
    QElapsedTimer timer;
    timer.start();
    do {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    } while (timer.elapsed() < ms);
  }

  // Moves the fake clock in steps, letting the event loop deliver what each step started.
  void advance(std::chrono::milliseconds by,
               std::chrono::milliseconds step = std::chrono::seconds(1)) {
    for (auto done = std::chrono::milliseconds(0); done < by; done += step) {
      clock.advance(std::min(step, by - done));
      settle(1);
    }
  }

  // The diagnostics log without timestamps.
  QStringList diagnostics() const {
    QFile file(dir.filePath(QStringLiteral("morvekvpn-diagnostics.log")));
    if (!file.open(QIODevice::ReadOnly)) return {};
    QStringList lines;
    for (const QString& entry : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
      const int space = entry.indexOf(QLatin1Char(' '));
      if (space >= 0) lines << entry.mid(space + 1);
    }
    return lines;
  }

  // The diagnostics lines after "Application started", if the log wrote one.
  QStringList events() const {
    QStringList lines = diagnostics();
    lines.removeAll(QStringLiteral("Application started"));
    return lines;
  }

  int requestsTo(const char* path) const {
    int count = 0;
    for (const auto& request : backend.requests()) {
      if (request.target.startsWith(path)) ++count;
    }
    return count;
  }

  std::optional<qint64> storedStart() const { return preferences->getVPNStartTime(); }

  const ServerModel serverA = makeServer(7, QStringLiteral("a.vpn.example.net"));
  const ServerModel serverB = makeServer(9, QStringLiteral("b.vpn.example.net"));

  QTemporaryDir dir;
  FakeClock clock{QDateTime(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC)};
  // The host's end, where the test installs the tunnel and the stores; the app's end.
  engine::QtBinaryMessenger messenger;
  AppEnd appEnd{messenger};
  FakeSecureStore secure{&messenger};
  RecordingSecureStore authStore;
  int serversStatus = 200;
  QByteArray serversBody = R"({"status":1,"errors":[],"response":[]})";
  int intentStatus = 200;
  LoopbackServer backend;
  ScaffoldMessengerKey key;
  NoticeHost noticeHost;
  std::shared_ptr<SnackBarService> snackBar = std::make_shared<SnackBarService>(&key);
  FakeUser user;
  std::shared_ptr<AuthService> auth;
  std::shared_ptr<NetworkService> network;
  std::shared_ptr<PreferencesStore> preferencesStore;
  std::shared_ptr<PreferencesService> preferences;
  std::shared_ptr<VpnService> vpnService;
  int reviews = 0;
  int changes = 0;
  std::unique_ptr<VpnProvider> provider;
};

}  // namespace tavrin::test
