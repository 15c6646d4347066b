// What the tunnel channel needs from whatever brings the tunnel up on this
// platform. The channel (argument checks, result strings, error shape) stays
// the same whichever driver answers it: the simulator today, a real IKEv2
// driver later.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace tavrin::tunnel {

// How a connect or disconnect task ended: code 0, or a native-style result code
// (a Windows or RAS error number) with the step trail at which the task
// stopped, e.g. "connect/dial".
struct TunnelOutcome {
  uint32_t code = 0;
  std::string step;
};

enum class TunnelState {
  disconnected,  // no connection of ours, or one being taken down
  connecting,    // a dial is under way
  connected,     // the tunnel is up
};

// The answer to a state query: code 0 and the state, or the code of the failed
// query.
struct TunnelStateReport {
  uint32_t code = 0;
  TunnelState state = TunnelState::disconnected;
};

// The checked "connect" arguments, UTF-8. Every copy of the password is wiped
// when it goes.
struct TunnelCredentials {
  std::string address;
  std::string username;
  std::string password;

  TunnelCredentials() = default;
  TunnelCredentials(const TunnelCredentials &) = delete;
  TunnelCredentials &operator=(const TunnelCredentials &) = delete;
  ~TunnelCredentials();
};

// Overwrites the characters with zeros in a way the optimiser keeps, then
// empties the string.
void WipeString(std::string &text);

class TunnelDriver {
 public:
  // Called exactly once per task, from any thread; the channel carries the
  // answer back through the messenger, which delivers it on the UI thread.
  using Done = std::function<void(TunnelOutcome)>;

  virtual ~TunnelDriver() = default;

  // Answers at once and never blocks: it runs on the UI thread, also while a
  // dial is under way.
  virtual TunnelStateReport QueryState() = 0;

  // Start the work and return at once; blocking work belongs on a thread of the
  // driver's own. Callers keep tasks from overlapping; a driver need not queue
  // them.
  virtual void Connect(std::shared_ptr<const TunnelCredentials> credentials, Done done) = 0;
  virtual void Disconnect(Done done) = 0;

  // The text of a code this driver produces. The default knows the native codes
  // of the contract.
  virtual std::string DescribeError(uint32_t code) const;

  // Whom to tell, on the UI thread, that the tunnel's state may have changed
  // without a task of this driver reporting it (a drop the driver heard of), so
  // that the state is read again at once rather than at the next poll. Set once,
  // before any task. The default hears of nothing and never calls it.
  using StateMayHaveChanged = std::function<void()>;
  virtual void WatchState(StateMayHaveChanged changed);
};

// The description of a native-style result code: the fixed EAP text for 1610,
// the system's text for the codes a tunnel commonly meets, else "Windows RAS
// error " and the code.
std::string DescribeTunnelError(uint32_t code);

}  // namespace tavrin::tunnel
