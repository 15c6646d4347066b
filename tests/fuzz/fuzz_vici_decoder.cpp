// Feeds arbitrary bytes to the strongSwan control-protocol decoder, whole and as a stream cut at
// an input-chosen point: neither may read out of bounds, loop or allocate without bound.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "tavrin/tunnel/vici_message.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  tavrin::tunnel::DecodeViciPacket(bytes);

  tavrin::tunnel::ViciFrameReader reader;
  const size_t cut = size == 0 ? 0 : data[0] % (size + 1);
  reader.Feed(bytes.substr(0, cut));
  reader.Feed(bytes.substr(cut));
  tavrin::tunnel::ViciPacket packet;
  while (reader.Next(&packet) == tavrin::tunnel::ViciFrameReader::Result::packet) {
    // A decoded packet must encode again.
    tavrin::tunnel::EncodeViciPacket(packet);
  }
  return 0;
}
