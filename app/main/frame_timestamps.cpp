#include "main/frame_timestamps.h"

#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QUrl>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "router/app_router.h"

namespace tavrin {

void markStartupStep(const char* step) {
  if (std::getenv("TAVRIN_FRAME_TIMESTAMPS") == nullptr) return;
  const auto now =
      std::chrono::nanoseconds(std::chrono::steady_clock::now().time_since_epoch()).count();
  std::fprintf(stderr, "startup-step %s %lld\n", step, static_cast<long long>(now));
}

void installFrameTimestamps(QQuickWindow* window, QQuickItem* shell, AppRouter* router) {
  if (std::getenv("TAVRIN_FRAME_TIMESTAMPS") == nullptr || window == nullptr || router == nullptr)
    return;
  auto* view = shell ? shell->findChild<QQuickItem*>(QStringLiteral("routerView")) : nullptr;
  if (view == nullptr) return;
  // Set on the UI thread once the main screen is settled; read where the frame is swapped, which
  // may be the render thread.
  // "main-screen-shown" is the first frame with the main screen in it, as its page transition
  // starts; "main-screen" the first once that transition has ended.
  auto armed = std::make_shared<std::atomic_bool>(false);
  auto shownArmed = std::make_shared<std::atomic_bool>(false);
  auto shownDone = std::make_shared<bool>(false);
  QObject::connect(
      window, &QQuickWindow::frameSwapped, window,
      [armed, shownArmed] {
        const auto now =
            std::chrono::nanoseconds(std::chrono::steady_clock::now().time_since_epoch()).count();
        if (shownArmed->exchange(false))
          std::fprintf(stderr, "frame-presented main-screen-shown %lld\n",
                       static_cast<long long>(now));
        if (armed->exchange(false))
          std::fprintf(stderr, "frame-presented main-screen %lld\n", static_cast<long long>(now));
      },
      Qt::DirectConnection);
  // Checked on every animated frame until it is found: the page transition ends in one of them.
  auto watches = std::make_shared<std::vector<QMetaObject::Connection>>();
  auto check = [window = QPointer(window), view = QPointer(view), router, armed, shownArmed,
                shownDone, watches] {
    if (watches->empty() || !window || !view) return;
    if (QUrl(router->location()).path() != QLatin1String("/main")) return;
    if (!*shownDone) {
      *shownDone = true;
      shownArmed->store(true);
    }
    if (view->property("busy").toBool()) return;
    for (const auto& watch : *watches) QObject::disconnect(watch);
    watches->clear();
    armed->store(true);
    window->update();
  };
  watches->push_back(QObject::connect(router, &AppRouter::stackChanged, view, check));
  watches->push_back(QObject::connect(window, &QQuickWindow::afterAnimating, view, check));
  check();
}

}  // namespace tavrin
