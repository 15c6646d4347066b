/*
 * Receives the host's power calls and passes them to the two callbacks given to start. A "suspend"
 * call is answered only after the beforeSleep task has ended, whereas "resume" runs afterWake and
 * is answered in the same turn. No call is handled before start.
 */
#include "core/platform/sleep_watcher.h"

#include <exception>
#include <utility>

#include "core/async/spawn.h"
#include "core/platform/app_binding.h"
#include "tavrin/engine/method_channel.h"

namespace tavrin {
namespace {

constexpr const char* kPowerChannel = "tavrin_vpn/power";

QCoro::Task<void> answerAfter(SleepWatcher::BeforeSleep beforeSleep,
                              std::unique_ptr<engine::MethodResult> result) {
  try {
    co_await beforeSleep();
  } catch (...) {
    // The machine sleeps all the same; the host only waits for the answer.
  }
  // Placed after the try block so that it is reached whether the work succeeded or threw.
  result->Success();
}

class ChannelSleepWatcher final : public SleepWatcher {
 public:
  explicit ChannelSleepWatcher(engine::BinaryMessenger* messenger)
      : _channel(messenger != nullptr ? messenger : AppBinding::messenger(), kPowerChannel) {}
  ~ChannelSleepWatcher() override { _channel.SetMethodCallHandler(nullptr); }

  void start(BeforeSleep beforeSleep, AfterWake afterWake) override {
    _channel.SetMethodCallHandler(
        [beforeSleep = std::move(beforeSleep), afterWake = std::move(afterWake)](
            const engine::MethodCall& call, std::unique_ptr<engine::MethodResult> result) {
          if (call.method == "suspend") {
            // The callback is copied into the coroutine's own frame and the result moved there, so
            // both outlive this handler call while the work is suspended.
            spawn(answerAfter(beforeSleep, std::move(result)));
          } else if (call.method == "resume") {
            afterWake();
            result->Success();
          } else {
            result->NotImplemented();
          }
        });
  }

 private:
  engine::MethodChannel _channel;
};

}  // namespace

std::unique_ptr<SleepWatcher> createChannelSleepWatcher(engine::BinaryMessenger* messenger) {
  return std::make_unique<ChannelSleepWatcher>(messenger);
}

#ifdef _WIN32
std::unique_ptr<SleepWatcher> createSystemSleepWatcher() { return createChannelSleepWatcher(); }
#endif

}  // namespace tavrin
