#include "core/services/vpn/vpn_backend.h"

#include <optional>
#include <string>
#include <utility>

#include "core/async/spawn.h"
#include "core/platform/app_binding.h"
#include "core/platform/platform_channel.h"
#include "core/utils/errors.h"
#include "tavrin/engine/method_channel.h"

namespace tavrin {

using engine::EncodableMap;
using engine::EncodableValue;

struct WindowsVpnBackend::Shared {
  Shared(Clock &clock, engine::BinaryMessenger *messenger, VpnBackendTimings timings)
      : clock(clock),
        timings(timings),
        channel(QString::fromLatin1(kChannelName), messenger),
        messenger(messenger) {}

  Clock &clock;
  const VpnBackendTimings timings;
  const PlatformChannel channel;
  // Null: the engine binding's.
  engine::BinaryMessenger *const messenger;
  // The same channel in the other direction, what the host calls on the app;
  // absent until initialize listens.
  std::optional<engine::MethodChannel> hostCalls;
  // A read the host's "stateChanged" started is under way; another call meanwhile
  // asks for one more read after it rather than a read of its own.
  bool pushedRead = false;
  bool readAgain = false;
  Broadcast<VpnBackendState> _controller;
  bool closed = false;
  // Absent until initialize has read the first state.
  std::unique_ptr<ClockTimer> _pollTimer;
  // Absent until the first read.
  std::optional<VpnBackendState> _lastState;
};

namespace {

using Shared = WindowsVpnBackend::Shared;

VpnBackendState stateFromAnswer(const EncodableValue &answer) {
  const auto *text = answer.TryAs<std::string>();
  if (text == nullptr) return VpnBackendState::disconnected;
  if (*text == "connected") return VpnBackendState::connected;
  if (*text == "connecting") return VpnBackendState::connecting;
  if (*text == "disconnecting") return VpnBackendState::disconnecting;
  return VpnBackendState::disconnected;
}

// Reads the state and publishes it when it differs from the last one read. A
// failed read propagates and leaves the last state as it was.
QCoro::Task<VpnBackendState> readState(std::shared_ptr<Shared> shared) {
  const EncodableValue answer = co_await shared->channel.invoke(QStringLiteral("state"));
  const VpnBackendState state = stateFromAnswer(answer);
  if (shared->_lastState != state) {
    shared->_lastState = state;
    if (!shared->closed) shared->_controller.send(state);
  }
  co_return state;
}

QCoro::Task<void> poll(std::shared_ptr<Shared> shared) {
  try {
    co_await readState(shared);
  } catch (...) {
    // A failed poll is silent; the next tick tries again.
  }
}

// Reads until no "stateChanged" came in during the last read: a burst of calls
// costs one read under way and one after it, and the last read is later than
// the last call.
QCoro::Task<void> readPushed(std::shared_ptr<Shared> shared) {
  shared->pushedRead = true;
  do {
    shared->readAgain = false;
    try {
      co_await readState(shared);
    } catch (...) {
      // Like a failed poll: silent, the next call or tick tries again.
    }
  } while (shared->readAgain && !shared->closed);
  shared->pushedRead = false;
}

void onHostCall(const std::weak_ptr<Shared> &weak, const engine::MethodCall &call,
                std::unique_ptr<engine::MethodResult> result) {
  if (call.method != WindowsVpnBackend::kStateChangedMethod) {
    result->NotImplemented();
    return;
  }
  result->Success();
  const auto shared = weak.lock();
  if (!shared || shared->closed) return;
  if (shared->pushedRead) {
    shared->readAgain = true;
    return;
  }
  spawn(readPushed(shared));
}

}  // namespace

QString toText(VpnBackendState state) {
  switch (state) {
    case VpnBackendState::connected:
      return QStringLiteral("VpnBackendState.connected");
    case VpnBackendState::disconnected:
      return QStringLiteral("VpnBackendState.disconnected");
    case VpnBackendState::connecting:
      return QStringLiteral("VpnBackendState.connecting");
    case VpnBackendState::disconnecting:
      return QStringLiteral("VpnBackendState.disconnecting");
  }
  return QStringLiteral("VpnBackendState.disconnected");
}

WindowsVpnBackend::WindowsVpnBackend(Clock &clock, engine::BinaryMessenger *messenger,
                                     VpnBackendTimings timings)
    : _shared(std::make_shared<Shared>(clock, messenger, timings)) {}

WindowsVpnBackend::~WindowsVpnBackend() { dispose(); }

Broadcast<VpnBackendState> &WindowsVpnBackend::states() { return _shared->_controller; }

QCoro::Task<VpnBackendState> WindowsVpnBackend::initialize() {
  auto shared = _shared;
  // A failed first read fails initialize before any polling starts.
  const VpnBackendState first = co_await readState(shared);
  if (!shared->closed) {
    // Weak, so that neither the handler nor the timer keeps the state alive.
    shared->hostCalls.emplace(
        shared->messenger != nullptr ? shared->messenger : AppBinding::messenger(), kChannelName);
    shared->hostCalls->SetMethodCallHandler(
        [weak = std::weak_ptr<Shared>(shared)](const engine::MethodCall &call,
                                               std::unique_ptr<engine::MethodResult> result) {
          onHostCall(weak, call, std::move(result));
        });
    shared->_pollTimer =
        shared->clock.every(shared->timings.pollInterval, [weak = std::weak_ptr<Shared>(shared)] {
          if (auto alive = weak.lock()) spawn(poll(std::move(alive)));
        });
  }
  co_return first;
}

QCoro::Task<void> WindowsVpnBackend::connect(QString address, QString username, QString password) {
  auto shared = _shared;
  const EncodableMap arguments{{"address", address.toStdString()},
                               {"username", username.toStdString()},
                               {"password", password.toStdString()}};
  co_await shared->channel.invoke(QStringLiteral("connect"), arguments);
  const VpnBackendState state = co_await readState(shared);
  if (state != VpnBackendState::connected) {
    throw PlatformError(QStringLiteral("state"),
                        QStringLiteral("connect/state: Windows reported ") + toText(state) +
                            QStringLiteral(" immediately after dialing."));
  }
}

QCoro::Task<void> WindowsVpnBackend::disconnect() {
  auto shared = _shared;
  co_await shared->channel.invoke(QStringLiteral("disconnect"));
  // Read at once so the change is published now rather than at the next poll.
  co_await readState(shared);
}

void WindowsVpnBackend::dispose() {
  _shared->_pollTimer.reset();
  if (_shared->hostCalls) {
    _shared->hostCalls->SetMethodCallHandler(nullptr);
    _shared->hostCalls.reset();
  }
  _shared->closed = true;
}

std::unique_ptr<VpnBackend> createVpnBackend(Clock &clock, engine::BinaryMessenger *messenger) {
  return std::make_unique<WindowsVpnBackend>(clock, messenger);
}

}  // namespace tavrin
