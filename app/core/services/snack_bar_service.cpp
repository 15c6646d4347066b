/*
 * Maps a notice type to its colour and icon and hands the finished notice to the QML host item.
 * Calls from QML arrive with a type name, which is resolved before joining the C++ path; the host
 * is looked up anew for each notice, so no item is held here between calls.
 */
#include "core/services/snack_bar_service.h"

#include <QQmlEngine>
#include <QQuickItem>

#include "core/platform/scaffold_messenger_key.h"
#include "core/resources/theme.h"
#include "core/utils/service_registry.h"

namespace tavrin {

QColor backgroundColor(SnackBarType type) {
  switch (type) {
    case SnackBarType::error:
      return Palette::warningRed();
    case SnackBarType::success:
      return Palette::accentGreen();
    case SnackBarType::warning:
      return Palette::amber();
  }
  // Reached only by a value outside the enumerators. Without a default label, compilers can warn
  // when a new type is not handled.
  return Palette::mainText();
}

QString iconAsset(SnackBarType type) {
  switch (type) {
    case SnackBarType::error:
      return QStringLiteral("assets/icons/snack_error.svg");
    case SnackBarType::success:
      return QStringLiteral("assets/icons/snack_success.svg");
    case SnackBarType::warning:
      return QStringLiteral("assets/icons/snack_warning.svg");
  }
  return {};
}

// The match is exact and case-sensitive, so "Error" gives nothing.
std::optional<SnackBarType> snackBarTypeFromName(const QString& name) {
  if (name == QStringLiteral("error")) return SnackBarType::error;
  if (name == QStringLiteral("success")) return SnackBarType::success;
  if (name == QStringLiteral("warning")) return SnackBarType::warning;
  return std::nullopt;
}

SnackBarService::SnackBarService(ScaffoldMessengerKey* scaffoldMessengerKey)
    : _scaffoldMessengerKey(scaffoldMessengerKey) {}

void SnackBarService::show(const QString& message, SnackBarType type) {
  QQuickItem* host = _scaffoldMessengerKey ? _scaffoldMessengerKey->host() : nullptr;
  // The arguments below are wrapped as QVariant because that is the parameter type of an untyped
  // QML function; the host needs an "enqueue" taking text, icon and colour in this order.
  if (host == nullptr) return;
  // The host queues the notice behind any that is still showing.
  QMetaObject::invokeMethod(host, "enqueue", Q_ARG(QVariant, message),
                            Q_ARG(QVariant, Theme::tintedIcon(iconAsset(type), Palette::white())),
                            Q_ARG(QVariant, backgroundColor(type)));
}

void SnackBarService::show(const QString& message, const QString& type) {
  // An unknown type name drops the message without any notice.
  if (auto known = snackBarTypeFromName(type)) show(message, *known);
}

SnackBarService* SnackBarService::create(QQmlEngine*, QJSEngine*) {
  SnackBarService* service = ServiceRegistry::instance().get<SnackBarService>().get();
  // Without this the QML engine would own the singleton and delete it on shutdown, although the
  // registry hands out the same object to C++ code.
  QQmlEngine::setObjectOwnership(service, QQmlEngine::CppOwnership);
  return service;
}

}  // namespace tavrin
