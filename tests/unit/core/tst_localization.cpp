/*
 * Exercises the choice, loading, switching and display of the app's language against small JSON
 * assets written once for the whole class. init() settles on a locale from the saved choice and
 * the system's, start() loads its texts, and setLocale() loads another set and remembers it only
 * if that works. text() and QML bindings then read from the loaded set. The tests keep this order,
 * and each gives Localization a store that outlives it, since it is handed over as a plain
 * pointer.
 */
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QTemporaryDir>
#include <QtTest>

#include "core/platform/localization.h"
#include "core/platform/preferences_store.h"
#include "core/resources/environment.h"
#include "core/resources/language.h"
#include "task_runner.h"

using namespace tavrin;

class TestLocalization : public QObject {
  Q_OBJECT

 private:
  void writeAsset(const QString& tag, const QByteArray& json) {
    QDir().mkpath(assets_.filePath("assets/languages"));
    QFile file(assets_.filePath("assets/languages/" + tag + ".json"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(json);
  }

  // Both folders are shared by all tests. Every test that stores into config_ uses a file name of
  // its own, otherwise a language saved by one would decide the start of the next.
  QTemporaryDir assets_;
  QTemporaryDir config_;

 private slots:
  // Qt Test runs this once before the other slots. French is cut off and Italian gets no file,
  // which gives the later tests two different ways for loading to fail.
  void initTestCase() {
    writeAsset("en-US", R"({"hello": "Hello", "greet": "Hi {name}, {} of {}"})");
    writeAsset("de-DE", R"({"hello": "Hallo"})");
    writeAsset("ar-AE", R"({"hello": "مرحبا"})");
    writeAsset("fr-FR", R"({"hello": )");  // malformed
  }

  void supportedLocalesFollowTheLanguageList() {
    const auto& locales = supportedLocales();
    QCOMPARE(locales.size(), 34);
    QCOMPARE(locales.first().tag(), QString("en-US"));
    QCOMPARE(locales.last().tag(), QString("ca-ES"));
    // The enum value serves as the index, so the locale list and Language must keep the same
    // order; an entry inserted in only one of them would shift every language after it.
    QCOMPARE(locales.at(int(Language::hindi)).tag(), QString("hi-IN"));
    QCOMPARE(locales.at(int(Language::punjabi)).tag(), QString("pa-IN"));
    QCOMPARE(locales.at(int(Language::norwegian)).tag(), QString("nb-NO"));
    // The icon is named after the language code, el, and not after a country.
    QCOMPARE(flagIcon(Language::greek), QString("assets/icons/languages/el.svg"));
  }

  void chosenLocale_data() {
    QTest::addColumn<QString>("saved");
    QTest::addColumn<QString>("system");
    QTest::addColumn<QString>("chosen");
    // The rows follow the order of preference: a supported saved tag first, then the system
    // locale, then en-US when neither is supported.
    QTest::newRow("unsupported system") << ""
                                        << "sw_KE"
                                        << "en-US";
    // The language decides even when the region differs: pt_BR ends at pt-PT, as fr_CA ends at
    // fr-FR below.
    QTest::newRow("language match") << ""
                                    << "pt_BR"
                                    << "pt-PT";
    QTest::newRow("legacy norwegian") << ""
                                      << "no_NO"
                                      << "nb-NO";
    QTest::newRow("legacy hebrew") << ""
                                   << "iw_IL"
                                   << "he-IL";
    QTest::newRow("saved wins") << "de-DE"
                                << "fr_FR"
                                << "de-DE";
    // A saved tag that is not in the list is passed over as if nothing had been saved, and the
    // system locale gets its turn.
    QTest::newRow("saved unsupported") << "xx-YY"
                                       << "fr_CA"
                                       << "fr-FR";
  }

  void chosenLocale() {
    QFETCH(QString, saved);
    QFETCH(QString, system);
    QFETCH(QString, chosen);
    QTemporaryDir dir;
    PreferencesStore store(dir.filePath("p.ini"));
    if (!saved.isEmpty()) test::runTask(store.setString("locale", saved));
    Localization localization(&store, assets_.path());
    // Only the choice is tested: start() is not called, so pt-PT, nb-NO and he-IL can be chosen
    // although no asset was written for them.
    localization.init(QLocale(system));
    QCOMPARE(localization.localeTag(), chosen);
  }

  void switchingReloadsTextsAndIsRemembered() {
    const QString path = config_.filePath("switch.ini");
    {
      PreferencesStore store(path);
      Localization localization(&store, assets_.path());
      localization.init(QLocale("en_US"));
      test::runTask(localization.start());
      QCOMPARE(localization.text("hello"), QString("Hello"));
      // A key without a text comes back as itself, so a gap shows on screen as the key and not as
      // an empty label.
      QCOMPARE(localization.text("missing_key"), QString("missing_key"));
      QVERIFY(test::runTask(localization.setLocale({"de", "DE"})));
      QCOMPARE(localization.text("hello"), QString("Hallo"));
    }
    PreferencesStore store(path);
    Localization restarted(&store, assets_.path());
    restarted.init(QLocale("en_US"));
    QCOMPARE(restarted.localeTag(), QString("de-DE"));
  }

  void aLanguageThatFailsToLoadKeepsTheCurrentOne() {
    PreferencesStore store(config_.filePath("fail.ini"));
    Localization localization(&store, assets_.path());
    localization.init(QLocale("en_US"));
    test::runTask(localization.start());
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("cannot load fr-FR"));
    QVERIFY(!test::runTask(localization.setLocale({"fr", "FR"})));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("cannot load it-IT"));
    QVERIFY(!test::runTask(localization.setLocale({"it", "IT"})));  // no asset at all
    QCOMPARE(localization.localeTag(), QString("en-US"));
    QCOMPARE(localization.text("hello"), QString("Hello"));
    // The failed choice must not be saved either, or the next start would pick a language that
    // cannot be loaded.
    QVERIFY(!store.getString("locale"));
  }

