// Navigation by location strings: stacks, redirects, the named route and
// results.
#include <QtTest>

#include "router/app_router.h"
#include "task_runner.h"

using namespace tavrin;

// Drives AppRouter by location strings and reads the resulting stack back as paths and page maps.
// Most tests build a router with the app's redirect rule, which asks the test's signedIn_ at each
// navigation, so one switch stands in for a session. Results of pushed pages come back through
// coroutines that stay suspended until the page leaves the stack. The rest checks which calls
// replace the stack, which add to it, and which must leave it unchanged.
class TestRouter : public QObject {
  Q_OBJECT

 private:
  bool signedIn_ = false;

  // The rule keeps a pointer to the test object and reads signedIn_ when it runs, so a test can
  // sign out after the router is made.
  std::unique_ptr<AppRouter> makeRouter() {
    auto router = std::make_unique<AppRouter>(nullptr);
    router->setRedirect([this](const QString& path) { return appRedirect(path, signedIn_); });
    return router;
  }

  // Reads the properties of the topmost page. A missing key gives an empty map, so a comparison
  // with real values then fails instead of crashing.
  static QVariantMap topProperties(const AppRouter& router) {
    return router.pages().last().toMap().value(QStringLiteral("properties")).toMap();
  }

 private slots:
  void init() { signedIn_ = false; }

  void routeTableKeepsItsOrder() {
    QStringList paths;
    for (const auto& route : routeTable()) paths << route.path;
    // Compares the whole list, so a route added, removed or moved must be changed here too.
    QCOMPARE(paths, QStringList({"/", "/main", "/main/servers", "/main/choose_language",
                                 "/force-update", "/privacy-notice", "/security-warning",
                                 "/privacy_policy", "/terms_of_use", "/login", "/verify-code"}));
  }

  void startsOnTheSplash() {
    auto router = makeRouter();
    QCOMPARE(router->stackPaths(), QStringList{"/"});
    QCOMPARE(router->pages().first().toMap().value("screen").toString(),
             QStringLiteral("AnimatedSplashScreen"));
  }

  void goRedirects_data() {
    QTest::addColumn<bool>("signedIn");
    QTest::addColumn<QString>("location");
    QTest::addColumn<QStringList>("stack");
    // Holds even with a session: the redirect sends a direct visit to the forced update to "/".
    QTest::newRow("force update lands on the splash")
        << true << "/force-update" << QStringList{"/"};
    QTest::newRow("main without a session") << false << "/main" << QStringList{"/login"};
    QTest::newRow("a child of main without a session")
        << false << "/main/servers" << QStringList{"/login"};
    QTest::newRow("main with a session") << true << "/main" << QStringList{"/main"};
    // One go() builds two pages, so that the child has its parent below it to go back to.
    QTest::newRow("a child brings its parent")
        << true << "/main/choose_language" << QStringList{"/main", "/main/choose_language"};
    // The query is not part of the path on the stack: "/login?x=1" is kept as "/login".
    QTest::newRow("login ignores its query") << false << "/login?x=1" << QStringList{"/login"};
  }
  void goRedirects() {
    QFETCH(bool, signedIn);
    QFETCH(QString, location);
    QFETCH(QStringList, stack);
    signedIn_ = signedIn;
    auto router = makeRouter();
    router->go(location);
    QCOMPARE(router->stackPaths(), stack);
  }

  void pushRedirectsToo() {
    auto router = makeRouter();
    router->go("/login");
    router->push("/main/servers");
    // The redirect turns the pushed child of main into "/login", which is added on top although
    // the same page is already below it.
    QCOMPARE(router->stackPaths(), QStringList({"/login", "/login"}));
  }

  void namedRouteCarriesItsQuery_data() {
    QTest::addColumn<QVariantMap>("query");
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("device");
    // The plus, the space and the ampersand have meanings of their own in a query string; they
    // must reach the page's properties unchanged.
    QTest::newRow("both") << QVariantMap{{"email", "a+b@example.org"}, {"device", "pc 1&2"}}
                          << "a+b@example.org"
                          << "pc 1&2";
    QTest::newRow("none") << QVariantMap{} << ""
                          << "";
    QTest::newRow("only email") << QVariantMap{{"email", "x@y.z"}} << "x@y.z"
                                << "";
  }
  void namedRouteCarriesItsQuery() {
    QFETCH(QVariantMap, query);
    QFETCH(QString, email);
    QFETCH(QString, device);
    auto router = makeRouter();
    router->go("/login");
    router->pushNamed("verify-code", query);
    QCOMPARE(router->stackPaths(), QStringList({"/login", "/verify-code"}));
    const QVariantMap properties = topProperties(*router);
    QCOMPARE(properties.value("email").toString(), email);
    QCOMPARE(properties.value("device").toString(), device);
  }

  void verifyCodeByLocationWithoutQuery() {
    auto router = makeRouter();
    router->go("/verify-code");
    // Compares with a QVariant holding an empty string, which differs from an invalid one: the
    // property must be there even without a query.
    QCOMPARE(topProperties(*router).value("email"), QVariant(QString()));
    QCOMPARE(topProperties(*router).value("device"), QVariant(QString()));
  }

  void documentRoutesCarryAssetAndTitle() {
    auto router = makeRouter();
    router->push("/terms_of_use");
    QCOMPARE(topProperties(*router).value("assetPath").toString(),
             QStringLiteral("assets/html/tos.html"));
    QCOMPARE(topProperties(*router).value("title").toString(), QStringLiteral("terms_of_use"));
  }

