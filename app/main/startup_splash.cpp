#include "main/startup_splash.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <algorithm>
#include <atomic>

#include "core/utils/errors.h"

namespace tavrin {
namespace {

long long steadyNow() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The first of that name along the visual tree: the router's pages are its items, not always
// its QObject children.
QQuickItem* findItem(QQuickItem* root, QLatin1String name) {
  for (QQuickItem* child : root->childItems()) {
    if (child->objectName() == name) return child;
    if (QQuickItem* found = findItem(child, name)) return found;
  }
  return nullptr;
}

}  // namespace

StartupSplash::StartupSplash(QQmlEngine* engine, QQuickWindow* window)
    : _shownAt(std::make_shared<std::atomic<long long>>(0)) {
  // The splash screen itself, without its navigation: the router's splash page navigates.
  QQmlComponent component(
      engine, QUrl(QStringLiteral("qrc:/Tavrin/Ui/ui/screens/AnimatedSplashScreen.qml")));
  auto* item = qobject_cast<QQuickItem*>(
      component.createWithInitialProperties({{QStringLiteral("navigates"), false}}));
  if (item == nullptr) {
    throw FormatError(QStringLiteral("The start-up splash could not be built: ") +
                      component.errorString());
  }
  item->setObjectName(QStringLiteral("startupSplash"));
  QQuickItem* content = window->contentItem();
  item->setParent(content);
  item->setParentItem(content);
  // Above the shell, which is built beneath it and slides its first page in.
  item->setZ(1);
  auto fit = [item, content] { item->setSize(content->size()); };
  fit();
  QObject::connect(content, &QQuickItem::widthChanged, item, fit);
  QObject::connect(content, &QQuickItem::heightChanged, item, fit);
  _item = item;
  // Until its first frame is swapped, the splash counts as shown from now.
  _shownAt->store(steadyNow());
  auto firstFrame = std::make_shared<std::atomic_bool>(true);
  QObject::connect(
      window, &QQuickWindow::frameSwapped, item,
      [shownAt = _shownAt, firstFrame] {
        if (firstFrame->exchange(false)) shownAt->store(steadyNow());
      },
      Qt::DirectConnection);
}

StartupSplash::~StartupSplash() { delete _item.data(); }

void StartupSplash::handOver(QQuickItem* shell, std::chrono::milliseconds delay) {
  if (!_item) return;
  QQuickWindow* window = _item->window();
  QQuickItem* picture = findItem(shell, QLatin1String("splashAnimation"));
  QQuickItem* page = picture ? picture->parentItem() : nullptr;
  if (page != nullptr) {
    const auto shownFor = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::nanoseconds(steadyNow() - _shownAt->load()));
    const auto left = std::max(delay - shownFor, std::chrono::milliseconds(0));
    // A running timer starts over with its new interval.
    page->setProperty("navigationDelay", static_cast<int>(left.count()));
  }
  QPointer<QQuickItem> view = shell->findChild<QQuickItem*>(QStringLiteral("routerView"));
  QPointer<QQuickItem> pagePicture = picture;
  QPointer<QQuickItem> item = _item;
  // Goes once the router's first page has settled in place beneath it, the picture at the same
  // frame.
  auto settle = [item, view, pagePicture] {
    if (!item) return;
    if (view && view->property("busy").toBool()) return;
    QQuickItem* own = item->findChild<QQuickItem*>(QStringLiteral("splashAnimation"));
    if (own != nullptr && pagePicture != nullptr &&
        pagePicture->property("frameCount").toInt() == own->property("frameCount").toInt()) {
      pagePicture->setProperty("currentFrame", own->property("currentFrame"));
    }
    item->setVisible(false);
    item->deleteLater();
  };
  if (window != nullptr) QObject::connect(window, &QQuickWindow::afterAnimating, item, settle);
  settle();
}

}  // namespace tavrin
