// Transient notices for the user, from any screen or state holder: a floating
// pill at the bottom of the window, one at a time, the next waiting until the
// current one is gone.
#pragma once

#include <QtQml/qqmlregistration.h>

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QString>
#include <optional>

class QQmlEngine;
class QJSEngine;

namespace tavrin {

class ScaffoldMessengerKey;

enum class SnackBarType { error, success, warning };

// What each type looks like: its background colour and its single-colour icon.
QColor backgroundColor(SnackBarType type);
QString iconAsset(SnackBarType type);
// "error", "success", "warning"; nothing for any other name.
std::optional<SnackBarType> snackBarTypeFromName(const QString& name);

class SnackBarService : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON

 public:
  explicit SnackBarService(ScaffoldMessengerKey* scaffoldMessengerKey);

  // Shows `message` (already translated) once a screen is up; before that it is
  // dropped.
  void show(const QString& message, SnackBarType type);
  // The same for QML, with the type's name.
  Q_INVOKABLE void show(const QString& message, const QString& type);

  // The QML singleton is the registered service.
  static SnackBarService* create(QQmlEngine*, QJSEngine*);

 private:
  ScaffoldMessengerKey* _scaffoldMessengerKey;
};

}  // namespace tavrin
