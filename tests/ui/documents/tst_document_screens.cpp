// The language screen and the document screen: the 34 languages and a switch that reaches every
// text before the screen goes, the two shipped documents with their placeholders, styles and
// links, and what a document screen shows when its asset is missing or empty. Saves screenshots
// in English and Arabic under the build folder.
#include <QQuickTextDocument>
#include <QTextBlock>
#include <QTextDocument>
#include <QtTest>

#include "core/platform/asset_bundle.h"
#include "core/platform/scaffold_messenger_key.h"
#include "core/platform/url_launcher.h"
#include "core/resources/language.h"
#include "core/services/document_service.h"
#include "core/services/snack_bar_service.h"
#include "core/utils/service_registry.h"
#include "qml_fixture.h"
#include "router/app_router.h"
#include "task_runner.h"
#include "tavrin/build_config.h"
#include "tavrin/engine/method_channel.h"
#include "tavrin/engine/qt/qt_binary_messenger.h"

using namespace tavrin;
using engine::EncodableValue;

namespace {

// The address built into the app, as a QString to count and search for in the filled documents.
const QString kSupportEmail = QString::fromUtf8(build_config::kSupportEmail);

// Needs TAVRIN_BUNDLE_DIR in the environment. When it is unset the path becomes "/data/app_assets"
// and the shipped files are not found.
QString bundleAssets() {
  return QString::fromLocal8Bit(qgetenv("TAVRIN_BUNDLE_DIR")) + QStringLiteral("/data/app_assets");
}

// The host's URL launcher as the app reaches it, over its channel: records each call and answers
// canLaunch as told and launch with true.
class FakeUrlLauncherHost {
 public:
  // Listens on the channel name that ChannelUrlLauncher uses, over the messenger that launcher()
  // hands out, so the launcher's calls end up in this handler.
  FakeUrlLauncherHost() : _channel(&_messenger, ChannelUrlLauncher::kChannelName) {
    _channel.SetMethodCallHandler(
        [this](const engine::MethodCall& call, std::unique_ptr<engine::MethodResult> result) {
          // A missing or non-string url is recorded as empty text instead of failing here, so the
          // mismatch shows up when a test compares the calls.
          const EncodableValue* url_value = call.arguments.Find("url");
          const std::string* url_text = url_value ? url_value->TryAs<std::string>() : nullptr;
          const std::string url = url_text ? *url_text : std::string();
          calls << QStringLiteral("%1 %2").arg(QString::fromStdString(call.method),
                                               QString::fromStdString(url));
          // Only canLaunch follows the flag. Any other method is answered with true.
          result->Success(EncodableValue(call.method == "canLaunch" ? canLaunch : true));
        });
  }
  std::shared_ptr<UrlLauncher> launcher() {
    return std::make_shared<ChannelUrlLauncher>(&_messenger);
  }

  QStringList calls;
  bool canLaunch = true;

 private:
  // Declared before the channel, whose constructor takes its address: members are built in this
  // order and destroyed in reverse.
  engine::QtBinaryMessenger _messenger;
  engine::MethodChannel _channel;
};

}  // namespace

