/*
 * Checks how a service registry hands out objects registered as a factory, a lazy singleton or a
 * ready instance. The tests look a type up and compare the returned shared pointers, while static
 * counters in two of the services tell how many were built. Registry and counters outlive a single
 * test, so init clears them first.
 */
#include <QtTest>

#include "core/utils/service_registry.h"

using namespace tavrin;

namespace {

struct HttpClient {
  static inline int built = 0;
  HttpClient() { ++built; }
};
struct NetworkService {
  // Each NetworkService makes its own client, so differing clients show that the whole object was
  // rebuilt.
  std::shared_ptr<HttpClient> client = std::make_shared<HttpClient>();
};
struct SnackBarService {
  static inline int built = 0;
  SnackBarService() { ++built; }
};
struct PreferencesService {};

}  // namespace

class TestServiceRegistry : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    ServiceRegistry::instance().reset();
    HttpClient::built = 0;
    SnackBarService::built = 0;
  }

  void factoryBuildsAnewAtEveryLookup() {
    auto& registry = ServiceRegistry::instance();
    registry.registerFactory<NetworkService>([] { return std::make_shared<NetworkService>(); });
    auto first = registry.get<NetworkService>();
    auto second = registry.get<NetworkService>();
    QVERIFY(first != second);
    QVERIFY(first->client != second->client);
    QCOMPARE(HttpClient::built, 2);
  }

  void lazySingletonIsBuiltOnceAtFirstLookup() {
    auto& registry = ServiceRegistry::instance();
    registry.registerLazySingleton<SnackBarService>(
        [] { return std::make_shared<SnackBarService>(); });
    // Registering only stores the creator; the count goes from 0 to 1 at the first lookup.
    QCOMPARE(SnackBarService::built, 0);
    auto first = registry.get<SnackBarService>();
    auto second = registry.get<SnackBarService>();
    QCOMPARE(first, second);
    QCOMPARE(SnackBarService::built, 1);
  }

  void singletonIsTheRegisteredInstance() {
    auto& registry = ServiceRegistry::instance();
    auto service = std::make_shared<PreferencesService>();
    // Holds only because init emptied the registry.
    QVERIFY(!registry.isRegistered<PreferencesService>());
    registry.registerSingleton<PreferencesService>(service);
    QVERIFY(registry.isRegistered<PreferencesService>());
    QCOMPARE(registry.get<PreferencesService>(), service);
  }
};

QTEST_APPLESS_MAIN(TestServiceRegistry)
#include "tst_service_registry.moc"
