// Whether this machine has a network a tunnel could be dialed over, and word when that changes.
#pragma once

#include <functional>
#include <memory>

#include "core/async/broadcast.h"

namespace tavrin {

class NetworkReachability {
 public:
  virtual ~NetworkReachability() = default;
  virtual bool isOnline() const = 0;
  // `listener` gets every change until the subscription goes.
  [[nodiscard]] virtual Subscription onChange(std::function<void(bool online)> listener) = 0;
};

// The system's view through Qt's network information backends (NetworkManager, or GLib's network
// monitor over the kernel's routing table). Where no backend loads, or it cannot tell, the
// network is taken as present: a dial is then the only way to find out.
std::shared_ptr<NetworkReachability> createSystemReachability();

}  // namespace tavrin
