// Remote translations against the devserver: when a fetched set replaces the
// cached one, how the cached texts lie over the asset texts, the bounded wait
// for a slow backend, and the facility loading its languages through them.
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QtTest>

#include "backend_rig.h"
#include "core/platform/localization.h"
#include "core/platform/preferences_store.h"
#include "core/services/translations_service.h"

using namespace tavrin;
using namespace std::chrono_literals;
using devserver::Fault;
using test::runTask;

namespace {

// Malformed text gives a null document and so an empty object, which makes a comparison fail
// without a crash.
QJsonObject parse(const QString &text) { return QJsonDocument::fromJson(text.toUtf8()).object(); }

// One devserver, one preferences file and one asset directory, joined by the service and the
// loaders made from it. dir is declared first because store is built from a path inside it, and
// members are destroyed in reverse, so the directory outlives its users.
struct Rig {
  Rig() : store(std::make_shared<PreferencesStore>(dir.filePath("preferences.ini"))) {
    service = std::make_shared<TranslationsService>(backend.backendClient(), store);
    runTask(service->init());
    writeAsset("en-US", R"({"hello": "Hello", "bye": "Bye"})");
    writeAsset("de-DE", R"({"hello": "Hallo", "bye": "Tschüss"})");
    // Cut off on purpose: this is the malformed asset that the fr-FR row loads.
    writeAsset("fr-FR", R"({"hello": )");
  }

  void writeAsset(const QString &tag, const QByteArray &json) {
    QDir().mkpath(dir.filePath("assets/languages"));
    QFile file(dir.filePath("assets/languages/" + tag + ".json"));
    // QVERIFY returns from this helper only; the test that built the rig carries on after the
    // failure is recorded.
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(json);
  }
  // Reads the service's stored text directly, under the key it uses for a language. An absent
  // entry reads as an empty string.
  QString cached(const QString &code) const {
    return store->getString("remote_translations_" + code).value_or(QString());
  }
  void setCached(const QString &code, const QString &text) {
    runTask(store->setString("remote_translations_" + code, text));
  }
  std::unique_ptr<RemoteTranslationsLoader> loader() {
    // The two-second limit runs on the fake clock, so a slow sync is cut off only when a test
    // advances it.
    return std::make_unique<RemoteTranslationsLoader>(service, dir.path(), clock, 2s);
  }
  // The loader is a temporary, but it lives until the end of the full expression, by which time
  // runTask has finished the load. The path argument has no effect, since the loader was given its
  // directory when it was made.
  Translations load(const AppLocale &locale) { return runTask(loader()->load("ignored", locale)); }

  QTemporaryDir dir;
  test::BackendRig backend;
  FakeClock clock;
  std::shared_ptr<PreferencesStore> store;
  std::shared_ptr<TranslationsService> service;
};

const AppLocale kEnglish{QStringLiteral("en"), QStringLiteral("US")};

}  // namespace

// Texts pass through two steps. sync fetches a language's set and stores it in the preferences,
// and load starts a sync, waits for it within the limit, then lays the cached texts over the
// asset's. The tests take sync alone first, then load, then Localization on top of both.
class TestRemoteTranslations : public QObject {
  Q_OBJECT

