/*
 * Brings the real app up inside the test process and gives tests the means to find items, click
 * them and save pictures. Starting runs in a fixed order: the devserver takes the backend's port,
 * the environment is set, the engine gets its channel handlers, and then the window is shown and
 * awaited. The QtTest macros return only from the function they stand in, so the void helpers
 * record failures and the bool methods around them report the outcome. Lookups and clicks go
 * through the window pointer, so they need a successful start and no stop since.
 */
#include "running_app.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest>

#include "core/providers/user_provider.h"
#include "core/utils/service_registry.h"
#include "dev_server.h"
#include "fake_secure_store.h"
#include "router/app_router.h"
#include "task_runner.h"
#include "tavrin/build_config.h"

namespace tavrin::test {

// Constructor and destructor are defined here because the header only forward-declares types held
// by unique_ptr.
RunningApp::RunningApp() = default;

RunningApp::~RunningApp() { stop(); }

bool RunningApp::start(const ChannelSetup& setup) {
  startApp(setup);
  // A skipped start leaves the window null without a failure; a router that never appears fails
  // with the window already set. Hence both checks.
  return _window != nullptr && !QTest::currentTestFailed();
}

void RunningApp::stop() {
  _window = nullptr;
  // The store's destructor clears its handler on the engine's messenger, so it goes before the
  // controller that owns the engine. A second call finds only null pointers.
  _secureStore.reset();
  _controller.reset();
}

void RunningApp::listenOnBackendPort() {
  const QUrl backend(QString::fromUtf8(build_config::kBackendBaseUrl));
  if (backend.host() != QStringLiteral("127.0.0.1")) {
    // Leaves only this function; the caller notices by the null devserver.
    QSKIP("this build's backend is not the devserver");
  }
  // CTest runs the tests that take the port one at a time; a devserver started by hand, or
  // another checkout's test run, may still hold it for a while.
  const auto port = static_cast<quint16>(backend.port());
  for (QDeadlineTimer deadline(std::chrono::minutes(3)); !deadline.hasExpired();
       QTest::qWait(500)) {
    _devserver = std::make_unique<devserver::DevServer>();
    // Zero means the port was not obtained; the next attempt gets a fresh server.
    if (_devserver->listenOnLoopback(port) != 0) return;
    _devserver.reset();
  }
  QFAIL("the devserver's port stayed taken: stop the other devserver first");
}

void RunningApp::startApp(const ChannelSetup& setup) {
  listenOnBackendPort();
  if (!_devserver) return;
  qputenv("XDG_CONFIG_HOME", _config.path().toUtf8());
  qputenv("LANG", "en_US.UTF-8");
  QDir().mkpath(QStringLiteral(SCREENSHOT_DIR));

  std::string error;
  std::unique_ptr<engine::Engine> engine =
      engine::CreateEngine(engine::EngineProject::FromRoot(DATA_DIR, {}), &error);
  QVERIFY2(engine, error.c_str());
  // Every channel has its handler before the app's first call.
  _secureStore = std::make_unique<FakeSecureStore>(engine->messenger());
  if (setup) setup(engine->messenger());
  // The engine moves into the controller here, so handlers have to be registered through it before
  // this call.
  auto controller = engine::CreateViewController(390, 844, std::move(engine), &error);
  QVERIFY2(controller, error.c_str());
  _controller = std::move(controller);

  auto* window = static_cast<QQuickWindow*>(_controller->view()->NativeWindow());
  window->show();
  QVERIFY(QTest::qWaitForWindowExposed(window));
  // The keyboard goes to the active window only.
  window->requestActivate();
  QVERIFY(QTest::qWaitForWindowActive(window));
  // Set before the wait below, because find() reads it.
  _window = window;
  QTRY_VERIFY(find("routerView") != nullptr);
  QQmlEngine* qml = qmlEngine();
  qml->setOutputWarningsToStandardError(true);
  QObject::connect(qml, &QQmlEngine::warnings, qml, [](const QList<QQmlError>& errors) {
    for (const auto& e : errors) qWarning().noquote() << e.toString();
  });
}

QQmlEngine* RunningApp::qmlEngine() const { return ::qmlEngine(find("routerView")); }

AppRouter& RunningApp::router() const { return *ServiceRegistry::instance().get<AppRouter>(); }

QQuickItem* RunningApp::find(const char* name) const {
  return _window->contentItem()->findChild<QQuickItem*>(QString::fromLatin1(name));
}

QQuickItem* RunningApp::findItem(const QString& name) const {
  return findItem(_window->contentItem(), name);
}

QQuickItem* RunningApp::findItem(QQuickItem* root, const QString& name) {
  // Depth first: a child's whole subtree is searched before its next sibling, and the root itself
  // is never compared.
  for (QQuickItem* child : root->childItems()) {
    if (child->objectName() == name) return child;
    if (QQuickItem* found = findItem(child, name)) return found;
  }
  return nullptr;
}

namespace {

// Hidden items hide what they hold: their subtrees are passed over.
QQuickItem* findVisibleIn(QQuickItem* root, QLatin1String name) {
  for (QQuickItem* child : root->childItems()) {
    if (!child->isVisible()) continue;
    if (child->objectName() == name) return child;
    if (QQuickItem* found = findVisibleIn(child, name)) return found;
  }
  return nullptr;
}

}  // namespace

QQuickItem* RunningApp::findVisible(const char* name) const {
  return findVisibleIn(_window->contentItem(), QLatin1String(name));
}

void RunningApp::tapAt(QPointF scenePoint) {
  QTest::mouseClick(_window, Qt::LeftButton, {}, scenePoint.toPoint());
}

void RunningApp::tap(QQuickItem* item) {
  QVERIFY(item != nullptr && item->isVisible());
  // An unscaled 100×40 item at scene position (20, 300) is clicked at (70, 320).
  tapAt(item->mapToScene(QPointF(item->width() / 2, item->height() / 2)));
}

void RunningApp::tap(const char* name) {
  QQuickItem* item = nullptr;
  // The lookup repeats until it succeeds; on a timeout the macro returns, so nothing is clicked.
  QTRY_VERIFY2((item = findVisible(name)) != nullptr, name);
  tap(item);
}

void RunningApp::waitPastSplash() {
  QTRY_VERIFY_WITH_TIMEOUT(router().stackPaths() != QStringList{"/"}, 5000);
}

bool RunningApp::signIn(const QString& email) {
  signInAs(email);
  // Also false if the same test function had already failed earlier.
  return !QTest::currentTestFailed();
}

void RunningApp::signInAs(const QString& email) {
  UserProvider* user = UserProvider::create(nullptr, nullptr);
  QVERIFY(runTask(user->loginWithEmail(email)));
  QVERIFY(runTask(
      user->verifyCode(_devserver->options().fixedEmailCode, QStringLiteral("WINDOWS"), email)));
  QVERIFY(user->isAuthorized());
  // Signed in once the user's record is in.
  QTRY_VERIFY(user->user().has_value());
}

void RunningApp::settleAndSave(const QString& name) {
  QTRY_VERIFY(!find("routerView")->property("busy").toBool());
  // The 350 ms transitions, sheets, flag pictures and the animated images' first frames.
  QTest::qWait(400);
  const QImage frame = _window->grabWindow();
  QVERIFY(!frame.isNull());
  QVERIFY(frame.save(QStringLiteral(SCREENSHOT_DIR "/") + name + QStringLiteral(".png")));
}

}  // namespace tavrin::test