  void startFallsBackToEnglish() {
    PreferencesStore store(config_.filePath("start.ini"));
    Localization localization(&store, assets_.path());
    // init() still picks fr-FR, since the language is supported; the broken asset is noticed in
    // start(), which then moves both the texts and the tag to en-US.
    localization.init(QLocale("fr_FR"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("cannot load fr-FR"));
    test::runTask(localization.start());
    QCOMPARE(localization.localeTag(), QString("en-US"));
    QCOMPARE(localization.text("hello"), QString("Hello"));
  }

  void boundTextsFollowTheLanguageAndMirror() {
    PreferencesStore store(config_.filePath("qml.ini"));
    Localization localization(&store, assets_.path());
    localization.init(QLocale("en_US"));
    QQmlEngine engine;
    // The engine has to be attached before the component is created, so that qsTr("hello") already
    // finds the loaded texts when the binding is first evaluated.
    localization.attach(&engine);
    test::runTask(localization.start());
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nText { text: qsTr(\"hello\") }", QUrl());
    std::unique_ptr<QObject> text(component.create());
    QVERIFY2(text, qPrintable(component.errorString()));
    QCOMPARE(text->property("text").toString(), QString("Hello"));
    QVERIFY(test::runTask(localization.setLocale({"ar", "AE"})));
    // This is the same Text object as before the switch, so the binding itself was evaluated
    // again.
    QCOMPARE(text->property("text").toString(), QString("مرحبا"));
    QVERIFY(localization.rightToLeft());
    QCOMPARE(QGuiApplication::layoutDirection(), Qt::RightToLeft);
    // The layout direction belongs to the whole application. Going back to German checks the way
    // back and also leaves it left to right for the tests that follow.
    QVERIFY(test::runTask(localization.setLocale({"de", "DE"})));
    QCOMPARE(QGuiApplication::layoutDirection(), Qt::LeftToRight);
  }

  void argumentsAreFilledIn_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QVariant>("arguments");
    QTest::addColumn<QString>("expected");
    QTest::newRow("named") << "Welcome to {app_name}"
                           << QVariant(QVariantMap{{"app_name", "Tavrin VPN"}})
                           << "Welcome to Tavrin VPN";
    QTest::newRow("positional") << "{} of {}" << QVariant(QVariantList{1, 3}) << "1 of 3";
    // Each argument fills the next {} in turn; with one argument for two places, the second {}
    // stays visible.
    QTest::newRow("too few") << "{} of {}" << QVariant(QVariantList{1}) << "1 of {}";
    // {who} has no entry in the map and {x lacks its closing brace, so both stay as written even
    // though x has a value.
    QTest::newRow("unknown name") << "{who} {x" << QVariant(QVariantMap{{"x", 1}}) << "{who} {x";
  }

  void argumentsAreFilledIn() {
    QFETCH(QString, text);
    QFETCH(QVariant, arguments);
    QFETCH(QString, expected);
    QCOMPARE(Localization::format(text, arguments), expected);
  }
};

QTEST_MAIN(TestLocalization)
#include "tst_localization.moc"
