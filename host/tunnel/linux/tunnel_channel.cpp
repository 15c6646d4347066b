#include "tavrin/tunnel/tunnel_channel.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include "tavrin/tunnel/helper_tunnel_driver.h"
#include "tavrin/tunnel/simulated_tunnel_driver.h"

namespace tavrin::tunnel {
namespace {

using engine::EncodableValue;
using engine::MethodCall;
using engine::MethodResult;

constexpr std::string_view kStrategyStep = "profile/strategy=";
constexpr const char *kStrategyDescription =
    "Existing Tavrin VPN profile has an incompatible tunnel strategy";

// A call waiting for its task. The driver may finish on any thread; the first
// answer wins.
class PendingCall {
 public:
  explicit PendingCall(std::unique_ptr<MethodResult> result) : result_(std::move(result)) {}

  void Answer(const TunnelDriver &driver, const TunnelOutcome &outcome) {
    std::unique_ptr<MethodResult> result;
    {
      std::lock_guard lock(mutex_);
      result = std::move(result_);
    }
    if (result == nullptr) return;
    if (outcome.code == 0) {
      result->Success(EncodableValue());
      return;
    }
    const bool strategy = outcome.step.starts_with(kStrategyStep);
    const std::string description =
        strategy ? std::string(kStrategyDescription) : driver.DescribeError(outcome.code);
    result->Error(std::to_string(outcome.code), outcome.step + ": " + description);
  }

 private:
  std::mutex mutex_;
  std::unique_ptr<MethodResult> result_;
};

TunnelDriver::Done AnswerWhenDone(const std::shared_ptr<TunnelDriver> &driver,
                                  std::unique_ptr<MethodResult> result) {
  auto pending = std::make_shared<PendingCall>(std::move(result));
  // The driver is held so a late answer can still be described.
  return [driver, pending](TunnelOutcome outcome) { pending->Answer(*driver, outcome); };
}

void AnswerState(const TunnelDriver &driver, TunnelStateReport report, MethodResult &result) {
  if (report.code != 0) {
    result.Error(std::to_string(report.code), "state/query: " + driver.DescribeError(report.code));
    return;
  }
  switch (report.state) {
    case TunnelState::connected:
      result.Success(EncodableValue("connected"));
      return;
    case TunnelState::connecting:
      result.Success(EncodableValue("connecting"));
      return;
    case TunnelState::disconnected:
      break;
  }
  result.Success(EncodableValue("disconnected"));
}

void DispatchConnect(const std::shared_ptr<TunnelDriver> &driver, const EncodableValue &arguments,
                     std::unique_ptr<MethodResult> result) {
  // The password goes straight into the credentials, which wipe it when they
  // go, whether or not the arguments were accepted.
  auto credentials = std::make_shared<TunnelCredentials>();
  if (!ReadConnectArguments(arguments, credentials->address, credentials->username,
                            credentials->password, *result))
    return;
  driver->Connect(std::move(credentials), AnswerWhenDone(driver, std::move(result)));
}

std::shared_ptr<TunnelDriver> CreateSimulator() {
  SimulationConfig config;
  if (const char *text = std::getenv(kSimulationVariable)) {
    std::vector<std::string> problems;
    config = ParseSimulationConfig(text, &problems);
    // The problems name positions only; the variable's text is not echoed.
    for (const auto &problem : problems) {
      std::fprintf(stderr, "tavrin_vpn: %s: %s\n", kSimulationVariable, problem.c_str());
    }
  }
  return std::make_shared<SimulatedTunnelDriver>(std::move(config));
}

}  // namespace

TunnelDriverChoice ChooseTunnelDriver(const char *driver) {
  const std::string variable = kDriverVariable;
  if (driver != nullptr && std::strcmp(driver, "simulator") == 0)
    return {TunnelDriverKind::simulator, "the simulator, as " + variable + " asks"};
  std::string note;
  if (driver != nullptr && *driver != '\0') note = " (" + variable + " is not \"simulator\")";
  return {TunnelDriverKind::helper, "the VPN service (tavrin-vpn-helper)" + note};
}

void RegisterIkev2TunnelChannel(engine::Engine *engine, void * /*window*/) {
  // Replies travel through the messenger, which brings them to the UI thread,
  // so the window needs no completion message here.
  const TunnelDriverChoice choice = ChooseTunnelDriver(std::getenv(kDriverVariable));
  std::fprintf(stderr, "tavrin_vpn: tunnel driver: %s\n", choice.reason.c_str());
  std::shared_ptr<TunnelDriver> driver;
  if (choice.kind == TunnelDriverKind::simulator)
    driver = CreateSimulator();
  else
    driver = std::make_shared<HelperTunnelDriver>();
  RegisterIkev2TunnelChannel(engine->messenger(), std::move(driver));
}

void RegisterIkev2TunnelChannel(engine::BinaryMessenger *messenger,
                                std::shared_ptr<TunnelDriver> driver) {
  // The messenger keeps the handler; the channel object itself is only the way
  // to install it. Like the handler, the messenger lives as long as the process.
  driver->WatchState([messenger] {
    // Nobody waits for the answer: an app that does not listen yet polls.
    engine::MethodChannel(messenger, kTunnelChannelName)
        .InvokeMethod(kStateChangedMethod, EncodableValue());
  });
  engine::MethodChannel(messenger, kTunnelChannelName)
      .SetMethodCallHandler([driver = std::move(driver)](const MethodCall &call,
                                                         std::unique_ptr<MethodResult> result) {
        HandleTunnelMethodCall(driver, call, std::move(result));
      });
}

void HandleTunnelMethodCall(const std::shared_ptr<TunnelDriver> &driver, const MethodCall &call,
                            std::unique_ptr<MethodResult> result) {
  if (call.method == "state") {
    AnswerState(*driver, driver->QueryState(), *result);
  } else if (call.method == "disconnect") {
    driver->Disconnect(AnswerWhenDone(driver, std::move(result)));
  } else if (call.method == "connect") {
    DispatchConnect(driver, call.arguments, std::move(result));
  } else {
    result->NotImplemented();
  }
}

}  // namespace tavrin::tunnel
