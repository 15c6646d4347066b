// The desktop build's analytics: every event is accepted and discarded, so nothing leaves the
// process.
#pragma once

#include "core/services/analytics/analytics_service.h"

namespace tavrin {

class WindowsAnalyticsService final : public AnalyticsService {
 public:
  QCoro::Task<void> init() override { co_return; }
  QCoro::Task<void> logEvent(std::shared_ptr<const Event> /*event*/) override { co_return; }
};

}  // namespace tavrin
