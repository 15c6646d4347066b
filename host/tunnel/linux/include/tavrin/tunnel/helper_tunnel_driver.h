// The app's tunnel driver on Linux: asks the privileged helper (tavrin-vpn-helper) over the system
// bus to connect, disconnect and read the state. The helper alone drives the strongSwan daemon;
// this process never touches its socket.
//
// Result codes beyond those the helper reports from the daemon (see strongswan_tunnel_driver.h):
//   5     ERROR_ACCESS_DENIED       connect/authorize, disconnect/authorize: polkit does not let
//                                   this user control the VPN on this machine, or take down
//                                   another user's tunnel
//   13    ERROR_INVALID_DATA        helper/call: the helper refused the call's fields or answered
//                                   in a form this driver does not know
//   1062  ERROR_SERVICE_NOT_ACTIVE  helper/call: no system bus or no helper on it; also the
//                                   helper's own code for a missing daemon
//   1460  ERROR_TIMEOUT             helper/call: the helper did not answer in time
// A state query never starts the helper: a helper that is not running has no tunnel.
//
// The helper's StateChanged and TunnelDown signals, sent by the owner of the helper's bus name,
// are what WatchState reports: the drop is known as soon as the daemon tells the helper.
#pragma once

#include <QObject>
#include <chrono>
#include <memory>
#include <string>

#include "tavrin/tunnel/tunnel_driver.h"

namespace tavrin::tunnel {

struct HelperDriverSettings {
  // Empty: the system bus. Tests point it at a private bus.
  std::string bus_address;
  // A dial waits for polkit (which may ask the person to authenticate) and for the daemon.
  std::chrono::milliseconds call_limit{6 * 60 * 1000};
  // The inline state query, on the UI thread.
  std::chrono::milliseconds state_limit{1000};
};

class HelperTunnelDriver : public TunnelDriver {
 public:
  explicit HelperTunnelDriver(HelperDriverSettings settings = {});
  ~HelperTunnelDriver() override;

  TunnelStateReport QueryState() override;
  void Connect(std::shared_ptr<const TunnelCredentials> credentials, Done done) override;
  void Disconnect(Done done) override;
  std::string DescribeError(uint32_t code) const override;
  void WatchState(StateMayHaveChanged changed) override;

  struct Shared;  // with calls still in flight

 private:
  std::shared_ptr<Shared> shared_;
  std::unique_ptr<QObject> listener_;  // the helper's signals, once watched
};

}  // namespace tavrin::tunnel
