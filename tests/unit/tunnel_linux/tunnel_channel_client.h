// The app's end of the tunnel channel for tests: a real messenger with a driver on the channel,
// and calls whose answers the test waits for on the UI thread.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QString>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tavrin/engine/method_channel.h"
#include "tavrin/engine/qt/qt_binary_messenger.h"
#include "tavrin/tunnel/tunnel_channel.h"

namespace tavrin::test {

// Drives the tunnel channel from the app's side inside one process. The constructor registers the
// channel's handler on the client's own messenger, and each call then goes out through a method
// channel on that same messenger. One of three callbacks writes the reply into a shared
// ChannelAnswer, whose kind stays none until then. Waiting means running the Qt event loop on the
// calling thread until kind changes or time runs out.
struct ChannelAnswer {
  enum Kind { none, success, error, notImplemented } kind = none;
  engine::EncodableValue value;
  QString code;
  QString message;
};

class TunnelChannelClient {
 public:
  explicit TunnelChannelClient(std::shared_ptr<tunnel::TunnelDriver> driver) {
    tunnel::RegisterIkev2TunnelChannel(&messenger_, std::move(driver));
  }

  // Starts a call; wait() on the answer.
  std::shared_ptr<ChannelAnswer> start(const std::string& method,
                                       const engine::EncodableValue& arguments = {}) {
    // The callbacks hold their own reference to the answer, so a reply that comes after wait() has
    // given up still writes to live memory.
    auto answer = std::make_shared<ChannelAnswer>();
    channel_.InvokeMethod(
        method, arguments,
        std::make_unique<engine::MethodResultFunctions>(
            [answer](const engine::EncodableValue& value) {
              answer->kind = ChannelAnswer::success;
              answer->value = value;
            },
            [answer](const std::string& code, const std::optional<std::string>& message,
                     const engine::EncodableValue&) {
              answer->kind = ChannelAnswer::error;
              answer->code = QString::fromStdString(code);
              answer->message = QString::fromStdString(message.value_or(""));
            },
            [answer] { answer->kind = ChannelAnswer::notImplemented; }));
    return answer;
  }

  // Returns on a reply or on the timeout alike. After a timeout kind is still none, so callers
  // must check it. The reference is valid only while some shared_ptr keeps the answer alive.
  static const ChannelAnswer& wait(const std::shared_ptr<ChannelAnswer>& answer, int ms = 10000) {
    QElapsedTimer timer;
    timer.start();
    while (answer->kind == ChannelAnswer::none && timer.elapsed() < ms) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return *answer;
  }

  ChannelAnswer call(const std::string& method, const engine::EncodableValue& arguments = {},
                     int ms = 10000) {
    // The temporary shared_ptr lives until the end of this statement, and the answer is returned
    // by value, so it is copied out before it can be freed.
    return wait(start(method, arguments), ms);
  }

  // "connected", "connecting", "disconnected", or "error <code>".
  QString state() {
    const ChannelAnswer answer = call("state");
    if (answer.kind == ChannelAnswer::success) {
      return QString::fromStdString(answer.value.As<std::string>());
    }
    // A timeout or notImplemented ends here too; code is then empty and the text is just "error "
    // with its trailing space.
    return QStringLiteral("error ") + answer.code;
  }

  static engine::EncodableValue credentials(const std::string& address, const std::string& username,
                                            const std::string& password) {
    return engine::EncodableMap{
        {"address", address}, {"username", username}, {"password", password}};
  }

 private:
  // Must stay declared before channel_, whose initialiser takes its address; members are built in
  // this order and destroyed in reverse.
  engine::QtBinaryMessenger messenger_;
  engine::MethodChannel channel_{&messenger_, tunnel::kTunnelChannelName};
};

}  // namespace tavrin::test
