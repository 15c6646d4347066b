// The window's first frame is the splash, up while the keyring has not answered yet; once it has,
// the shell's own splash page takes over at the same place.
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QtTest>
#include <vector>

#include "tavrin/engine/embedding.h"
#include "tavrin/engine/method_channel.h"

using namespace tavrin::engine;

namespace {

QQuickItem* findItem(QQuickItem* root, const QString& name) {
  for (QQuickItem* child : root->childItems()) {
    if (child->objectName() == name) return child;
    if (QQuickItem* found = findItem(child, name)) return found;
  }
  return nullptr;
}

// Whether the two frames are the same outside `rect`.
bool differsOnlyInside(const QImage& a, const QImage& b, const QRect& rect) {
  if (a.size() != b.size()) return false;
  for (int y = 0; y < a.height(); ++y) {
    for (int x = 0; x < a.width(); ++x) {
      if (!rect.contains(x, y) && a.pixel(x, y) != b.pixel(x, y)) return false;
    }
  }
  return true;
}

}  // namespace

class TestStartupSplash : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir config_;
  std::unique_ptr<ViewController> controller_;
  // A keyring that keeps every call unanswered while `holding_` is set.
  std::unique_ptr<MethodChannel> keyring_;
  std::vector<std::unique_ptr<MethodResult>> held_;
  bool holding_ = true;

  // The app in a shown window, the keyring holding its answers; null after a failed check.
  QQuickWindow* startHeld() {
    holding_ = true;
    std::string error;
    auto engine = CreateEngine(EngineProject::FromRoot(DATA_DIR, {}), &error);
    if (!engine) {
      QTest::qFail(error.c_str(), __FILE__, __LINE__);
      return nullptr;
    }
    keyring_ = std::make_unique<MethodChannel>(engine->messenger(), "tavrin/secure_storage");
    keyring_->SetMethodCallHandler([this](const MethodCall&, std::unique_ptr<MethodResult> result) {
      if (holding_) {
        held_.push_back(std::move(result));
      } else {
        result->Success();  // nothing stored
      }
    });
    controller_ = CreateViewController(390, 844, std::move(engine), &error);
    if (!controller_) {
      QTest::qFail(error.c_str(), __FILE__, __LINE__);
      return nullptr;
    }
    auto* window = static_cast<QQuickWindow*>(controller_->view()->NativeWindow());
    window->show();
    return window;
  }

 private slots:
  void initTestCase() { qputenv("XDG_CONFIG_HOME", config_.path().toUtf8()); }

  void cleanup() {
    if (keyring_) keyring_->SetMethodCallHandler(nullptr);
    keyring_.reset();
    for (auto& result : held_) result->Discard();
    held_.clear();
    controller_.reset();
  }

  void splashIsUpBeforeTheKeyringAnswers() {
    QQuickWindow* window = startHeld();
    if (!window) return;
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QQuickItem* content = window->contentItem();

    // The keyring has been asked and keeps its answer; the splash is on screen meanwhile.
    QTRY_VERIFY(!held_.empty());
    QTRY_VERIFY(content->findChild<QQuickItem*>("startupSplash") != nullptr);
    QCOMPARE(content->findChild<QQuickItem*>("routerView"), nullptr);
    QQuickItem* early = findItem(content, "splashAnimation");
    QVERIFY(early != nullptr && early->isVisible());
    QTRY_COMPARE(early->property("status").toInt(), 1);  // Image.Ready
    const QRectF earlyPlace = early->mapRectToScene(early->boundingRect());
    QVERIFY(earlyPlace.width() > 0);
    QImage frame;
    QTRY_VERIFY((frame = window->grabWindow(), frame.pixelColor(10, 10) == QColor(0xFBFAFC)));
    const QColor pictureCentre = frame.pixelColor(earlyPlace.center().toPoint());
    QVERIFY(pictureCentre != QColor(0xFBFAFC));  // the picture is drawn, not only the background
    QTest::qWait(300);  // still held: nothing moves on while the keyring says nothing
    QVERIFY(content->findChild<QQuickItem*>("startupSplash") != nullptr);

    // The keyring answers: the shell's splash page takes over at the same place and the same
    // background, then the start-up copy goes.
    holding_ = false;
    for (auto& result : held_) result->Success();
    held_.clear();
    QTRY_VERIFY_WITH_TIMEOUT(content->findChild<QQuickItem*>("routerView") != nullptr, 10000);
    // From the shell's first frame until the start-up copy is gone, the window looks the same
    // outside the playing picture.
    const QImage before = frame;
    do {
      frame = window->grabWindow();
      QVERIFY(differsOnlyInside(before, frame, earlyPlace.toAlignedRect()));
      QTest::qWait(50);
    } while (content->findChild<QQuickItem*>("startupSplash") != nullptr);
    QQuickItem* page = findItem(content, "splashAnimation");
    QVERIFY(page != nullptr && page->isVisible());
    QCOMPARE(page->mapRectToScene(page->boundingRect()), earlyPlace);
    // Its navigation counts from the splash's first frame: at most the two seconds remain.
    QObject* timer = page->parentItem()->findChild<QObject*>("navigationTimer");
    QVERIFY(timer != nullptr);
    QVERIFY(timer->property("interval").toInt() <= 2000);
    QVERIFY(timer->property("running").toBool());
    QVERIFY((frame = window->grabWindow(), frame.pixelColor(10, 10) == QColor(0xFBFAFC)));
  }

  // Closed while the splash waits: the waiting start-up hears that the channel closed and stops
  // there, without building a shell into the window that is gone.
  void closingWhileTheKeyringWaitsEndsTheStartUp() {
    QQuickWindow* window = startHeld();
    if (!window) return;
    QTRY_VERIFY(!held_.empty());
    QTRY_VERIFY(window->contentItem()->findChild<QQuickItem*>("startupSplash") != nullptr);
    keyring_->SetMethodCallHandler(nullptr);
    keyring_.reset();
    for (auto& result : held_) result->Discard();
    held_.clear();
    controller_.reset();
    QTest::qWait(200);  // whatever the closed channel resumes runs now
  }
};

QTEST_MAIN(TestStartupSplash)
#include "tst_startup_splash.moc"
