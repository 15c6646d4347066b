#include "main/window_exposure.h"

#include <QEvent>
#include <QList>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>

namespace tavrin {
namespace {

class ExposureWatcher : public QObject {
 public:
  explicit ExposureWatcher(QQuickWindow* window) : QObject(window), window_(window) {
    window->installEventFilter(this);
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == window_ && event->type() == QEvent::Expose) {
      // Qt has updated the window's exposure by the time the event arrives.
      window_->isExposed() ? resume() : pause();
    }
    return false;
  }

 private:
  void collect(QQuickItem* item, QList<QQuickItem*>& images) {
    if (item->inherits("QQuickAnimatedImage")) images.append(item);
    for (QQuickItem* child : item->childItems()) collect(child, images);
  }

  void pause() {
    QList<QQuickItem*> images;
    collect(window_->contentItem(), images);
    for (QQuickItem* image : images) {
      if (!image->property("playing").toBool() || image->property("paused").toBool()) continue;
      image->setProperty("paused", true);
      paused_.append(image);
    }
  }

  // Only the images paused here, and only those still meant to play: unpausing an image whose
  // `playing` has gone false since would start it again.
  void resume() {
    for (const QPointer<QQuickItem>& image : std::as_const(paused_)) {
      if (image && image->property("playing").toBool()) image->setProperty("paused", false);
    }
    paused_.clear();
  }

  QQuickWindow* window_;
  QList<QPointer<QQuickItem>> paused_;
};

}  // namespace

void pauseAnimatedImagesWhileUnexposed(QQuickWindow* window) {
  if (window != nullptr) new ExposureWatcher(window);
}

}  // namespace tavrin