 private slots:
  void syncReplacesTheCacheUnlessTheStampMatches_data() {
    QTest::addColumn<QString>("cached");  // empty: nothing cached
    QTest::addColumn<QJsonValue>("served");
    QTest::addColumn<bool>("replaced");
    // The cached strings differ from the served ones, so the "same stamp" row shows that only the
    // stamp decides and the texts are not compared.
    const QString v1 = R"({"strings": {"hello": "Old"}, "updated_at": "v1"})";
    QTest::newRow("nothing cached") << QString() << QJsonValue("v1") << true;
    QTest::newRow("same stamp") << v1 << QJsonValue("v1") << false;
    QTest::newRow("new stamp") << v1 << QJsonValue("v2") << true;
    // A stamp need not be text: equal numbers match too.
    QTest::newRow("same number") << R"({"strings": {}, "updated_at": 7})" << QJsonValue(7) << false;
    // Two nulls are equal but do not count as a match, so a set without a usable stamp is fetched
    // anew each time.
    QTest::newRow("both null") << R"({"strings": {}, "updated_at": null})" << QJsonValue() << true;
    QTest::newRow("cache without stamp") << R"({"strings": {}})" << QJsonValue() << true;
    QTest::newRow("corrupt cache") << R"({"strings": )" << QJsonValue("v1") << true;
  }
  void syncReplacesTheCacheUnlessTheStampMatches() {
    QFETCH(QString, cached);
    QFETCH(QJsonValue, served);
    QFETCH(bool, replaced);
    Rig r;
    if (!cached.isEmpty()) r.setCached("de", cached);
    const QJsonObject strings{{"hello", "Neu"}};
    r.backend.server->setTranslations("de", strings, served);

    QCOMPARE(runTask(r.service->sync("de")), replaced);
    if (replaced) {
      QCOMPARE(parse(r.cached("de")), (QJsonObject{{"strings", strings}, {"updated_at", served}}));
    } else {
      // The raw text is compared, so even rewriting the same content in another format would be
      // noticed.
      QCOMPARE(r.cached("de"), cached);
    }
  }

