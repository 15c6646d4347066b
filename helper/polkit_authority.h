// Asks polkit whether a caller on the system bus may perform an action: CheckAuthorization with
// the caller's unique bus name as the subject, letting polkit ask an authentication agent for the
// cases that need one.
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <functional>

namespace tavrin::helper {

class PolkitAuthority {
 public:
  // Long enough for a person to answer an authentication dialog.
  static constexpr int kCheckTimeoutMs = 5 * 60 * 1000;

  // Answers on `context`'s thread; the answer is dropped when `context` is gone first.
  using Answer = std::function<void(bool allowed, const QString& reason)>;

  explicit PolkitAuthority(QDBusConnection bus) : _bus(std::move(bus)) {}

  // `caller` is the unique name the request came from, never a name the caller supplied. Without
  // an answer from polkit the action is not allowed.
  void check(const QString& caller, const QString& action, QObject* context, Answer answer);

 private:
  QDBusConnection _bus;
};

}  // namespace tavrin::helper
