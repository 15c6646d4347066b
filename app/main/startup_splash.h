// The splash the window shows while the services start: the splash screen's own picture, put
// into the window before anything is awaited, so the first frame has content while the keyring,
// the preferences and the translations answer. Once the shell is built its own splash page takes
// over at the same place and the same picture frame, and navigates two seconds after this one
// first appeared, as it would have from its own first frame.
#pragma once

#include <QPointer>
#include <QQuickItem>
#include <chrono>
#include <memory>

class QQmlEngine;
class QQuickWindow;

namespace tavrin {

class StartupSplash {
 public:
  // Shows the splash in `window`'s content, filling it. Throws FormatError when its QML cannot be
  // built.
  StartupSplash(QQmlEngine* engine, QQuickWindow* window);
  ~StartupSplash();
  StartupSplash(const StartupSplash&) = delete;
  StartupSplash& operator=(const StartupSplash&) = delete;

  QQuickItem* item() const { return _item; }

  // Hands over to the shell's splash page (under `shell`) and removes this one: the page's
  // picture continues from this one's frame and its navigation comes `delay` after this splash's
  // first frame (at once when that has passed). Without a splash page in the shell this one just
  // goes.
  void handOver(QQuickItem* shell, std::chrono::milliseconds delay);

 private:
  QPointer<QQuickItem> _item;
  // Steady-clock nanoseconds of the first frame with the splash in it; 0 until then. Written
  // where the frame is swapped, which may be the render thread.
  std::shared_ptr<std::atomic<long long>> _shownAt;
};

}  // namespace tavrin
