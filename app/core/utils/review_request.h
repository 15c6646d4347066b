// Asking the platform for a store review over the channel "quenlor.desk.vpn/review".
#pragma once

#include <QCoroTask>

#include "tavrin/engine/binary_messenger.h"

namespace tavrin {

inline constexpr const char* kReviewChannelName = "quenlor.desk.vpn/review";

// Completes once the platform has been asked. Never fails: a failure (on the desktop host, which
// answers nothing on this channel, always a missing plugin) is printed to the debug console.
// Without a messenger, the engine binding's is used.
QCoro::Task<void> requestReview(engine::BinaryMessenger* messenger = nullptr);

}  // namespace tavrin
