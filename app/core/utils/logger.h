#pragma once

#include <QString>

namespace tavrin {

// Mix-in for a one-line developer log on the debug console, tagged with the name of the
// object's concrete class. Never persisted; the diagnostics file is WindowsDiagnostics.
//
//   class VpnService : public QObject, public Logger { ... log(u"connect"_s); ... };
//
// The tag comes from the runtime type, so a base class that logs is tagged with the derived
// class; QObject and plain classes are treated alike.
class Logger {
 public:
  virtual ~Logger() = default;

  // The concrete class name without namespaces, e.g. "VpnService".
  QString tag() const;

  // Writes the tag, ": " and the message to the debug console, as one unwrapped line.
  void log(const QString& message) const;

 protected:
  Logger() = default;
  Logger(const Logger&) = default;
  Logger& operator=(const Logger&) = default;
};

}  // namespace tavrin
