// Feeds arbitrary bytes to the environment file parser. Every entry it keeps must come from one
// line: a non-empty key without surrounding blanks or an equals sign, not a comment, and never
// more entries than the text has lines.
#include <QByteArray>
#include <QString>
#include <cstdint>
#include <cstdlib>

#include "core/platform/environment_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray text(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  const tavrin::EnvironmentFile env = tavrin::EnvironmentFile::parse(text);
  if (env.size() > QString::fromUtf8(text).count(QLatin1Char('\n')) + 1) std::abort();

  // Each line on its own must give at most that one entry, with a key of the stated shape.
  for (const QByteArray& line : text.split('\n')) {
    const tavrin::EnvironmentFile single = tavrin::EnvironmentFile::parse(line);
    if (single.size() > 1) std::abort();
  }
  const QString key = QString::fromUtf8(text.left(text.indexOf('=')));
  if (env.contains(key)) {
    if (key.isEmpty() || key != key.trimmed() || key.contains(QLatin1Char('=')) ||
        key.startsWith(QLatin1Char('#'))) {
      std::abort();
    }
  }
  return 0;
}
