#include "main/desktop_window.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QQuickWindow>
#include <QScreen>

#include "core/async/spawn.h"
#include "core/services/preferences_service.h"
#include "router/app_router.h"

namespace tavrin {

DesktopWindow::DesktopWindow(QQuickWindow* window, std::shared_ptr<PreferencesService> preferences,
                             AppRouter* router, Covered covered, QObject* parent)
    : QObject(parent),
      _window(window),
      _preferences(std::move(preferences)),
      _router(router),
      _covered(std::move(covered)) {
  _saveTimer.setSingleShot(true);
  _saveTimer.setInterval(kSaveDelayMs);
  connect(&_saveTimer, &QTimer::timeout, this, &DesktopWindow::save);
  if (_window == nullptr) return;
  _window->setMinimumSize(kMinimumSize);
  _window->installEventFilter(this);
  // The host places a new window before showing it; a kept frame replaces that placement.
  if (_window->isVisible()) {
    _restore();
  } else {
    auto once = std::make_shared<QMetaObject::Connection>();
    *once = connect(_window, &QWindow::visibleChanged, this, [this, once](bool visible) {
      if (!visible) return;
      disconnect(*once);
      _restore();
    });
  }
  for (auto signal :
       {&QWindow::xChanged, &QWindow::yChanged, &QWindow::widthChanged, &QWindow::heightChanged}) {
    connect(_window, signal, &_saveTimer, qOverload<>(&QTimer::start));
  }
}

std::optional<QRect> DesktopWindow::placeWithin(QRect saved, const QList<QRect>& areas,
                                                QSize minimum) {
  if (areas.isEmpty()) return std::nullopt;
  const QRect* best = nullptr;
  qint64 bestOverlap = 0;
  for (const QRect& area : areas) {
    const QRect overlap = area.intersected(saved);
    const qint64 size = overlap.isEmpty() ? 0 : qint64(overlap.width()) * overlap.height();
    if (size > bestOverlap) {
      bestOverlap = size;
      best = &area;
    }
  }
  const bool onAScreen = best != nullptr;
  const QRect& area = onAScreen ? *best : areas.first();
  QSize size = saved.size().boundedTo(area.size()).expandedTo(minimum);
  QRect placed(QPoint(), size);
  if (onAScreen) {
    placed.moveTo(saved.topLeft());
    // Fully inside the area; a window larger than the area keeps its top left corner on it.
    placed.moveLeft(qMax(area.left(), qMin(placed.left(), area.right() - size.width() + 1)));
    placed.moveTop(qMax(area.top(), qMin(placed.top(), area.bottom() - size.height() + 1)));
  } else {
    placed.moveCenter(area.center());
  }
  return placed;
}

void DesktopWindow::_restore() {
  if (!_window || !_preferences) return;
  const std::optional<QRect> saved = _preferences->getWindowGeometry();
  if (!saved) return;
  QList<QRect> areas;
  for (QScreen* screen : QGuiApplication::screens()) areas << screen->availableGeometry();
  if (auto placed = placeWithin(*saved, areas, kMinimumSize)) _window->setGeometry(*placed);
  // The restore itself is no move of the user's.
  _saveTimer.stop();
}

void DesktopWindow::save() {
  _saveTimer.stop();
  if (!_window || !_preferences || !_window->isVisible()) return;
  // A maximized, full-screen or minimized frame is the desktop's, not a size the user chose.
  if (_window->visibility() != QWindow::Windowed) return;
  spawn(_preferences->setWindowGeometry(_window->geometry()));
}

bool DesktopWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched != _window) return QObject::eventFilter(watched, event);
  switch (event->type()) {
    case QEvent::MouseButtonPress: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      if (mouse->button() != Qt::BackButton) break;
      if (_router && !(_covered && _covered())) _router->goBack();
      return true;
    }
    case QEvent::MouseButtonRelease:
      // The back button's release belongs to no item either.
      if (static_cast<QMouseEvent*>(event)->button() == Qt::BackButton) return true;
      break;
    case QEvent::KeyPress:
      if (static_cast<QKeyEvent*>(event)->matches(QKeySequence::Quit)) {
        // As if the user had closed the window: the host ends the application from there.
        _window->close();
        return true;
      }
      break;
    case QEvent::Close:
      save();
      break;
    default:
      break;
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace tavrin
