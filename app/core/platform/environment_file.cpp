#include "core/platform/environment_file.h"

#include <QFile>

namespace tavrin {

EnvironmentFile EnvironmentFile::load(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    throw FileNotFoundError(QStringLiteral("The environment file is missing"));
  }
  EnvironmentFile env = parse(file.readAll());
  if (env.size() == 0) throw EmptyEnvFileError(QStringLiteral("The environment file is empty"));
  return env;
}

EnvironmentFile EnvironmentFile::parse(const QByteArray& text) {
  EnvironmentFile env;
  for (const QString& raw : QString::fromUtf8(text).split(QLatin1Char('\n'))) {
    QString line = raw.trimmed();
    if (line.startsWith(QLatin1String("export "))) line = line.mid(7).trimmed();
    // As in a shell, "export # note" is a comment too.
    if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) continue;
    const qsizetype equals = line.indexOf(QLatin1Char('='));
    if (equals <= 0) continue;
    const QString key = line.left(equals).trimmed();
    QString value = line.mid(equals + 1).trimmed();
    if (value.size() >= 2 && (value.front() == QLatin1Char('"') || value.front() == QLatin1Char('\'')) &&
        value.back() == value.front()) {
      value = value.mid(1, value.size() - 2);
    }
    env.values_.insert(key, value);
  }
  return env;
}

}  // namespace tavrin
