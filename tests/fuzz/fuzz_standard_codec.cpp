// Feeds arbitrary bytes to every decoder of the standard codec. Whatever decodes must re-encode
// to bytes that decode to the same encoding again (compared as bytes, since NaN != NaN).
#include <cstdlib>

#include "tavrin/engine/standard_codec.h"

using namespace tavrin::engine;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (auto value = DecodeValue(data, size)) {
    const auto encoded = EncodeValue(*value);
    auto again = DecodeValue(encoded.data(), encoded.size());
    if (!again || EncodeValue(*again) != encoded) std::abort();
  }
  DecodeMethodCall(data, size);
  DecodeEnvelope(data, size);
  return 0;
}
