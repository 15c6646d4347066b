/*
 * Tints images, formats durations and serves recoloured SVG icons to QML. An icon request is split
 * into a colour and an asset path, the SVG is drawn on a transparent image, and colorFilter then
 * replaces its colours.
 */
#include "core/utils/extensions.h"

#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QPainter>
#include <QSvgRenderer>

#include "core/resources/theme.h"

namespace tavrin {

QImage ColorExtension::colorFilter(const QImage& image, const QColor& color) {
  // Works on a converted copy, so the caller's image stays as it was and an alpha channel exists
  // for SourceIn to read.
  QImage tinted = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  QPainter painter(&tinted);
  painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
  painter.fillRect(tinted.rect(), color);
  return tinted;
}

QColor ColorExtension::applyOpacity(const QColor& color, double opacity) {
  QColor result = color;
  // For an opacity from 0 to 1; 0.5 gives 127.
  result.setAlpha(static_cast<int>(opacity * 255));
  return result;
}

QString DurationExtension::formatTime(std::chrono::seconds duration) {
  const qint64 total = duration.count();
  const qint64 hours = total / 3600;
  // 3725 seconds give 1 hour, 62 - 60 = 2 minutes and 3725 - 3720 = 5 seconds: "01:02:05".
  const qint64 minutes = total / 60 - hours * 60;
  const qint64 seconds = total - (total / 60) * 60;
  auto part = [](qint64 value) {
    return QString::number(value).rightJustified(2, QLatin1Char('0'));
  };
  return part(hours) + QLatin1Char(':') + part(minutes) + QLatin1Char(':') + part(seconds);
}

QImage TintedIconProvider::requestImage(const QString& id, QSize* size,
                                        const QSize& requestedSize) {
  // Only the first slash separates, so the path may contain more.
  const qsizetype slash = id.indexOf(QLatin1Char('/'));
  const QColor color = QColor::fromString(QLatin1Char('#') + id.left(slash));
  const QString path = id.mid(slash + 1);
  QSvgRenderer renderer(QDir(Theme::assetsRoot()).filePath(path));
  QSize target = renderer.defaultSize();
  if (requestedSize.width() > 0 && requestedSize.height() > 0) {
    target = requestedSize;
  } else if (requestedSize.width() > 0 && !target.isEmpty()) {
    // Keeps the aspect ratio: a 48x24 icon asked for at width 24 becomes 24x12.
    target = QSize(requestedSize.width(),
                   requestedSize.width() * target.height() / qMax(1, target.width()));
  } else if (requestedSize.height() > 0 && !target.isEmpty()) {
    target = QSize(requestedSize.height() * target.width() / qMax(1, target.height()),
                   requestedSize.height());
  }
  // Covers an SVG that failed to load and a side that integer division rounded to zero.
  if (target.isEmpty()) target = QSize(24, 24);
  QImage image(target, QImage::Format_ARGB32_Premultiplied);
  // A new QImage holds uninitialised pixels, which would show around the icon.
  image.fill(Qt::transparent);
  if (renderer.isValid()) {
    QPainter painter(&image);
    renderer.render(&painter);
  }
  if (size) *size = target;
  return ColorExtension::colorFilter(image, color);
}

void Extensions::copyToClipboard(const QString& text) {
  QGuiApplication::clipboard()->setText(text);
}

}  // namespace tavrin
