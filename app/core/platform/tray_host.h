// The desktop's tray (notification area) and notifications, as the host offers them. The app
// describes what the tray shows and asks for notifications; the host draws the icon and menu,
// runs "Open" and "Quit" itself and hands everything else back as commands.
//
// Channel "tavrin_vpn/tray" (app -> host) and "tavrin_vpn/tray_events" (host -> app), standard
// codec; the host header documents both.
#pragma once

#include <QCoroTask>
#include <QString>
#include <functional>

#include "tavrin/engine/binary_messenger.h"
#include "tavrin/engine/method_channel.h"

namespace tavrin {

// What the tray shows: the icon's state ("disconnected", "connecting", "connected" or
// "reconnecting"), the tooltip and the menu's labels, translated. An empty `toggle` leaves that
// entry out.
struct TrayMenu {
  QString state;
  QString tooltip;
  QString open;
  QString toggle;
  QString quit;
  bool operator==(const TrayMenu&) const = default;
};

// One notification; an empty `action` offers no button.
struct TrayNotice {
  QString title;
  QString body;
  QString action;
  bool operator==(const TrayNotice&) const = default;
};

class TrayHost {
 public:
  using AvailabilityHandler = std::function<void(bool available)>;
  // "toggle", "reconnect" or "hidden".
  using CommandHandler = std::function<void(const QString& command)>;

  virtual ~TrayHost() = default;
  // Whether a tray icon is shown afterwards. Never fails: a host without a tray answers false.
  virtual QCoro::Task<bool> update(TrayMenu menu) = 0;
  // Whether the notification went out. Never fails.
  virtual QCoro::Task<bool> notify(TrayNotice notice) = 0;
  virtual void listen(AvailabilityHandler onAvailable, CommandHandler onCommand) = 0;
};

class ChannelTrayHost final : public TrayHost {
 public:
  static constexpr const char* kChannelName = "tavrin_vpn/tray";
  static constexpr const char* kEventsChannelName = "tavrin_vpn/tray_events";

  // Without a messenger, the engine binding's is used.
  explicit ChannelTrayHost(engine::BinaryMessenger* messenger = nullptr);
  ~ChannelTrayHost() override;

  QCoro::Task<bool> update(TrayMenu menu) override;
  QCoro::Task<bool> notify(TrayNotice notice) override;
  void listen(AvailabilityHandler onAvailable, CommandHandler onCommand) override;

 private:
  QCoro::Task<bool> _call(QString method, engine::EncodableValue arguments);

  engine::BinaryMessenger* _messenger;
  engine::MethodChannel _events;
};

}  // namespace tavrin
