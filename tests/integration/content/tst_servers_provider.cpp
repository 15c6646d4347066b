// The server catalogue against the devserver: the cache shown first, failures
// that keep the last good list, one first load at a time, and one country
// request at a time.
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QtTest>

#include "backend_rig.h"
#include "core/platform/preferences_store.h"
#include "core/providers/servers_provider.h"
#include "core/services/preferences_service.h"

using namespace tavrin;
using devserver::Fault;
using test::runTask;

namespace {

const QString kServersPath = QStringLiteral("/backend/vpn-servers");

ServerModel server(qint64 id) {
  ServerModel model;
  model.id = id;
  model.name = QStringLiteral("Server %1").arg(id);
  model.flag = QStringLiteral("https://cdn.example/flags/%1.png").arg(id);
  model.country = QStringLiteral("Country %1").arg(id);
  model.serverAddress = QStringLiteral("s%1.vpn.example").arg(id);
  model.username = QStringLiteral("user-%1").arg(id);
  model.password = QStringLiteral("pw-%1").arg(id);
  if (id % 2 == 1) model.ipAddress = QStringLiteral("203.0.113.%1").arg(id);
  return model;
}

QString compact(const QList<ServerModel> &servers) {
  return QString::fromUtf8(
      QJsonDocument(ServerModel::listToJson(servers)).toJson(QJsonDocument::Compact));
}

const QList<ServerModel> kCatalogue{server(1), server(2)};

enum class Failure { serverError, failureEnvelope, malformedBody, emptyList };

struct Rig {
  Rig() : store(std::make_shared<PreferencesStore>(dir.filePath("preferences.ini"))) {
    backend.signIn(3'600'000);
    backend.server->setServers(ServerModel::listToJson(kCatalogue));
    preferences = std::make_shared<PreferencesService>(store, backend.store.client());
    runTask(preferences->init());
    provider = std::make_unique<ServersProvider>(backend.network(), preferences);
    QObject::connect(provider.get(), &ServersProvider::changed,
                     [this] { states << provider->loadingStateName(); });
  }
  // The provider caches the catalogue with writes nobody awaits; they reach the fake keyring before
  // it goes, since a call whose messenger is gone is never answered and its caller never resumes.
  // The provider goes first so that a load still on the wire cannot start a write after the drain.
  ~Rig() {
    provider.reset();
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  }

  void fail(Failure failure) {
    switch (failure) {
      case Failure::serverError:
        backend.server->setFault(kServersPath, Fault{.status = 500});
        break;
      case Failure::failureEnvelope:
        backend.server->setFault(kServersPath, Fault{.statusZero = true});
        break;
      case Failure::malformedBody:
        backend.server->setFault(kServersPath, Fault{.malformed = true});
        break;
      case Failure::emptyList:
        backend.server->setServers({});
        break;
    }
  }
  void recover() {
    backend.server->clearFaults();
    backend.server->setServers(ServerModel::listToJson(kCatalogue));
  }
  QString cacheText() const {
    return backend.store.values.value(QString::fromLatin1(PreferencesService::kServerCacheKey));
  }
  void setCacheText(const QString &text) {
    backend.store.values.insert(QString::fromLatin1(PreferencesService::kServerCacheKey), text);
  }

  QTemporaryDir dir;
  test::BackendRig backend;
  std::shared_ptr<PreferencesStore> store;
  std::shared_ptr<PreferencesService> preferences;
  std::unique_ptr<ServersProvider> provider;
  QStringList states;  // the loading state at each notification
};

// A load started without waiting for it.
struct StartedLoad {
  StartedLoad(ServersProvider &provider, bool forceRefresh) {
    auto run = [](ServersProvider *p, bool force, bool *done) -> QCoro::Task<void> {
      QCoro::Task<void> load = p->loadServers(force);
      co_await load;
      *done = true;
    };
    running = std::make_unique<QCoro::Task<void>>(run(&provider, forceRefresh, &done));
  }
  bool done = false;
  std::unique_ptr<QCoro::Task<void>> running;
};

}  // namespace

Q_DECLARE_METATYPE(Failure)

class TestServersProvider : public QObject {
  Q_OBJECT

 private slots:
  void failedLoadsKeepTheLastGoodList_data() {
    QTest::addColumn<Failure>("failure");
    QTest::newRow("server error") << Failure::serverError;
    QTest::newRow("failure envelope") << Failure::failureEnvelope;
    QTest::newRow("malformed body") << Failure::malformedBody;
    QTest::newRow("empty list") << Failure::emptyList;
  }
  void failedLoadsKeepTheLastGoodList() {
    QFETCH(Failure, failure);
    Rig r;
    QCOMPARE(r.provider->loadingStateName(), QString("initial"));

    // First start: no cache, and the backend fails.
    r.fail(failure);
    runTask(r.provider->loadServers());
    QCOMPARE(r.states, (QStringList{"loading", "error"}));
    QVERIFY(r.provider->servers().isEmpty());
    QVERIFY(!r.provider->hasLoaded());
    QVERIFY(r.cacheText().isEmpty());

    // The retry brings the catalogue, which is cached.
    r.recover();
    r.states.clear();
    runTask(r.provider->loadServers(true));
    QCOMPARE(r.states, (QStringList{"loading", "loaded"}));
    QCOMPARE(r.provider->servers(), kCatalogue);
    QVERIFY(r.provider->hasLoaded());
    QTRY_COMPARE(r.cacheText(), compact(kCatalogue));

    // A pull-to-refresh that fails keeps the list on screen and the cache as it
    // was.
    r.fail(failure);
    r.states.clear();
    runTask(r.provider->loadServers(true));
    QCOMPARE(r.states, (QStringList{"refreshing", "error"}));
    QCOMPARE(r.provider->servers(), kCatalogue);
    QCOMPARE(r.provider->serverList().size(), 2);
    QTest::qWait(20);
    QCOMPARE(r.cacheText(), compact(kCatalogue));
  }

