// The main window's desktop habits that belong to no single screen: a minimum size below which
// the layout would overlap, the frame kept across restarts (within the screens there are now),
// the mouse's back button, and Ctrl+Q.
#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>

class QQuickWindow;

namespace tavrin {

class AppRouter;
class PreferencesService;

class DesktopWindow : public QObject {
 public:
  // Device-independent pixels; below this the screens' texts and buttons run into each other.
  static constexpr QSize kMinimumSize{300, 560};
  // Moves and resizes come in bursts: the frame is kept once they have settled.
  static constexpr int kSaveDelayMs = 500;

  // Answers true while something above the screens (a dialog, a sheet) takes the back gesture.
  using Covered = std::function<bool()>;

  DesktopWindow(QQuickWindow* window, std::shared_ptr<PreferencesService> preferences,
                AppRouter* router, Covered covered, QObject* parent = nullptr);

  // Where a kept frame goes among the screens' available areas: on the area it overlaps most,
  // shrunk to fit it (never below `minimum`) and moved fully inside; centred on the first area
  // when it overlaps none. Nothing without any area.
  static std::optional<QRect> placeWithin(QRect saved, const QList<QRect>& areas, QSize minimum);

  // Keeps the current frame now (also done on its own after moves and on close).
  void save();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void _restore();

  QPointer<QQuickWindow> _window;
  std::shared_ptr<PreferencesService> _preferences;
  QPointer<AppRouter> _router;
  Covered _covered;
  QTimer _saveTimer;
};

}  // namespace tavrin