  // Each row breaks the fetch in one way: an HTTP error, a body that is not JSON, an envelope
  // without strings, or no connection. A status of 0 forces no HTTP error.
  void failedSyncsKeepTheCachedTexts_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("malformed");
    QTest::addColumn<bool>("envelope");
    QTest::addColumn<bool>("unreachable");
    QTest::newRow("server error") << 500 << false << false << false;
    QTest::newRow("not JSON") << 0 << true << false << false;
    QTest::newRow("no strings") << 0 << false << true << false;
    QTest::newRow("unreachable") << 0 << false << false << true;
  }
  void failedSyncsKeepTheCachedTexts() {
    QFETCH(int, status);
    QFETCH(bool, malformed);
    QFETCH(bool, envelope);
    QFETCH(bool, unreachable);
    Rig r;
    const QString cached = R"({"strings": {"bye": "See you"}, "updated_at": "v1"})";
    r.setCached("en", cached);
    r.backend.server->setTranslations("en", {{"bye", "Later"}}, "v2");
    r.backend.server->setFault(
        "/backend/translations/en",
        Fault{.status = status, .malformed = malformed, .statusZero = envelope});
    if (unreachable) {
      HttpClientOptions options = HttpClientOptions::backend();
      options.baseUrl = QUrl("http://127.0.0.1:1/backend");
      // Replacing r.service also redirects the load below, because loader() takes the service from
      // the rig at the time of the call. The store stays the same, so the cached set is still
      // found.
      r.service =
          std::make_shared<TranslationsService>(std::make_shared<HttpClient>(options), r.store);
    }

    QVERIFY(!runTask(r.service->sync("en")));
    QCOMPARE(r.cached("en"), cached);
    // "hello" comes from the asset and "bye" from the cached set, so the failed sync cost neither.
    QCOMPARE(r.load(kEnglish), (Translations{{"hello", "Hello"}, {"bye", "See you"}}));
  }

  void remoteTextsReplaceAssetTextsKeyByKey() {
    Rig r;
    // Nothing is cached beforehand, so "Later" can appear only if the load waited for its sync.
    // "new" is in no asset and is added all the same.
    r.backend.server->setTranslations(
        "en", {{"hello", ""}, {"bye", "Later"}, {"new", "New"}, {"count", 5}}, "v1");
    // An empty remote text leaves the asset's in force; a non-text value is no
    // text at all.
    QCOMPARE(r.load(kEnglish),
             (Translations{{"hello", "Hello"}, {"bye", "Later"}, {"new", "New"}}));
  }

  void aSlowBackendServesTheNextLoad() {
    Rig r;
    r.setCached("en", R"({"strings": {"hello": "Old hello"}, "updated_at": "v1"})");
    r.backend.server->setTranslations("en", {{"hello", "New hello"}}, "v2");
    // The delay is in real time and applies to one request, so the second load below is answered
    // at once.
    r.backend.server->setFault("/backend/translations/en", Fault{.delayMs = 300, .remaining = 1});

    std::optional<Translations> first;
    // The loader and the result are passed as parameters because a coroutine copies those into its
    // frame, while captures would stay in the lambda object.
    auto run = [](RemoteTranslationsLoader *loader,
                  std::optional<Translations> *out) -> QCoro::Task<void> {
      QCoro::Task<Translations> load = loader->load("ignored", kEnglish);
      *out = co_await load;
    };
    // Held in a local because the running coroutine keeps using the loader through a plain
    // pointer.
    auto loader = r.loader();
    QCoro::Task<void> running = run(loader.get(), &first);
    // The request must have arrived before the clock moves, so that the load is already waiting
    // for its sync.
    QTRY_COMPARE(r.backend.server->requestCount("/backend/translations/en"), 1);
    QCoreApplication::processEvents();
    QVERIFY(!first);  // waiting for the sync

    // Uses up the whole two-second limit at once, while the delayed answer is still due. The load
    // then settles for what is cached, which is why the old text is expected.
    r.clock.advance(2s);
    QTRY_VERIFY(first);
    QCOMPARE(first->value("hello"), QString("Old hello"));
    QCOMPARE(first->value("bye"), QString("Bye"));

    // The sync ran on and cached the new set for the next load.
    QTRY_VERIFY(r.cached("en").contains("New hello"));
    QCOMPARE(r.load(kEnglish).value("hello"), QString("New hello"));
  }

  // Cached and served texts only lie over an asset and cannot stand in for one. Both kinds are
  // present for each language here, and the load still fails.
  void aMissingOrMalformedAssetFailsTheLoad_data() {
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("country");
    QTest::newRow("missing") << "it"
                             << "IT";
    QTest::newRow("malformed") << "fr"
                               << "FR";
  }
  void aMissingOrMalformedAssetFailsTheLoad() {
    QFETCH(QString, language);
    QFETCH(QString, country);
    Rig r;
    r.setCached(language, R"({"strings": {"hello": "Ciao"}, "updated_at": "v1"})");
    r.backend.server->setTranslations(language, {{"bye", "Ciao ciao"}}, "v2");
    auto loader = r.loader();
    QVERIFY_THROWS_EXCEPTION(AppError, runTask(loader->load("ignored", {language, country})));
  }

  void theFacilityLoadsLanguagesThroughTheRemoteLoader() {
    Rig r;
    r.backend.server->setTranslations("de", {{"hello", "Servus"}}, "v1");
    Localization localization(r.store.get(), r.dir.path());
    localization.setLoader(r.loader());
    localization.init(QLocale("de_DE"));
    runTask(localization.start());
    // "hello" comes from the served set and "bye" from the asset, so the facility really went
    // through the remote loader.
    QCOMPARE(localization.text("hello"), QString("Servus"));
    QCOMPARE(localization.text("bye"), QString("Tschüss"));

    // Must be registered before the call that logs the warning. It also makes the test fail if the
    // warning never comes.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("cannot load it-IT"));
    QVERIFY(!runTask(localization.setLocale({"it", "IT"})));
    // A failed switch leaves the previous language in force, and the switch after it still works.
    QCOMPARE(localization.localeTag(), QString("de-DE"));

    QVERIFY(runTask(localization.setLocale(kEnglish)));
    // No English set was served or cached, so this is the plain asset text.
    QCOMPARE(localization.text("hello"), QString("Hello"));
  }
};

QTEST_GUILESS_MAIN(TestRemoteTranslations)
#include "tst_remote_translations.moc"
