/*
 * Builds one asynchronous D-Bus call to polkit per check and turns the reply into a yes or no with
 * a reason. The streaming operators define how the subject and the result travel on the wire; they
 * are registered once, before the first call is built. The call returns at once, and the answer
 * runs later from the pending call's finished signal. A failed call ends as a refusal.
 */
#include "polkit_authority.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QMap>

namespace tavrin::helper {
namespace {

constexpr const char* kAuthorityService = "org.freedesktop.PolicyKit1";
constexpr const char* kAuthorityPath = "/org/freedesktop/PolicyKit1/Authority";
constexpr const char* kAuthorityInterface = "org.freedesktop.PolicyKit1.Authority";
// CheckAuthorizationFlags: an agent may ask the person to authenticate.
constexpr uint kAllowUserInteraction = 1;

// The subject (sa{sv}): a system bus name.
struct Subject {
  QString kind;
  QVariantMap details;
};

// The field order is the wire order: kind, then details, gives the signature (sa{sv}). Swapping
// them would produce a different signature.
QDBusArgument& operator<<(QDBusArgument& argument, const Subject& subject) {
  argument.beginStructure();
  argument << subject.kind << subject.details;
  argument.endStructure();
  return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, Subject& subject) {
  argument.beginStructure();
  argument >> subject.kind >> subject.details;
  argument.endStructure();
  return argument;
}

// The result (bba{ss}): authorized, a challenge, details.
struct AuthorizationResult {
  bool authorized = false;
  bool challenge = false;
  QMap<QString, QString> details;
};

// Results are only ever received here, but qDBusRegisterMetaType needs both directions to compile.
QDBusArgument& operator<<(QDBusArgument& argument, const AuthorizationResult& result) {
  argument.beginStructure();
  argument << result.authorized << result.challenge << result.details;
  argument.endStructure();
  return argument;
}

// Reads must follow the order of the (bba{ss}) structure: authorized first, then challenge. Both
// are booleans, so a swap would go unnoticed by the type check.
const QDBusArgument& operator>>(const QDBusArgument& argument, AuthorizationResult& result) {
  argument.beginStructure();
  argument >> result.authorized >> result.challenge >> result.details;
  argument.endStructure();
  return argument;
}

}  // namespace
}  // namespace tavrin::helper

// The macro must stand at global scope, so the namespace is closed around it, and it must come
// before the first QVariant::fromValue of these types.
Q_DECLARE_METATYPE(tavrin::helper::Subject)
Q_DECLARE_METATYPE(tavrin::helper::AuthorizationResult)

namespace tavrin::helper {

void PolkitAuthority::check(const QString& caller, const QString& action, QObject* context,
                            Answer answer) {
  // A static local's initializer runs once, even with several threads calling.
  static const bool registered = [] {
    qDBusRegisterMetaType<Subject>();
    qDBusRegisterMetaType<AuthorizationResult>();
    qDBusRegisterMetaType<QMap<QString, QString>>();
    return true;
  }();
  Q_UNUSED(registered);

  QDBusMessage call = QDBusMessage::createMethodCall(
      QString::fromLatin1(kAuthorityService), QString::fromLatin1(kAuthorityPath),
      QString::fromLatin1(kAuthorityInterface), QStringLiteral("CheckAuthorization"));
  const Subject subject{QStringLiteral("system-bus-name"), {{QStringLiteral("name"), caller}}};
  call << QVariant::fromValue(subject) << action << QVariant::fromValue(QMap<QString, QString>())
       << kAllowUserInteraction << QString();
  // The watcher is a child of the context, so destroying the context also ends the wait.
  auto* watcher = new QDBusPendingCallWatcher(_bus.asyncCall(call, kCheckTimeoutMs), context);
  QObject::connect(
      watcher, &QDBusPendingCallWatcher::finished, context, [watcher, answer = std::move(answer)] {
        watcher->deleteLater();
        // A reply whose signature does not match the result type also counts as an error here.
        const QDBusPendingReply<AuthorizationResult> reply = *watcher;
        if (reply.isError()) {
          answer(false, QStringLiteral("polkit did not answer: ") + reply.error().name());
          return;
        }
        const AuthorizationResult result = reply.value();
        if (result.authorized) {
          answer(true, QString());
        } else {
          answer(false, result.challenge ? QStringLiteral("polkit asks for authentication")
                                         : QStringLiteral("polkit refused"));
        }
      });
}

}  // namespace tavrin::helper
