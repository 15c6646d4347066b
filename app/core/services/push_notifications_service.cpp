/*
 * Both operations complete without suspending, and a permission request does no more than write a
 * log line.
 */
#include "core/services/push_notifications_service.h"

namespace tavrin {

QCoro::Task<void> MacOSPushNotificationsService::init() { co_return; }

QCoro::Task<void> MacOSPushNotificationsService::requestPermission() {
  log(QStringLiteral("Push notifications are not supported on macOS"));
  co_return;
}

}  // namespace tavrin
