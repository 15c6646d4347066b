// Where the VPN service and the account state report what the user does with the tunnel.
#pragma once

#include <QCoroTask>
#include <memory>

#include "core/services/analytics/analytics_event.h"

namespace tavrin {

class AnalyticsService {
 public:
  virtual ~AnalyticsService() = default;

  virtual QCoro::Task<void> init() = 0;
  // Shared, so the event outlives the call however long an implementation takes with it.
  virtual QCoro::Task<void> logEvent(std::shared_ptr<const Event> event) = 0;
};

}  // namespace tavrin
