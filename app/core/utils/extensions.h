// Small helpers on colours and durations, and their QML face `Extensions`.
#pragma once

#include <QtQml/qqmlregistration.h>

#include <QColor>
#include <QImage>
#include <QObject>
#include <QQuickImageProvider>
#include <QString>
#include <chrono>

namespace tavrin {

struct ColorExtension {
  // `color` painted over the shape of `image` (source-in): every pixel keeps
  // its coverage and takes the colour. Single-colour SVG icons are tinted this
  // way.
  static QImage colorFilter(const QImage& image, const QColor& color);
  // `color` with its alpha replaced by opacity x 255, truncated.
  static QColor applyOpacity(const QColor& color, double opacity);
};

struct DurationExtension {
  // HH:MM:SS, the hours not wrapped at 24 and growing past two digits.
  static QString formatTime(std::chrono::seconds duration);
};

// "image://tinted/<AARRGGBB>/<assets path>": an SVG asset rendered at the
// requested size and tinted with ColorExtension::colorFilter.
class TintedIconProvider : public QQuickImageProvider {
 public:
  static constexpr const char* kId = "tinted";
  TintedIconProvider() : QQuickImageProvider(QQuickImageProvider::Image) {}
  QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override;
};

class Extensions : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON

 public:
  using QObject::QObject;

  Q_INVOKABLE static QColor applyOpacity(const QColor& color, double opacity) {
    return ColorExtension::applyOpacity(color, opacity);
  }
  Q_INVOKABLE static QString formatTime(qint64 seconds) {
    return DurationExtension::formatTime(std::chrono::seconds(seconds));
  }
  // Puts `text` on the system clipboard.
  Q_INVOKABLE static void copyToClipboard(const QString& text);
};

}  // namespace tavrin
