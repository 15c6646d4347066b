/*
 * Carries tray updates and notices to the host on one channel and takes the host's events on
 * another. update and notify pack their texts into a map and share _call, which turns any failure
 * into false. In the other direction, listen installs a handler that checks each event's argument
 * before passing it to a callback, and the destructor removes that handler.
 */
#include "core/platform/tray_host.h"

#include "core/platform/app_binding.h"
#include "core/platform/platform_channel.h"

namespace tavrin {

using engine::EncodableMap;
using engine::EncodableValue;

namespace {

engine::BinaryMessenger* messengerOr(engine::BinaryMessenger* messenger) {
  return messenger != nullptr ? messenger : AppBinding::messenger();
}

EncodableValue text(const QString& value) { return EncodableValue(value.toStdString()); }

}  // namespace

// _events is built from _messenger, so _messenger must stay declared before it in the class.
ChannelTrayHost::ChannelTrayHost(engine::BinaryMessenger* messenger)
    : _messenger(messengerOr(messenger)), _events(_messenger, kEventsChannelName) {}

ChannelTrayHost::~ChannelTrayHost() { _events.SetMethodCallHandler(nullptr); }

QCoro::Task<bool> ChannelTrayHost::update(TrayMenu menu) {
  EncodableMap arguments{{text(QStringLiteral("state")), text(menu.state)},
                         {text(QStringLiteral("tooltip")), text(menu.tooltip)},
                         {text(QStringLiteral("open")), text(menu.open)},
                         {text(QStringLiteral("toggle")), text(menu.toggle)},
                         {text(QStringLiteral("quit")), text(menu.quit)}};
  // The labels are already copied into the map, so the task does not depend on menu after this
  // function returns.
  return _call(QStringLiteral("update"), EncodableValue(std::move(arguments)));
}

QCoro::Task<bool> ChannelTrayHost::notify(TrayNotice notice) {
  EncodableMap arguments{{text(QStringLiteral("title")), text(notice.title)},
                         {text(QStringLiteral("body")), text(notice.body)},
                         {text(QStringLiteral("action")), text(notice.action)}};
  return _call(QStringLiteral("notify"), EncodableValue(std::move(arguments)));
}

QCoro::Task<bool> ChannelTrayHost::_call(QString method, EncodableValue arguments) {
  // The channel lives in the coroutine's frame and so lasts across the co_await below.
  PlatformChannel channel(QString::fromLatin1(kChannelName), _messenger);
  try {
    const EncodableValue answer = co_await channel.invoke(method, std::move(arguments));
    const auto* shown = answer.TryAs<bool>();
    // An answer that is not a bool counts as not shown, the same as false.
    co_return shown != nullptr&&* shown;
  } catch (...) {
    // A host without a tray (or an older one) has no such channel: nothing is shown.
    co_return false;
  }
}

void ChannelTrayHost::listen(AvailabilityHandler onAvailable, CommandHandler onCommand) {
  _events.SetMethodCallHandler(
      [onAvailable = std::move(onAvailable), onCommand = std::move(onCommand)](
          const engine::MethodCall& call, std::unique_ptr<engine::MethodResult> result) {
        if (call.method == "available") {
          const auto* available = call.arguments.TryAs<bool>();
          // The callback is skipped for a wrong argument type, and the host gets an error answer
          // instead.
          if (available == nullptr) return result->Error("bad_arguments", "a bool is expected");
          onAvailable(*available);
          result->Success();
        } else if (call.method == "command") {
          const auto* command = call.arguments.TryAs<std::string>();
          if (command == nullptr) return result->Error("bad_arguments", "a string is expected");
          // The text is passed on unchecked, so the receiver has to cope with commands it does not
          // know.
          onCommand(QString::fromStdString(*command));
          result->Success();
        } else {
          result->NotImplemented();
        }
      });
}

}  // namespace tavrin