// Runs the real screens, document loader, translations and router in a QML fixture that is rebuilt
// for each test or data row. The document tests go from plain text functions up to whole pages
// with links, and the language tests follow a choice from the row through the locale switch to the
// router's pop. Application-wide state, such as the launcher and the layout direction, is put back
// in cleanup().
class TestDocumentScreens : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<test::QmlFixture> qml_;
  std::shared_ptr<AppRouter> router_;

  // Through the visual tree: the rows and link stops a Repeater makes have no QObject parent.
  static QQuickItem* find(QQuickItem* root, const QString& name) {
    // Accepting null lets the result of a failed load or an earlier search be passed straight in;
    // the answer is then null too.
    if (root == nullptr) return nullptr;
    if (root->objectName() == name) return root;
    // Depth first, parents before children, so the first match in that order wins when a name
    // occurs more than once below the root.
    for (QQuickItem* child : root->childItems()) {
      if (QQuickItem* found = find(child, name)) return found;
    }
    return nullptr;
  }

  // The app's shell in small: mirrored with the language, the page stack of the router.
  QQuickItem* loadPages(const QString& location) {
    // The location is set before the view exists, so the view is created with this page already in
    // the router.
    router_->go(location);
    QQuickItem* shell = qml_->load(
        "Item {\n"
        "  width: 390; height: 844\n"
        "  LayoutMirroring.enabled: I18n.rightToLeft\n"
        "  LayoutMirroring.childrenInherit: true\n"
        "  Rectangle { anchors.fill: parent; color: 'white' }\n"
        "  RouterView { objectName: 'routerView'; anchors.fill: parent }\n"
        "}\n");
    if (shell != nullptr) {
      QQuickItem* view = find(shell, QStringLiteral("routerView"));
      // Waits for the page change to end. A timeout is not reported here, so callers still have to
      // check what they need on the page.
      QTest::qWaitFor([view] { return !view->property("busy").toBool(); });
    }
    // Null when the QML did not load; callers verify it.
    return shell;
  }

  // Lays out and draws the window once: positioners and anchors are settled afterwards.
  void settle() { (void)qml_->window.grabWindow(); }

  static QString accessibleName(QQuickItem* item) {
    // An item without an accessible interface gives an empty name, which then fails the comparison
    // with the expected text.
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(item);
    return face ? face->text(QAccessible::Name) : QString();
  }

  // A component in the app's shell in small: mirrored with the language.
  QQuickItem* loadMirrored(const QByteArray& qml) {
    // The given QML becomes children of the shell, so it may hold several objects side by side, as
    // the failed switch test does with a screen and a notice host.
    return qml_->load(
        "Item {\n"
        "  width: 390; height: 844\n"
        "  LayoutMirroring.enabled: I18n.rightToLeft\n"
        "  LayoutMirroring.childrenInherit: true\n"
        "  Rectangle { anchors.fill: parent; color: 'white' }\n" +
        qml + "\n}\n");
  }

  void save(const QString& name) {
    QTest::qWait(100);  // the flags and icons are drawn
    const QImage frame = qml_->window.grabWindow();
    // A failed check in this helper marks the test as failed but returns only from the helper; the
    // caller runs on.
    QVERIFY(!frame.isNull());
    QDir().mkpath(QStringLiteral(SCREENSHOT_DIR));
    QVERIFY(frame.save(QStringLiteral(SCREENSHOT_DIR "/") + name + QStringLiteral(".png")));
  }

  void switchTo(const char* tag) {
    // Runs the switch to its end before returning, so pages loaded next start in the new language.
    // Like any check in a helper, a failure here does not stop the calling test.
    QVERIFY(test::runTask(qml_->i18n.setLocale(AppLocale::fromTag(QString::fromLatin1(tag)))));
  }

 private slots:
  void init() {
    qml_ = std::make_unique<test::QmlFixture>();
    // A function-local static is initialised once per process, so the fonts load in the first
    // init() only, although the fixture is made anew each time.
    static const int fonts = Theme::loadFonts();  // once the fixture has set the assets root
    Q_UNUSED(fonts);
    // The loader has to be in place before start(), which needs it to read the texts.
    qml_->i18n.setLoader(std::make_unique<AssetTranslationLoader>(bundleAssets()));
    qml_->i18n.attach(&qml_->engine);
    test::runTask(qml_->i18n.start());
    ServiceRegistry::instance().reset();
    router_ = std::make_shared<AppRouter>(nullptr);
    ServiceRegistry::instance().registerSingleton<AppRouter>(router_);
    // Tests point the assets root at different folders, so text cached under one root must not
    // answer for the same asset path under another.
    AssetBundle::clearCache();
  }

  void cleanup() {
    // The launcher is set on the class, not on one loader, so it would otherwise carry over into
    // the next test.
    DocumentLoader::setLauncher(nullptr);
    // The QML goes before the registry and the router, so no page is left alive that could still
    // refer to them.
    qml_.reset();
    ServiceRegistry::instance().reset();
    router_.reset();
    // The direction belongs to the application, not to the fixture: after an Arabic test the next
    // one would start right to left.
    QGuiApplication::setLayoutDirection(Qt::LeftToRight);
  }

  // ---- documents --------------------------------------------------------------------------

  void placeholdersAreAllReplaced() {
    // Covers placeholders that touch each other, one inside an attribute and one without its
    // closing braces, which has to stay as it is.
    const QString text = fillDocumentPlaceholders(
        "{{APP_NAME}} {{SUPPORT_EMAIL}}{{APP_NAME}}<a href=\"mailto:{{SUPPORT_EMAIL}}\">"
        "{{SUPPORT_EMAIL}}</a>{{APP_NAME",
        "help@example.org");
    QCOMPARE(text,
             QStringLiteral("Tavrin VPN help@example.orgTavrin VPN<a "
                            "href=\"mailto:help@example.org\">help@example.org</a>{{APP_NAME"));
  }

  void shippedDocumentsHaveNoPlaceholderLeft_data() {
    QTest::addColumn<QString>("asset");
    QTest::newRow("privacy policy") << "assets/html/privacy-policy.html";
    QTest::newRow("terms of use") << "assets/html/tos.html";
  }
  void shippedDocumentsHaveNoPlaceholderLeft() {
    QFETCH(QString, asset);
    Theme::setAssetsRoot(bundleAssets());
    const QString raw = AssetBundle::loadString(asset);
    // Makes sure the raw file really holds placeholders; otherwise the counts below could match at
    // zero and prove nothing.
    QVERIFY(raw.count(QStringLiteral("{{APP_NAME}}")) >= 3);
    QVERIFY(raw.count(QStringLiteral("{{SUPPORT_EMAIL}}")) >= 3);
    const QString text = DocumentService().load(asset);
    QVERIFY(!text.contains(QStringLiteral("{{")));
    // Each placeholder must turn into exactly one name. This also requires that the raw file never
    // spells the name out, since a literal one would make the left count larger.
    QCOMPARE(text.count(QStringLiteral("Tavrin VPN")), raw.count(QStringLiteral("{{APP_NAME}}")));
    QCOMPARE(text.count(kSupportEmail), raw.count(QStringLiteral("{{SUPPORT_EMAIL}}")));
  }

  // Qt's rich text applies the three rules: body text at 80 %, links green and underlined,
  // headings and strong text in the full main colour.
  void theThreeStyleRulesReachTheLaidOutText() {
    QTextDocument document;
    document.setHtml(
        styleDocument("<html><body><h2>Head</h2><p>Body <a href=\"https://x.example\">link</a> "
                      "<strong>bold</strong></p></body></html>"));
    // Keyed by trimmed text, so the fragment "Body " is found as "Body". A text that is absent
    // yields a default format, whose colour matches none of the expected ones.
    QHash<QString, QTextCharFormat> formats;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
      for (auto it = block.begin(); !it.atEnd(); ++it) {
        formats.insert(it.fragment().text().trimmed(), it.fragment().charFormat());
      }
    }
    QCOMPARE(formats.value("Head").foreground().color().rgba(), 0xFF1F1F22u);
    // The leading byte is the alpha: 0xCC is 204, which is 80 % of 255.
    QCOMPARE(formats.value("Body").foreground().color().rgba(), 0xCC1F1F22u);
    QCOMPARE(formats.value("link").foreground().color().rgba(), 0xFF84B84Cu);
    QVERIFY(formats.value("link").fontUnderline());
    QCOMPARE(formats.value("bold").foreground().color().rgba(), 0xFF1F1F22u);
  }

  void documentScreenShowsTheDocument_data() {
    QTest::addColumn<QString>("location");
    QTest::addColumn<QString>("titleKey");
    QTest::addColumn<QString>("shot");
    QTest::newRow("privacy policy") << "/privacy_policy"
                                    << "privacy_policy"
                                    << "privacy_policy";
    QTest::newRow("terms of use") << "/terms_of_use"
                                  << "terms_of_use"
                                  << "terms_of_use";
  }
  void documentScreenShowsTheDocument() {
    QFETCH(QString, location);
    QFETCH(QString, titleKey);
    QFETCH(QString, shot);
    // Both languages run inside one data row, so the page is built from scratch once left to right
    // and once right to left.
    for (const char* tag : {"en-US", "ar-AE"}) {
      switchTo(tag);
      QQuickItem* shell = loadPages(location);
      QVERIFY(shell);
      QQuickItem* body = nullptr;
      // The search is repeated on each poll, because the body may not exist or may still be hidden
      // while the document loads.
      QTRY_VERIFY((body = find(shell, "documentBody")) && body->isVisible());
      QVERIFY(!find(shell, "message")->isVisible());
      QVERIFY(!find(shell, "loader")->isVisible());
      QQuickItem* text = find(shell, "documentText");
      auto* document = text->property("textDocument").value<QQuickTextDocument*>();
      QVERIFY(document);
      // Plain text leaves out the markup, so the address has to be in the readable text and not
      // only inside a mailto link.
      const QString content = document->textDocument()->toPlainText();
      QVERIFY(content.contains(QStringLiteral("Tavrin VPN")));
      QVERIFY(content.contains(kSupportEmail));
      QVERIFY(!content.contains(QStringLiteral("{{")));
      // The title is the route's, in the language of the moment.
      QCOMPARE(find(shell, "topBar")->property("title").toString(), qml_->i18n.text(titleKey));
      // Guards the comparison above, which would also pass if both sides were just the
      // untranslated key.
      QVERIFY(qml_->i18n.text(titleKey) != titleKey);
      // The first two letters of the tag end the name, for example privacy_policy_en.png and
      // privacy_policy_ar.png.
      save(shot + QLatin1Char('_') + QString::fromLatin1(tag).left(2));
      // Drops this round's page, so the next language does not draw over it or find its items.
      qml_->items.clear();
    }
  }

  void missingOrEmptyAssetShowsAMessage_data() {
    QTest::addColumn<QString>("asset");
    QTest::addColumn<QString>("message");
    QTest::newRow("missing") << "assets/html/gone.html"
                             << "Error loading content: Unable to load asset: "
                                "\"assets/html/gone.html\".";
    QTest::newRow("empty") << "assets/html/empty.html"
                           << "No data available.";
  }
  void missingOrEmptyAssetShowsAMessage() {
    QFETCH(QString, asset);
    QFETCH(QString, message);
    // A root of its own that holds nothing but the empty file. The "missing" row asks for
    // gone.html, which is never made.
    QTemporaryDir root;
    QDir(root.path()).mkpath("assets/html");
    QFile empty(root.filePath("assets/html/empty.html"));
    QVERIFY(empty.open(QIODevice::WriteOnly));
    empty.close();
    // Has to come before the screen is loaded, as the screen starts from the asset path it is
    // given there.
    Theme::setAssetsRoot(root.path());
    QQuickItem* screen = qml_->load(QStringLiteral("HtmlScreen { width: 390; height: 844; "
                                                   "assetPath: \"%1\"; title: \"Doc\" }")
                                        .arg(asset)
                                        .toUtf8());
    QVERIFY(screen);
    QQuickItem* shown = find(screen, "message");
    // The message appears once loading has ended; only then do the checks that the body and the
    // loader are hidden mean anything.
    QTRY_VERIFY(shown->isVisible());
    QCOMPARE(shown->property("text").toString(), message);
    QCOMPARE(shown->property("color").value<QColor>().rgba(), 0xFF1F1F22u);
    QVERIFY(!find(screen, "documentBody")->isVisible());
    QVERIFY(!find(screen, "loader")->isVisible());
  }

  void linksOpenOnlyWhenTheyParseAndCanBeOpened_data() {
    QTest::addColumn<QString>("link");
    QTest::addColumn<bool>("canLaunch");
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<bool>("opened");
    // Links that are empty or do not parse must not reach the host at all, so their expected call
    // list is empty even though canLaunch is true.
    QTest::newRow("empty") << "" << true << QStringList{} << false;
    QTest::newRow("does not parse") << "http://[::1" << true << QStringList{} << false;
    // "zz" is not a pair of hexadecimal digits, so the percent escape is invalid.
    QTest::newRow("bad escape") << "https://x.example/%zz" << true << QStringList{} << false;
    QTest::newRow("opened") << "https://x.example/a?b=c" << true
                            << QStringList{"canLaunch https://x.example/a?b=c",
                                           "launch https://x.example/a?b=c"}
                            << true;
    QTest::newRow("mail") << "mailto:help@example.org" << true
                          << QStringList{"canLaunch mailto:help@example.org",
                                         "launch mailto:help@example.org"}
                          << true;
    // The host is asked once and says no, so no launch call may follow.
    QTest::newRow("nothing can open it")
        << "https://x.example/" << false << QStringList{"canLaunch https://x.example/"} << false;
  }
  void linksOpenOnlyWhenTheyParseAndCanBeOpened() {
    QFETCH(QString, link);
    QFETCH(bool, canLaunch);
    QFETCH(QStringList, calls);
    QFETCH(bool, opened);
    FakeUrlLauncherHost host;
    host.canLaunch = canLaunch;
    DocumentLoader::setLauncher(host.launcher());
    DocumentLoader loader;
    // Set up before openLink(), so the signal is caught even if it is sent during the call.
    QSignalSpy handled(&loader, &DocumentLoader::linkHandled);
    loader.openLink(link);
    // Refused links report too: the signal comes once for every link, and its second argument says
    // whether the link was opened.
    QTRY_COMPARE(handled.size(), 1);
    QCOMPARE(handled.first().at(1).toBool(), opened);
    QCOMPARE(host.calls, calls);
  }

  void launcherErrorsAreIgnored() {
    // Nobody answers on this messenger's channel: the launcher fails, the tap does nothing.
    engine::QtBinaryMessenger silent;
    DocumentLoader::setLauncher(std::make_shared<ChannelUrlLauncher>(&silent));
    DocumentLoader loader;
    QSignalSpy handled(&loader, &DocumentLoader::linkHandled);
    loader.openLink(QStringLiteral("https://x.example/"));
    // The failure still ends in the signal, with false, so a caller waiting for the result is not
    // left hanging.
    QTRY_COMPARE(handled.size(), 1);
    QCOMPARE(handled.first().at(1).toBool(), false);
  }

  // Tab goes from link to link in reading order; Enter opens the focused one; a click on a link
  // in the text opens it too.
  void documentLinksAreReachableByKeyboard() {
    FakeUrlLauncherHost host;
    DocumentLoader::setLauncher(host.launcher());
    Theme::setAssetsRoot(bundleAssets());
    QQuickItem* shell = loadPages(QStringLiteral("/terms_of_use"));
    QVERIFY(shell);
    QQuickItem* text = nullptr;
    QTRY_VERIFY((text = find(shell, "documentText")) && text->isVisible());
    auto* document = text->property("textDocument").value<QQuickTextDocument*>();
    // Computed from the document on screen. The position in this list is the number in the names
    // of the keyboard stops, link_0 onwards.
    const QList<DocumentLink> links = documentLinks(*document->textDocument());
    // With three or more links, the first, the second and the last used below are different stops.
    QVERIFY(links.size() >= 3);
    QCOMPARE(links.first().href, QStringLiteral("mailto:") + kSupportEmail);
    QCOMPARE(links.first().text, kSupportEmail);

    // Key presses and active focus need the window to be active.
    qml_->window.requestActivate();
    QQuickItem* first = find(shell, "link_0");
    QVERIFY(first);
    first->forceActiveFocus(Qt::TabFocusReason);
    QCOMPARE(accessibleName(first), links.first().text);
    QTest::keyClick(&qml_->window, Qt::Key_Tab);
    QQuickItem* second = find(shell, "link_1");
    QTRY_VERIFY(second->hasActiveFocus());
    save(QStringLiteral("terms_of_use_focused_link_en"));
    QTest::keyClick(&qml_->window, Qt::Key_Return);
    // Opening one link makes two calls, canLaunch and then launch, so the count is awaited before
    // the last entry is read.
    QTRY_COMPARE(host.calls.size(), 2);
    QCOMPARE(host.calls.last(), QStringLiteral("launch ") + links.at(1).href);

    // The keyboard stop sits over the link's text: a click there opens the same link.
    host.calls.clear();
    // Numbering starts at zero: with five links the last stop is link_4.
    QQuickItem* last = find(shell, QStringLiteral("link_%1").arg(links.size() - 1));
    QVERIFY(last);
    last->forceActiveFocus(Qt::TabFocusReason);
    // The centre is worked out from the item's size, so the item must be laid out first; a width
    // of zero would put the click on its edge.
    QTRY_VERIFY(last->isVisible() && last->width() > 0);
    QTest::qWait(50);
    // Scene coordinates are the window's own, which is what mouseClick expects.
    const QPointF centre = last->mapToScene(QPointF(last->width() / 2, last->height() / 2));
    QTest::mouseClick(&qml_->window, Qt::LeftButton, {}, centre.toPoint());
    QTRY_COMPARE(host.calls.size(), 2);
    QCOMPARE(host.calls.last(), QStringLiteral("launch ") + links.last().href);
  }

  // ---- languages --------------------------------------------------------------------------

  void languageRowsInDeclarationOrder() {
    QQuickItem* screen = qml_->load("ChooseLanguageScreen { width: 390; height: 844 }");
    QVERIFY(screen);
    settle();
    QList<QQuickItem*> rows;
    for (const LanguageInfo& language : languages()) {
      // The rows are looked up by language code, so this loop proves that each exists, while their
      // order is checked from the positions further down.
      QQuickItem* row =
          find(screen, QStringLiteral("language_") + QString::fromLatin1(language.code));
      QVERIFY2(row, language.code);
      QCOMPARE(row->property("language").toMap().value("name").toString(),
               QString::fromUtf8(language.shownName));
      QCOMPARE(find(row, "languageName")->property("text").toString(),
               QString::fromUtf8(language.shownName));
      QCOMPARE(accessibleName(row), QString::fromUtf8(language.shownName));
      rows << row;
    }
    QCOMPARE(rows.size(), 34);
    // Top to bottom in the declared order, each reachable by Tab in that order.
    for (int i = 1; i < rows.size(); ++i) {
      // Strictly greater, so two rows at the same height fail as well.
      QVERIFY(rows[i]->mapToScene(QPointF()).y() > rows[i - 1]->mapToScene(QPointF()).y());
      QCOMPARE(rows[i - 1]->nextItemInFocusChain(true), rows[i]);
    }
    QCOMPARE(find(screen, "topBar")->property("title").toString(),
             qml_->i18n.text("choose_language"));
  }

  // The two rows differ in input as well as in direction: the test clicks for the right-to-left
  // language and uses the keyboard for the other.
  void choosingALanguageSwitchesEveryTextThenPops_data() {
    QTest::addColumn<QString>("row");
    QTest::addColumn<QString>("tag");
    QTest::addColumn<bool>("rightToLeft");
    QTest::newRow("arabic by click") << "language_ar"
                                     << "ar-AE" << true;
    QTest::newRow("german by keyboard") << "language_de"
                                        << "de-DE" << false;
  }
  void choosingALanguageSwitchesEveryTextThenPops() {
    QFETCH(QString, row);
    QFETCH(QString, tag);
    QFETCH(bool, rightToLeft);
    router_->go(QStringLiteral("/terms_of_use"));
    // The language screen is on top of another route, so the pop after the choice has something to
    // go back to.
    router_->push(QStringLiteral("/main/choose_language"));
    // The page below keeps a translated text of its own.
    QQuickItem* below = qml_->load("StyledText { objectName: 'below'; text: qsTr('account') }");
    // Loaded directly and not through a RouterView, so the pop does not destroy the screen and its
    // title can still be read at that moment.
    QQuickItem* screen = qml_->load("ChooseLanguageScreen { width: 390; height: 844 }");
    QVERIFY(below && screen);
    settle();
    const QString before = below->property("text").toString();
    QCOMPARE(before, qml_->i18n.text("account"));

    // What the page below shows at the moment the language screen leaves.
    QString belowAtPop;
    QString titleAtPop;
    // Connected after go() and push(), so the values recorded come from the pop and not from
    // setting up the stack.
    connect(router_.get(), &AppRouter::stackChanged, this, [&] {
      belowAtPop = below->property("text").toString();
      titleAtPop = find(screen, "topBar")->property("title").toString();
    });

    QQuickItem* item = find(screen, row);
    QVERIFY(item);
    if (rightToLeft) {
      const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
      QTest::mouseClick(&qml_->window, Qt::LeftButton, {}, centre.toPoint());
    } else {
      qml_->window.requestActivate();
      item->forceActiveFocus(Qt::TabFocusReason);
      QTest::keyClick(&qml_->window, Qt::Key_Space);
    }
    // The pop is the last step awaited; by then the locale, the direction and the stored choice
    // must all be in place.
    QTRY_COMPARE(router_->stackPaths(), QStringList{"/terms_of_use"});
    QCOMPARE(qml_->i18n.localeTag(), tag);
    QCOMPARE(qml_->i18n.rightToLeft(), rightToLeft);
    QCOMPARE(QGuiApplication::layoutDirection(), rightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
    // Compares the text captured during the pop, not the one shown now: a screen that left first
    // and was translated later would fail here.
    QVERIFY(belowAtPop != before);
    QCOMPARE(belowAtPop, qml_->i18n.text("account"));
    QCOMPARE(titleAtPop, qml_->i18n.text("choose_language"));
    // The choice is kept for the next start.
    QCOMPARE(qml_->preferences.getString("locale").value_or(QString()), tag);
  }

  // A second tap while the first switch is still running is ignored: only one pop.
  void aSecondChoiceDuringASwitchIsIgnored() {
    router_->go(QStringLiteral("/terms_of_use"));
    // An extra page in the middle makes a second pop visible: it would leave only /terms_of_use.
    router_->push(QStringLiteral("/privacy_policy"));
    router_->push(QStringLiteral("/main/choose_language"));
    QQuickItem* screen = qml_->load("ChooseLanguageScreen { width: 390; height: 844 }");
    QVERIFY(screen);
    QMetaObject::invokeMethod(find(screen, "language_fr"), "choose");
    // Called right after the first choice with no wait in between, so the switch to French has had
    // no event loop turn here in which to finish.
    QMetaObject::invokeMethod(find(screen, "language_ja"), "choose");
    const QStringList left{"/terms_of_use", "/privacy_policy"};
    QTRY_COMPARE(router_->stackPaths(), left);
    // Leaves time for a late second pop, which the wait above would miss because it returns at the
    // first match.
    QTest::qWait(50);
    QCOMPARE(router_->stackPaths(), left);
    // The first choice wins; the second neither replaces it nor runs after it.
    QCOMPARE(qml_->i18n.localeTag(), QStringLiteral("fr-FR"));
  }

  // A switch whose texts cannot be loaded says so and leaves the screen open for another choice.
  void aFailedSwitchSaysSoAndStays() {
    ScaffoldMessengerKey key;
    ServiceRegistry::instance().registerLazySingleton<SnackBarService>(
        [&key] { return std::make_shared<SnackBarService>(&key); });
    for (const char* tag : {"en-US", "ar-AE"}) {
      // Puts the working loader back, since the previous round ended with one that finds no texts
      // and switchTo() would fail with it.
      qml_->i18n.setLoader(std::make_unique<AssetTranslationLoader>(bundleAssets()));
      switchTo(tag);
      router_->go(QStringLiteral("/terms_of_use"));
      router_->push(QStringLiteral("/main/choose_language"));
      QQuickItem* shell = loadMirrored(
          "ChooseLanguageScreen { objectName: 'screen'; anchors.fill: parent }\n"
          "NoticeHost { objectName: 'host'; anchors.fill: parent }");
      QVERIFY(shell);
      QQuickItem* screen = find(shell, "screen");
      QQuickItem* host = find(shell, "host");
      key.setHost(host);
      // No texts to be found for the next language.
      qml_->i18n.setLoader(std::make_unique<AssetTranslationLoader>(qml_->folder.path()));

      QMetaObject::invokeMethod(find(screen, "language_fr"), "choose");
      // The locale should not have changed, so the notice is expected in the language used before
      // the attempt.
      const QString expected = qml_->i18n.text("language_switch_failed");
      // Without a translation the lookup and the notice could both be the bare key and still
      // agree.
      QVERIFY(expected != QStringLiteral("language_switch_failed"));
      QTRY_COMPARE(host->property("current").toString(), expected);
      QCOMPARE(router_->stackPaths(), (QStringList{"/terms_of_use", "/main/choose_language"}));
      QCOMPARE(qml_->i18n.localeTag(), QString::fromLatin1(tag));
      // The flag must be cleared and the list enabled again, or a further choice would be ignored
      // like the second tap during a running switch.
      QVERIFY(!screen->property("choiceMade").toBool());
      QVERIFY(find(screen, "languageList")->isEnabled());
      save(QStringLiteral("choose_language_failed_") + QString::fromLatin1(tag).left(2));
      // The key lets go of the host before the items are cleared, so it is not left pointing at a
      // destroyed one.
      key.setHost(nullptr);
      qml_->items.clear();
    }
  }

  void languageScreenMirrorsInArabic() {
    for (const char* tag : {"en-US", "ar-AE"}) {
      switchTo(tag);
      const bool arabic = QByteArray(tag) == "ar-AE";
      QQuickItem* shell = loadMirrored("ChooseLanguageScreen { anchors.fill: parent }");
      QVERIFY(shell);
      settle();
      QQuickItem* english = find(shell, "language_en");
      QVERIFY(english);
      // Both positions are the left edges in the same scene coordinates, so they can be compared
      // although the items may have different parents.
      const qreal nameX = find(english, "languageName")->mapToScene(QPointF()).x();
      const qreal flagX = find(english, "flag")->mapToScene(QPointF()).x();
      // Right to left the flag stands at the right, the name to its left.
      QCOMPARE(flagX > nameX, arabic);
      // The effective alignment includes mirroring, whereas the plain property keeps the value set
      // on the item.
      QCOMPARE(find(english, "languageName")->property("effectiveHorizontalAlignment").toInt(),
               int(arabic ? Qt::AlignRight : Qt::AlignLeft));
      save(QStringLiteral("choose_language_") + QString::fromLatin1(tag).left(2));
      qml_->items.clear();
    }
  }
};

QTEST_MAIN(TestDocumentScreens)
#include "tst_document_screens.moc"
