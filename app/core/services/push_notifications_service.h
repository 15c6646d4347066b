// Asking the system for permission to show notifications. This desktop build
// has nothing to ask.
#pragma once

#include <QCoroTask>

#include "core/utils/logger.h"

namespace tavrin {

class PushNotificationsService {
 public:
  virtual ~PushNotificationsService() = default;
  virtual QCoro::Task<void> init() = 0;
  virtual QCoro::Task<void> requestPermission() = 0;
};

class MacOSPushNotificationsService : public PushNotificationsService, public Logger {
 public:
  QCoro::Task<void> init() override;
  // Only says that there is nothing to ask for.
  QCoro::Task<void> requestPermission() override;
};

}  // namespace tavrin
