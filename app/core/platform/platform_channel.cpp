#include "core/platform/platform_channel.h"

#include <memory>

#include "core/async/completion.h"
#include "core/platform/app_binding.h"
#include "core/utils/errors.h"
#include "tavrin/engine/method_channel.h"

namespace tavrin {

using engine::EncodableValue;

PlatformChannel::PlatformChannel(QString name, engine::BinaryMessenger* messenger)
    : name_(std::move(name)), messenger_(messenger) {}

QCoro::Task<EncodableValue> PlatformChannel::invoke(QString method,
                                                    EncodableValue arguments) const {
  engine::BinaryMessenger* messenger = messenger_ != nullptr ? messenger_ : AppBinding::messenger();
  auto done = detail::Completion<EncodableValue>::create();
  auto result = std::make_unique<engine::MethodResultFunctions>(
      [done](const EncodableValue& value) { done->setValue(value); },
      [done](const std::string& code, const std::optional<std::string>& message,
             const EncodableValue& details) {
        const auto* text = details.TryAs<std::string>();
        done->setError(std::make_exception_ptr(PlatformError(
            QString::fromStdString(code), QString::fromStdString(message.value_or(std::string())),
            text != nullptr ? QString::fromStdString(*text) : QString())));
      },
      [done, channel = name_, method] {
        done->setError(std::make_exception_ptr(
            MissingPluginError(QStringLiteral("No implementation found for method ") + method +
                               QStringLiteral(" on channel ") + channel)));
      });
  engine::MethodChannel(messenger, name_.toStdString())
      .InvokeMethod(method.toStdString(), arguments, std::move(result));
  co_return co_await done->wait();
}

}  // namespace tavrin
