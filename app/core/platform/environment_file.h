// The environment file among the app's assets: KEY=value lines; blank lines and lines starting
// with '#' are ignored. Values are settings such as OAuth client ids: they are never logged.
#pragma once

#include <QHash>
#include <QString>

#include "core/utils/errors.h"

namespace tavrin {

TAVRIN_ERROR(FileNotFoundError, AppError)
TAVRIN_ERROR(EmptyEnvFileError, AppError)

class EnvironmentFile {
 public:
  // Throws FileNotFoundError when the file is missing or unreadable, EmptyEnvFileError when it
  // holds no entry.
  static EnvironmentFile load(const QString& path);
  static EnvironmentFile parse(const QByteArray& text);

  // Empty when the key is absent.
  QString value(const QString& key) const { return values_.value(key); }
  bool contains(const QString& key) const { return values_.contains(key); }
  qsizetype size() const { return values_.size(); }

 private:
  QHash<QString, QString> values_;
};

}  // namespace tavrin
