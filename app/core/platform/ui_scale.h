// Layout scaling, `Ui` in QML: every size in the interface is given for a 390 x 844 design frame
// and scaled to the window. Fonts scale with the smaller factor so text never outgrows its box;
// horizontal lengths never scale more than vertical ones, so a wide window does not stretch them.
#pragma once

#include <QtQml/qqmlregistration.h>

#include <QObject>
#include <QSizeF>

class QQmlEngine;
class QJSEngine;

namespace tavrin {

class UiScale : public QObject {
  Q_OBJECT
  QML_NAMED_ELEMENT(Ui)
  QML_SINGLETON
  Q_PROPERTY(qreal widthFactor READ widthFactor NOTIFY scaleChanged)
  Q_PROPERTY(qreal heightFactor READ heightFactor NOTIFY scaleChanged)
  Q_PROPERTY(qreal minFactor READ minFactor NOTIFY scaleChanged)

 public:
  static constexpr qreal kDesignWidth = 390;
  static constexpr qreal kDesignHeight = 844;

  // No default argument: Qt 6.4 builds a default-constructible QML singleton itself and ignores
  // create(), which would leave QML with a second instance that never follows the window.
  explicit UiScale(QObject* parent) : QObject(parent) {}

  qreal widthFactor() const { return widthFactor_; }
  qreal heightFactor() const { return heightFactor_; }
  qreal minFactor() const { return qMin(widthFactor_, heightFactor_); }

  void setViewport(QSizeF size);

  // A horizontal design length, a vertical one, a radius, and a font size.
  Q_INVOKABLE qreal w(qreal value) const { return value * widthFactor_; }
  Q_INVOKABLE qreal h(qreal value) const { return value * heightFactor_; }
  Q_INVOKABLE qreal r(qreal value) const { return value * minFactor(); }
  Q_INVOKABLE qreal sp(qreal value) const { return value * minFactor(); }

  static UiScale* create(QQmlEngine*, QJSEngine*);
  static void setInstance(UiScale* instance);

 signals:
  void scaleChanged();

 private:
  qreal widthFactor_ = 1;
  qreal heightFactor_ = 1;
};

}  // namespace tavrin
