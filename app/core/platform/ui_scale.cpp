#include "core/platform/ui_scale.h"

#include <QJSEngine>

namespace tavrin {
namespace {
UiScale* g_instance = nullptr;
}

void UiScale::setViewport(QSizeF size) {
  if (size.width() <= 0 || size.height() <= 0) return;
  const qreal height_factor = size.height() / kDesignHeight;
  // A window wider than the design frame scales uniformly with its height: margins and gaps keep
  // their proportions instead of stretching sideways. A narrower one follows its width.
  const qreal width_factor = qMin(size.width() / kDesignWidth, height_factor);
  if (qFuzzyCompare(width_factor, widthFactor_) && qFuzzyCompare(height_factor, heightFactor_)) {
    return;
  }
  widthFactor_ = width_factor;
  heightFactor_ = height_factor;
  emit scaleChanged();
}

UiScale* UiScale::create(QQmlEngine*, QJSEngine*) {
  Q_ASSERT_X(g_instance != nullptr, "Ui", "created before the app set it up");
  QJSEngine::setObjectOwnership(g_instance, QJSEngine::CppOwnership);
  return g_instance;
}

void UiScale::setInstance(UiScale* instance) { g_instance = instance; }

}  // namespace tavrin