  void theCachedListShowsBeforeASlowAnswer() {
    Rig r;
    r.setCacheText(compact({server(7)}));
    r.backend.server->setFault(kServersPath, Fault{.delayMs = 400});

    StartedLoad load(*r.provider, false);
    QTRY_COMPARE(r.provider->loadingStateName(), QString("loaded"));
    QCOMPARE(r.provider->servers(), QList<ServerModel>{server(7)});
    QVERIFY(r.provider->hasLoaded());
    QVERIFY(!load.done);

    QTRY_VERIFY(load.done);
    QCOMPARE(r.states, (QStringList{"loading", "loaded", "loaded"}));
    QCOMPARE(r.provider->servers(), kCatalogue);
    QTRY_COMPARE(r.cacheText(), compact(kCatalogue));

    // Once a list has been had, a plain load skips the cache and refreshes what
    // is shown.
    r.states.clear();
    r.setCacheText(compact({server(9)}));
    r.backend.server->clearFaults();
    runTask(r.provider->loadServers());
    QCOMPARE(r.states, (QStringList{"refreshing", "loaded"}));
    QCOMPARE(r.provider->servers(), kCatalogue);
  }

  void aCorruptCacheIsIgnored() {
    Rig r;
    r.setCacheText(QStringLiteral("[{\"id\": \"one\"}]"));
    runTask(r.provider->loadServers());
    QCOMPARE(r.states, (QStringList{"loading", "loaded"}));
    QCOMPARE(r.provider->servers(), kCatalogue);
  }

  void onlyAForcedLoadJoinsARunningFirstLoad() {
    Rig r;
    r.backend.server->setFault(kServersPath, Fault{.delayMs = 150});
    StartedLoad first(*r.provider, false);
    QCOMPARE(r.provider->loadingStateName(), QString("loading"));

    runTask(r.provider->loadServers());  // turned away at once
    QCOMPARE(r.states, QStringList{"loading"});

    runTask(r.provider->loadServers(true));
    QTRY_VERIFY(first.done);
    QCOMPARE(r.backend.server->requestCount(kServersPath), 2);
    QCOMPARE(r.provider->loadingStateName(), QString("loaded"));
    QCOMPARE(r.provider->servers(), kCatalogue);
  }

  // A pull-to-refresh waits for its own load: an earlier load that ends first leaves it running.
  void theForcedLoadIsRunningUntilItsOwnEnd() {
    Rig r;
    r.backend.server->setFault(kServersPath, Fault{.delayMs = 100});
    StartedLoad first(*r.provider, false);
    QTRY_COMPARE(r.backend.server->requestCount(kServersPath), 1);
    QVERIFY(!r.provider->isForcedLoadRunning());
    // The forced load's answer comes later than the first's.
    r.backend.server->setFault(kServersPath, Fault{.delayMs = 400});
    QList<bool> runningAtEachEnd;
    QObject::connect(r.provider.get(), &ServersProvider::loadFinished, r.provider.get(),
                     [&] { runningAtEachEnd << r.provider->isForcedLoadRunning(); });
    StartedLoad forced(*r.provider, true);
    QVERIFY(r.provider->isForcedLoadRunning());
    QTRY_VERIFY(forced.done);
    QVERIFY(first.done);
    QCOMPARE(runningAtEachEnd, (QList<bool>{true, false}));
    QVERIFY(!r.provider->isForcedLoadRunning());
  }

  void oneCountryRequestAtATime() {
    Rig r;
    const QString path = QStringLiteral("/backend/users/server/country-request");
    r.backend.server->setFault(path, Fault{.delayMs = 100, .remaining = 1});
    QSignalSpy finished(r.provider.get(), &ServersProvider::countryRequestFinished);

    r.provider->startRequestCountry(QStringLiteral("Iceland"));
    QVERIFY(r.provider->isRequestingCountry());
    QVERIFY(!runTask(r.provider->requestCountry(QStringLiteral("Norway"))));
    QVERIFY(r.provider->isRequestingCountry());

    QTRY_COMPARE(finished.count(), 1);
    QCOMPARE(finished.first(), (QVariantList{QStringLiteral("Iceland"), true}));
    QCOMPARE(r.backend.server->countryRequests(), QStringList{"Iceland"});
    QVERIFY(!r.provider->isRequestingCountry());

    // A refused request answers false and frees the next one.
    r.backend.server->setFault(path, Fault{.status = 500, .remaining = 1});
    QVERIFY(!runTask(r.provider->requestCountry(QStringLiteral("Chile"))));
    QVERIFY(!r.provider->isRequestingCountry());
    QVERIFY(runTask(r.provider->requestCountry(QStringLiteral("Chile"))));
    QCOMPARE(r.backend.server->countryRequests(), (QStringList{"Iceland", "Chile"}));
  }
};

QTEST_GUILESS_MAIN(TestServersProvider)
#include "tst_servers_provider.moc"
