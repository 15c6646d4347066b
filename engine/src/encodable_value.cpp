/*
 * Looks up a string key by linear scan: a non-map or a missing key gives null, and the first
 * duplicate wins.
 */
#include "tavrin/engine/encodable_value.h"

namespace tavrin::engine {

const EncodableValue* EncodableValue::Find(const std::string& key) const {
  const auto* map = TryAs<EncodableMap>();
  if (map == nullptr) return nullptr;
  for (const auto& [k, v] : *map) {
    const auto* text = k.TryAs<std::string>();
    if (text != nullptr && *text == key) return &v;
  }
  return nullptr;
}

}  // namespace tavrin::engine
