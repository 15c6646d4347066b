// Points the diagnostics log at a temporary folder and reads back its messages.
#pragma once

#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include "core/utils/windows_diagnostics.h"

namespace tavrin::test {

class DiagnosticsCapture {
 public:
  DiagnosticsCapture() {
    WindowsDiagnosticsTesting::reset();
    WindowsDiagnosticsTesting::initWith({_dir.path().toStdString()});
  }
  ~DiagnosticsCapture() { WindowsDiagnosticsTesting::reset(); }
  DiagnosticsCapture(const DiagnosticsCapture&) = delete;
  DiagnosticsCapture& operator=(const DiagnosticsCapture&) = delete;

  // The message part of every line since start-up, "Application started" left out.
  QStringList messages() const {
    QStringList result;
    const auto path = WindowsDiagnosticsTesting::logFile();
    if (!path) return result;
    QFile file(QString::fromStdString(path->string()));
    if (!file.open(QIODevice::ReadOnly)) return result;
    for (const QByteArray& line : file.readAll().split('\n')) {
      const QString message = QString::fromUtf8(line.mid(line.indexOf(' ') + 1));
      if (!line.isEmpty() && message != QLatin1String("Application started"))
        result.append(message);
    }
    return result;
  }

 private:
  QTemporaryDir _dir;
};

}  // namespace tavrin::test
