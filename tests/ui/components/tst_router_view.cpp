// The page stack on screen follows the router: push, pop, replace and a go() that brings a parent.
#include <QtTest>

#include "core/utils/service_registry.h"
#include "qml_fixture.h"
#include "router/app_router.h"

using namespace tavrin;

// Drives a real AppRouter and reads the depth and current item of a RouterView loaded in QML. The
// router is registered and given its location before the view loads, so the view starts on a known
// page.
class TestRouterView : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<test::QmlFixture> qml_;
  std::shared_ptr<AppRouter> router_;
  QQuickItem* view_ = nullptr;

  int depth() const { return view_->property("depth").toInt(); }
  // Gives an empty string when there is no current item, so a comparison fails with a message
  // rather than through a null pointer.
  QString shownRoute() const {
    auto* page = view_->property("currentItem").value<QQuickItem*>();
    return page ? page->property("routeName").toString() : QString();
  }

 private slots:
  void init() {
    qml_ = std::make_unique<test::QmlFixture>();
    ServiceRegistry::instance().reset();
    router_ = std::make_shared<AppRouter>(nullptr);
    ServiceRegistry::instance().registerSingleton<AppRouter>(router_);
    router_->go("/login");
    // Stand-in pages named after their screens: the real screens need the app's state holders.
    view_ = qml_->load(R"(
      RouterView {
        width: 390; height: 844
        pageContent: (page) => ({
          source: standIn,
          properties: Object.assign({ routeName: page.screen }, page.properties)
        })
        Component {
          id: standIn
          Item {
            property string routeName
            property string email
            property string device
            property string title
            property string assetPath
          }
        }
      })");
    QVERIFY(view_);
  }
  void cleanup() {
    // The fixture with the view goes first, while the router is still registered and alive.
    qml_.reset();
    ServiceRegistry::instance().reset();
    router_.reset();
  }

  void followsTheRouter() {
    QCOMPARE(depth(), 1);
    QCOMPARE(shownRoute(), QStringLiteral("LoginScreen"));

    router_->pushNamed("verify-code", {{"email", "a@b.c"}});
    // Polls, because the view need not have caught up when pushNamed returns.
    QTRY_COMPARE(depth(), 2);
    QCOMPARE(shownRoute(), QStringLiteral("VerifyCodeScreen"));
    auto* page = view_->property("currentItem").value<QQuickItem*>();
    QCOMPARE(page->property("email").toString(), QStringLiteral("a@b.c"));

    router_->pop();
    QTRY_COMPARE(depth(), 1);
    QCOMPARE(shownRoute(), QStringLiteral("LoginScreen"));

    router_->go("/main/servers");
    // One go() from a single page gives depth 2: the parent page lies beneath the server list.
    QTRY_COMPARE(depth(), 2);
    QTRY_COMPARE(shownRoute(), QStringLiteral("ServerListScreen"));
    auto* parent = view_->property("currentItem").value<QQuickItem*>();
    QVERIFY(parent);

    router_->pushReplacement("/terms_of_use");
    // Waits on the route name, since a replacement leaves the depth at 2 and waiting on that would
    // pass at once.
    QTRY_COMPARE(shownRoute(), QStringLiteral("HtmlScreen"));
    QCOMPARE(depth(), 2);
  }
};

QTEST_MAIN(TestRouterView)
#include "tst_router_view.moc"
