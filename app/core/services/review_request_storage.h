// Decides when the app may ask for a store review: at most one granted request per 30 days and
// at most 12 within any 365 days, the granted moments kept in the secure store, plus a one-time
// review after the first connection.
#pragma once

#include <QCoroTask>
#include <chrono>
#include <memory>

#include "core/utils/clock.h"

namespace tavrin {

class SecureStorage;

struct ReviewRules {
  std::chrono::milliseconds window = std::chrono::hours(365 * 24);
  std::chrono::milliseconds spacing = std::chrono::hours(30 * 24);
  int maxPerWindow = 12;
};

class ReviewRequestStorage {
 public:
  static constexpr const char* kTimestampsKey = "review_request_timestamps_v1";
  static constexpr const char* kFirstConnectionKey = "first_connection_review_requested_v1";

  explicit ReviewRequestStorage(std::shared_ptr<SecureStorage> secureStorage,
                                Clock& clock = Clock::system(), ReviewRules rules = {});

  // True when a review may be requested now; the moment is then recorded. Entries older than
  // the window are dropped whatever the answer. A stored list that does not parse, or a failing
  // store, is an error and nothing is written.
  QCoro::Task<bool> registerReviewRequestIfAllowed();
  // True at most once ever: on the first call, and only when the rules above grant it.
  QCoro::Task<bool> registerFirstConnectionReviewIfAllowed();

 private:
  std::shared_ptr<SecureStorage> _secureStorage;
  Clock& _clock;
  ReviewRules _rules;
};

}  // namespace tavrin
