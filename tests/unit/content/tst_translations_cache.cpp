// What the cached remote translations contribute, and the language code their
// sets are kept under.
#include <QTemporaryDir>
#include <QtTest>

#include "core/platform/http_client.h"
#include "core/platform/preferences_store.h"
#include "core/services/translations_service.h"
#include "task_runner.h"

using namespace tavrin;

class TestTranslationsCache : public QObject {
  Q_OBJECT

 private slots:
  void cachedStrings_data() {
    QTest::addColumn<QString>("cached");  // empty: nothing stored
    QTest::addColumn<Translations>("expected");
    QTest::newRow("nothing cached") << QString() << Translations{};
    // The text breaks off after the key, so parsing fails as a whole and nothing is contributed.
    QTest::newRow("not JSON") << QStringLiteral("{\"strings\": ") << Translations{};
    QTest::newRow("not an object") << QStringLiteral("[1, 2]") << Translations{};
    // Valid JSON of the wrong shape: an array has no keys to look texts up by, so the result is
    // empty rather than an error.
    QTest::newRow("strings not an object")
        << QStringLiteral(R"({"strings": ["a"], "updated_at": 1})") << Translations{};
    // Entries are judged one by one. Of the five, only "a" holds a non-empty string; the empty
    // text, the number, the null and the nested object are dropped without costing the good entry,
    // and the unknown key "extra" does no harm.
    QTest::newRow("only usable texts")
        << QStringLiteral(
               R"({"strings": {"a": "A", "empty": "", "n": 5, "null": null, "o": {"x": "y"}},
                   "updated_at": "v1", "extra": true})")
        << Translations{{"a", "A"}};
  }
  void cachedStrings() {
    QFETCH(QString, cached);
    QFETCH(Translations, expected);
    QTemporaryDir dir;
    auto store = std::make_shared<PreferencesStore>(dir.filePath("p.ini"));
    // With nothing written, the first row reads a store where the key is absent, not one that
    // holds an empty text.
    if (!cached.isEmpty())
      test::runTask(store->setString(QStringLiteral("remote_translations_de"), cached));
    TranslationsService service(std::make_shared<HttpClient>(), store);
    QCOMPARE(service.cachedStrings(QStringLiteral("de")), expected);
    // The language code is part of the key, so what was stored for de must not turn up for fr in
    // any row.
    QCOMPARE(service.cachedStrings(QStringLiteral("fr")), Translations{});
  }

  void languageCodesTakeTheirCurrentForm_data() {
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("canonical");
    // Three withdrawn codes map to their replacements. Without this, one language could be looked
    // up under two different keys and miss its own set.
    QTest::newRow("hebrew") << "iw"
                            << "he";
    QTest::newRow("norwegian") << "no"
                               << "nb";
    QTest::newRow("indonesian") << "in"
                                << "id";
    QTest::newRow("current") << "pa"
                             << "pa";
    // A code the mapping does not know comes back unchanged instead of being emptied or replaced
    // by a default.
    QTest::newRow("unknown") << "xx"
                             << "xx";
  }
  void languageCodesTakeTheirCurrentForm() {
    QFETCH(QString, code);
    QFETCH(QString, canonical);
    QCOMPARE(canonicalLanguageCode(code), canonical);
  }
};

QTEST_GUILESS_MAIN(TestTranslationsCache)
#include "tst_translations_cache.moc"
