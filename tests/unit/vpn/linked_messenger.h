// The app's end of the channels, linked to a host end as the engine links them: the app's calls
// reach the host's handlers and the host's calls (such as the tunnel's "stateChanged") the app's,
// also where both sides answer the same channel.
#pragma once

#include "tavrin/engine/qt/qt_binary_messenger.h"

namespace tavrin::test {

class AppEnd : public engine::QtBinaryMessenger {
 public:
  explicit AppEnd(engine::QtBinaryMessenger &host) { Link(host, *this); }
};

}  // namespace tavrin::test
