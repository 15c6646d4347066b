// A tunnel that exists only in memory, so the whole application runs and is
// tested on Linux.
//
// A dial spends the dial time in "connecting" and then is "connected"; a
// hang-up takes the hang-up time. "connect" while a connection exists fails
// with 183 at "connect/find-existing". Failures are injected with native-style
// codes at the steps the Windows plugin reports.
//
// Configuration text (the host reads it from TAVRIN_TUNNEL_SIMULATION):
// comma-separated items,
//   dial=<duration>            time a dial stays "connecting" (default 1500ms)
//   hangup=<duration>          time a hang-up takes (default 300ms)
//   drop=<duration>[*<n>]      the system drops the tunnel this long after it
//                              came up (0: already gone when the dial reports
//                              success); with *n only the next n times
//   stall[*<n>]                a dial never leaves "connecting"; only a hang-up
//                              ends it, and the dial then fails with 631 at
//                              "connect/dial"; with *n only the next n dials
//   up                         the tunnel is already up when the driver starts,
//                              as one left up by an earlier run of the app
//   fail=<code>@<step>[*<n>]   the step fails with the code, the next n times
//                              (default: always)
// A duration is a whole number followed by "ms" or "s". Steps:
// connect/find-existing, profile/read, profile/strategy=<n>,
// profile/list-devices, profile/write, profile/configure-eap, connect/dial,
// disconnect/find-existing, disconnect/hangup, disconnect/wait, state/query.
// Detail is added as Windows adds it: 628 at connect/dial reports the
// connection state and error, 1610 at profile/configure-eap the script's exit
// code. A tunnel that drops once and then refuses two redials:
//   TAVRIN_TUNNEL_SIMULATION="dial=2s,drop=5s*1,fail=809@connect/dial*2"
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tavrin/tunnel/tunnel_driver.h"

namespace tavrin::tunnel {

struct SimulatedFailure {
  uint32_t code = 0;
  std::string step;
  std::optional<int> times;  // absent: every time
};

struct SimulationConfig {
  std::chrono::milliseconds dial_time{1500};
  std::chrono::milliseconds hangup_time{300};
  std::optional<std::chrono::milliseconds> drop_after;
  std::optional<int> drop_times;  // absent: every time the tunnel comes up
  bool stall_dial = false;
  std::optional<int> stall_times;  // absent: every dial
  bool start_up = false;
  std::vector<SimulatedFailure> failures;
};

// Reads the configuration text. An item that is not understood is skipped and
// described in `problems` by its position only, never by its text.
SimulationConfig ParseSimulationConfig(std::string_view text,
                                       std::vector<std::string> *problems = nullptr);

class SimulatedTunnelDriver : public TunnelDriver {
 public:
  explicit SimulatedTunnelDriver(SimulationConfig config = {});
  ~SimulatedTunnelDriver() override;

  TunnelStateReport QueryState() override;
  void Connect(std::shared_ptr<const TunnelCredentials> credentials, Done done) override;
  void Disconnect(Done done) override;

  struct Shared;  // with the timer threads, which may outlive the driver

 private:
  std::shared_ptr<Shared> shared_;
};

}  // namespace tavrin::tunnel
