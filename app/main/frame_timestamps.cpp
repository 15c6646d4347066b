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

void installFrameTimestamps(QQuickWindow* window, QQuickItem* shell, AppRouter* router) {
  if (std::getenv("TAVRIN_FRAME_TIMESTAMPS") == nullptr || window == nullptr || router == nullptr)
    return;
  auto* view = shell ? shell->findChild<QQuickItem*>(QStringLiteral("routerView")) : nullptr;
  if (view == nullptr) return;
  // Set on the UI thread once the main screen is settled; read where the frame is swapped, which
  // may be the render thread.
  auto armed = std::make_shared<std::atomic_bool>(false);
  QObject::connect(
      window, &QQuickWindow::frameSwapped, window,
      [armed] {
        if (!armed->exchange(false)) return;
        const auto now = std::chrono::steady_clock::now().time_since_epoch();
        std::fprintf(stderr, "frame-presented main-screen %lld\n",
                     static_cast<long long>(std::chrono::nanoseconds(now).count()));
      },
      Qt::DirectConnection);
  // Checked on every animated frame until it is found: the page transition ends in one of them.
  auto watches = std::make_shared<std::vector<QMetaObject::Connection>>();
  auto check = [window = QPointer(window), view = QPointer(view), router, armed, watches] {
    if (watches->empty() || !window || !view) return;
    if (QUrl(router->location()).path() != QLatin1String("/main")) return;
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
