// The checks of the tunnel channel's "connect" arguments, one copy for the Linux driver and the
// Windows dispatcher, so both platforms accept and refuse the same calls with the same answers.
// Plain C++ over the engine core.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "tavrin/engine/encodable_value.h"
#include "tavrin/engine/method_channel.h"

namespace tavrin::tunnel {

// The sizes of the Windows RAS buffers the strings are dialled with (RAS_MaxPhoneNumber, UNLEN,
// PWLEN) less their terminators, in UTF-16 code units. Linux keeps the same limits, so a profile
// that works on one platform works on the other.
inline constexpr size_t kMaxAddressUnits = 127;
inline constexpr size_t kMaxUserNameUnits = 255;
inline constexpr size_t kMaxPasswordUnits = 255;

// The error code and messages of a refused "connect" call.
inline constexpr const char* kArgumentsErrorCode = "arguments";
inline constexpr const char* kMissingArgumentsMessage = "Missing connection arguments";
inline constexpr const char* kInvalidArgumentsMessage = "Invalid VPN address or credentials";

// Reads the "address", "username" and "password" of a "connect" call. Each must be a string of
// strict UTF-8 that needs from 1 to its limit of UTF-16 code units. When the arguments are not a
// map, answers `result` with kMissingArgumentsMessage; when a string is missing or does not fit,
// with kInvalidArgumentsMessage; both under kArgumentsErrorCode, and returns false. The password
// is copied only into `password`, which the caller wipes.
bool ReadConnectArguments(const engine::EncodableValue& arguments, std::string& address,
                          std::string& username, std::string& password,
                          engine::MethodResult& result);

// The number of UTF-16 code units `text` needs, or nothing when it is not valid UTF-8 (overlong
// forms, surrogates, truncated sequences, code points above U+10FFFF).
std::optional<size_t> Utf16Length(std::string_view text);

}  // namespace tavrin::tunnel
