#include "tavrin/tunnel/connect_arguments.h"

#include "tavrin/engine/utf8.h"

namespace tavrin::tunnel {
namespace {

bool Fits(const std::string& text, size_t most) {
  const auto units = Utf16Length(text);
  return units && *units >= 1 && *units <= most;
}

// Copies the checked string under `key` into `out` with no copy in between.
void ReadString(const engine::EncodableMap& map, const std::string& key, std::string& out) {
  for (const auto& [name, value] : map) {
    const auto* text = name.TryAs<std::string>();
    if (text == nullptr || *text != key) continue;
    const auto* string_value = value.TryAs<std::string>();
    if (string_value != nullptr && engine::IsValidUtf8(*string_value)) out = *string_value;
    return;
  }
}

}  // namespace

bool ReadConnectArguments(const engine::EncodableValue& arguments, std::string& address,
                          std::string& username, std::string& password,
                          engine::MethodResult& result) {
  const auto* map = arguments.TryAs<engine::EncodableMap>();
  if (map == nullptr) {
    result.Error(kArgumentsErrorCode, kMissingArgumentsMessage);
    return false;
  }
  address.clear();
  username.clear();
  password.clear();
  ReadString(*map, "address", address);
  ReadString(*map, "username", username);
  ReadString(*map, "password", password);
  if (!Fits(address, kMaxAddressUnits) || !Fits(username, kMaxUserNameUnits) ||
      !Fits(password, kMaxPasswordUnits)) {
    result.Error(kArgumentsErrorCode, kInvalidArgumentsMessage);
    return false;
  }
  return true;
}

std::optional<size_t> Utf16Length(std::string_view text) {
  if (!engine::IsValidUtf8(text)) return std::nullopt;
  // Valid UTF-8, so each lead byte tells its sequence's length; only the four-byte sequences
  // (code points outside the basic plane) take two UTF-16 units, a surrogate pair.
  size_t units = 0;
  for (size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    units += length == 4 ? 2 : 1;
    i += length;
  }
  return units;
}

}  // namespace tavrin::tunnel