  void popHandsTheResultToThePusher() {
    auto router = makeRouter();
    router->go("/login");
    std::optional<QVariant> result;
    // The closure outlives the suspended coroutine, which reads its captures when resumed.
    const auto wait = [&]() -> QCoro::Task<void> {
      result = co_await router->pushForResult("/privacy_policy");
    };
    // The coroutine runs at once up to its co_await, so the page is already on the stack when this
    // returns. The task is kept in a variable while it is suspended.
    auto waiting = wait();
    QCOMPARE(router->stackPaths(), QStringList({"/login", "/privacy_policy"}));
    QVERIFY(!result);
    // Popping resumes the waiting coroutine directly; result is checked below without running an
    // event loop.
    router->pop(QStringLiteral("done"));
    QCOMPARE(router->stackPaths(), QStringList{"/login"});
    QCOMPARE(result, std::optional<QVariant>(QStringLiteral("done")));
  }

  void aPageReplacedByGoAnswersNull() {
    auto router = makeRouter();
    std::optional<QVariant> result;
    // The closure outlives the suspended coroutine, which reads its captures when resumed.
    const auto wait = [&]() -> QCoro::Task<void> {
      result = co_await router->pushForResult("/terms_of_use");
    };
    auto waiting = wait();
    router->go("/login");
    // The two checks differ: the pusher did get an answer, and that answer is an invalid QVariant,
    // as no page handed over a result.
    QVERIFY(result.has_value());
    QVERIFY(!result->isValid());
  }

  void theLastPageStays() {
    auto router = makeRouter();
    // The stack must never become empty, so pop() on a single page does nothing.
    router->pop();
    QCOMPARE(router->stackPaths(), QStringList{"/"});
    QVERIFY(!router->canPop());
  }

  // The desktop's back gesture pops pushed pages only, and never the forced update.
  void goBackPopsPushedPagesOnly_data() {
    QTest::addColumn<QStringList>("pushed");
    QTest::addColumn<bool>("wentBack");
    QTest::addColumn<QStringList>("after");
    QTest::newRow("the first page stays")
        << QStringList{"/login"} << false << QStringList{"/login"};
    QTest::newRow("a pushed page goes")
        << QStringList{"/login", "/privacy_policy"} << true << QStringList{"/login"};
    QTest::newRow("a child of main goes back to main")
        << QStringList{"/main", "/main/servers"} << true << QStringList{"/main"};
    // There is a page below it, so depth alone would allow going back; the route itself forbids
    // it.
    QTest::newRow("the forced update stays")
        << QStringList{"/main", "/force-update"} << false << QStringList{"/main", "/force-update"};
  }
  void goBackPopsPushedPagesOnly() {
    QFETCH(QStringList, pushed);
    QFETCH(bool, wentBack);
    QFETCH(QStringList, after);
    // Without the redirect rule, so that the forced update can stand on top.
    AppRouter router(nullptr);
    // The first location replaces the starting splash page; the others are pushed on top, so the
    // stack equals the list.
    router.go(pushed.first());
    for (const QString& location : pushed.mid(1)) router.push(location);
    // Asked before goBack(), which may change the stack and with it the answer.
    QCOMPARE(router.canGoBack(), wentBack);
    QCOMPARE(router.goBack(), wentBack);
    QCOMPARE(router.stackPaths(), after);
  }

  void pushReplacementSwapsTheTop() {
    auto router = makeRouter();
    router->go("/privacy-notice");
    router->push("/privacy_policy");
    router->pushReplacement("/security-warning");
    // Only the top page is swapped; the one below stays and the depth is still two.
    QCOMPARE(router->stackPaths(), QStringList({"/privacy-notice", "/security-warning"}));
  }

  void refreshAfterSignOutLeavesMain() {
    signedIn_ = true;
    auto router = makeRouter();
    router->go("/main/servers");
    QSignalSpy changes(router.get(), &AppRouter::stackChanged);
    router->refresh();
    // The session is unchanged, so refresh() leads to the same stack and must not emit
    // stackChanged.
    QCOMPARE(changes.count(), 0);
    // Changing signedIn_ does not notify the router; the stack is judged again only when refresh()
    // is called.
    signedIn_ = false;
    router->refresh();
    QCOMPARE(router->stackPaths(), QStringList{"/login"});
  }

  void unknownLocationsAndEndlessRedirectsChangeNothing() {
    auto router = makeRouter();
    router->go("/login");
    router->go("/nowhere");
    QCOMPARE(router->stackPaths(), QStringList{"/login"});
    // A rule with no end: "/terms_of_use" leads to "/login", that to "/privacy-notice", and that
    // back to "/login". The router must give up and keep the stack it had.
    router->setRedirect([](const QString& path) -> std::optional<QString> {
      return path == "/login" ? "/privacy-notice" : "/login";
    });
    router->go("/terms_of_use");
    QCOMPARE(router->stackPaths(), QStringList{"/login"});
  }

  void screensNotBuiltYetShowAPlaceholder() {
    auto router = makeRouter();
    router->go("/login");
    const QVariantMap page = router->pages().first().toMap();
    QVERIFY(page.value("source").toString().startsWith("qrc:/Tavrin/Ui/ui/screens/"));
    // Holds for both cases: a page with its own screen passes on the source prefix alone, and a
    // placeholder must also carry the name of the screen it stands for.
    if (page.value("source").toString().endsWith("PlaceholderScreen.qml")) {
      QCOMPARE(page.value("properties").toMap().value("routeName").toString(),
               QStringLiteral("LoginScreen"));
    }
  }
};

QTEST_GUILESS_MAIN(TestRouter)
#include "tst_router.moc"
