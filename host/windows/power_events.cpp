#include "power_events.h"

#include "tavrin/engine/method_channel.h"

namespace tavrin::host {

bool ForwardPowerEvent(engine::BinaryMessenger* messenger, WPARAM event) {
  if (messenger == nullptr) return false;
  const char* method = nullptr;
  if (event == PBT_APMSUSPEND) method = "suspend";
  if (event == PBT_APMRESUMEAUTOMATIC) method = "resume";
  if (method == nullptr) return false;
  // Windows gives the suspend about two seconds and does not wait for an answer; the app takes
  // the tunnel down as fast as it can.
  engine::MethodChannel(messenger, kPowerChannelName)
      .InvokeMethod(method, engine::EncodableValue());
  return true;
}

}  // namespace tavrin::host
