/*
 * Turns a method call answered through callbacks into one that can be awaited. invoke() creates a
 * completion, gives the engine one callback each for a value, an error and a missing
 * implementation, and waits for whichever settles it. The callbacks also share an UnansweredCall,
 * whose destructor settles the completion with a channel_closed error once the last of them is
 * gone.
 */
#include "core/platform/platform_channel.h"

#include <memory>

#include "core/async/completion.h"
#include "core/platform/app_binding.h"
#include "core/utils/errors.h"
#include "tavrin/engine/method_channel.h"

namespace tavrin {

using engine::EncodableValue;

namespace {

// Shared by the answer's three paths: when the last of them goes without having answered (the
// messenger went first, or the host dropped the call) the caller gets an error instead of waiting
// forever. After an answer it changes nothing: the first outcome stays.
class UnansweredCall {
 public:
  explicit UnansweredCall(std::shared_ptr<detail::Completion<EncodableValue>> done)
      : _done(std::move(done)) {}
  ~UnansweredCall() {
    _done->setError(std::make_exception_ptr(PlatformError(
        QStringLiteral("channel_closed"), QStringLiteral("The host went before it answered"))));
  }
  UnansweredCall(const UnansweredCall&) = delete;
  UnansweredCall& operator=(const UnansweredCall&) = delete;

 private:
  std::shared_ptr<detail::Completion<EncodableValue>> _done;
};

}  // namespace

PlatformChannel::PlatformChannel(QString name, engine::BinaryMessenger* messenger)
    : name_(std::move(name)), messenger_(messenger) {}

QCoro::Task<EncodableValue> PlatformChannel::invoke(QString method,
                                                    EncodableValue arguments) const {
  // Looked up on each call, so a channel built without a messenger uses the one AppBinding has at
  // that moment.
  engine::BinaryMessenger* messenger = messenger_ != nullptr ? messenger_ : AppBinding::messenger();
  auto done = detail::Completion<EncodableValue>::create();
  auto unanswered = std::make_shared<UnansweredCall>(done);
  auto result = std::make_unique<engine::MethodResultFunctions>(
      [done, unanswered](const EncodableValue& value) { done->setValue(value); },
      [done, unanswered](const std::string& code, const std::optional<std::string>& message,
                         const EncodableValue& details) {
        // Only text survives as details; a value of another type turns into an empty string.
        const auto* text = details.TryAs<std::string>();
        done->setError(std::make_exception_ptr(PlatformError(
            QString::fromStdString(code), QString::fromStdString(message.value_or(std::string())),
            text != nullptr ? QString::fromStdString(*text) : QString())));
      },
      [done, unanswered, channel = name_, method] {
        done->setError(std::make_exception_ptr(
            MissingPluginError(QStringLiteral("No implementation found for method ") + method +
                               QStringLiteral(" on channel ") + channel)));
      });
  // This local share would live in the coroutine frame for as long as the call waits, so the
  // destructor could not run and a dropped call would hang. From here on only the callbacks hold
  // shares.
  unanswered.reset();
  engine::MethodChannel(messenger, name_.toStdString())
      .InvokeMethod(method.toStdString(), arguments, std::move(result));
  co_return co_await done->wait();
}

}  // namespace tavrin
