// The running build's version and build number, as the account view's version line shows them.
// Both are settings of the build. A view holds one of these and asks for the answer once; it
// arrives in a later turn of the event loop, as a query to the platform would, so the line is
// absent until then.
#pragma once

#include <QtQml/qqmlregistration.h>

#include <QObject>
#include <QString>

namespace tavrin {

struct PackageInfo {
  QString version;
  QString buildNumber;

  // The build's own values.
  static PackageInfo current();
};

class ApplicationInfo : public QObject {
  Q_OBJECT
  QML_ELEMENT
  // The version, a space and the build number in parentheses; empty until read() has answered.
  Q_PROPERTY(QString versionText READ versionText NOTIFY changed)

 public:
  explicit ApplicationInfo(QObject* parent = nullptr) : QObject(parent) {}

  QString versionText() const { return _versionText; }

  // Reads the information; the answer lands after the current event has been handled, and not
  // at all when this object is gone by then.
  Q_INVOKABLE void read();

  // "1.0.0 (1)".
  static QString formatVersion(const PackageInfo& info);

 signals:
  void changed();

 private:
  QString _versionText;
};

}  // namespace tavrin
