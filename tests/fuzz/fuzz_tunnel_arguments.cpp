// Feeds arbitrary bytes, decoded as a method call the way the messenger decodes them, to the tunnel
// channel's handler over a driver that only records. Every call must be answered exactly once
// (the method result aborts otherwise), and a connect may reach the driver only with addresses
// and credentials that are strict UTF-8 and fit the Windows limits in UTF-16 code units. The
// UTF-16 count itself is checked against the validator the engine uses and a second count.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "tavrin/engine/method_channel.h"
#include "tavrin/engine/standard_codec.h"
#include "tavrin/engine/utf8.h"
#include "tavrin/tunnel/tunnel_channel.h"
#include "tavrin/tunnel/tunnel_driver.h"

using namespace tavrin;

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

// For valid UTF-8: one unit per character, two for those outside the basic plane (lead 0xF0+).
size_t countUnits(std::string_view text) {
  size_t units = 0;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte & 0xC0) != 0x80) ++units;
    if (byte >= 0xF0) ++units;
  }
  return units;
}

void checkUtf16Length(std::string_view text) {
  const auto units = tunnel::Utf16Length(text);
  check(units.has_value() == engine::IsValidUtf8(text));
  if (units) check(*units == countUnits(text));
}

void checkArgument(const std::string& text, size_t most) {
  const auto units = tunnel::Utf16Length(text);
  check(units && *units >= 1 && *units <= most);
}

class RecordingDriver : public tunnel::TunnelDriver {
 public:
  tunnel::TunnelStateReport QueryState() override { return {}; }
  void Connect(std::shared_ptr<const tunnel::TunnelCredentials> credentials, Done done) override {
    checkArgument(credentials->address, 127);
    checkArgument(credentials->username, 255);
    checkArgument(credentials->password, 255);
    done({});
  }
  void Disconnect(Done done) override { done({}); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  checkUtf16Length(std::string_view(reinterpret_cast<const char*>(data), size));

  const auto call = engine::DecodeMethodCall(data, size);
  if (!call) return 0;
  if (const auto* map = call->arguments.TryAs<engine::EncodableMap>()) {
    for (const auto& [key, value] : *map) {
      if (const auto* text = value.TryAs<std::string>()) checkUtf16Length(*text);
    }
  }
  static const auto driver = std::make_shared<RecordingDriver>();
  bool answered = false;
  auto result = std::make_unique<engine::MethodResultFunctions>(
      [&](const engine::EncodableValue&) { answered = true; },
      [&](const std::string&, const std::optional<std::string>&, const engine::EncodableValue&) {
        answered = true;
      },
      [&] { answered = true; });
  tunnel::HandleTunnelMethodCall(driver, *call, std::move(result));
  check(answered);
  return 0;
}
