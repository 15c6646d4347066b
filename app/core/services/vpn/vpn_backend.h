// The app's end of the tunnel channel: dial, hang up, read the tunnel state,
// and follow that state and publish every change. The host says "stateChanged"
// on the channel when its tunnel changes (a drop it heard of, among others), and
// the state is read again at once; polling stays as the fallback for a host
// that says nothing.
#pragma once

#include <QCoroTask>
#include <QString>
#include <chrono>
#include <memory>

#include "core/async/broadcast.h"
#include "core/utils/clock.h"
#include "tavrin/engine/binary_messenger.h"

namespace tavrin {

enum class VpnBackendState {
  connected,      // the tunnel is up
  disconnected,   // no tunnel, or an answer the app does not know
  connecting,     // a dial is under way
  disconnecting,  // never read from the channel; the service sets it while
                  // hanging up
};

// "VpnBackendState." and the value name, as messages write it.
QString toText(VpnBackendState state);

class VpnBackend {
 public:
  virtual ~VpnBackend() = default;

  // Every change of the tunnel state. Late listeners get only later changes.
  virtual Broadcast<VpnBackendState> &states() = 0;
  // Reads the state once, then polls it and listens for the host's
  // "stateChanged"; answers that first state.
  virtual QCoro::Task<VpnBackendState> initialize() = 0;
  // Completes when the tunnel is up; fails otherwise.
  virtual QCoro::Task<void> connect(QString address, QString username, QString password) = 0;
  // Completes when the hang-up is done and the state has been read again.
  virtual QCoro::Task<void> disconnect() = 0;
  // Stops polling, listening and publishing.
  virtual void dispose() = 0;
};

struct VpnBackendTimings {
  Clock::Duration pollInterval = std::chrono::seconds(2);
};

// The backend over the tunnel channel "tavrin_vpn/windows_ikev2", whichever
// host driver answers it.
class WindowsVpnBackend final : public VpnBackend {
 public:
  static constexpr const char *kChannelName = "tavrin_vpn/windows_ikev2";
  // The host's call on the channel, without arguments: the tunnel's state may
  // have changed.
  static constexpr const char *kStateChangedMethod = "stateChanged";

  // Without a messenger, the engine binding's is used.
  explicit WindowsVpnBackend(Clock &clock = Clock::system(),
                             engine::BinaryMessenger *messenger = nullptr,
                             VpnBackendTimings timings = {});
  ~WindowsVpnBackend() override;

  Broadcast<VpnBackendState> &states() override;
  QCoro::Task<VpnBackendState> initialize() override;
  QCoro::Task<void> connect(QString address, QString username, QString password) override;
  QCoro::Task<void> disconnect() override;
  void dispose() override;

  // The controller, the poll timer, the host's calls and the last state, shared
  // with reads still in flight, which may end after the backend is gone.
  struct Shared;

 private:
  std::shared_ptr<Shared> _shared;
};

// The backend the VPN service owns.
std::unique_ptr<VpnBackend> createVpnBackend(Clock &clock = Clock::system(),
                                             engine::BinaryMessenger *messenger = nullptr);

}  // namespace tavrin
