// The standard codec shared by the app and the host.
//
// A value is one type byte and a little-endian payload: 0 null, 1 true, 2 false, 3 int32,
// 4 int64, 6 double, 7 string, 8 bytes, 12 list, 13 map. Sizes below 254 take one byte; up to
// 0xFFFF the byte 254 and a uint16; above that the byte 255 and a uint32. A method call is the
// method name (a string value) followed by the argument value. A success envelope is byte 0 then
// the value; an error envelope is byte 1, the code (string), the message (string or null) and
// the details. An empty reply means "not implemented".
//
// Decoders take untrusted bytes: anything malformed yields std::nullopt and an error text, never a
// crash or a read outside the buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tavrin/engine/encodable_value.h"

namespace tavrin::engine {

struct MethodCall {
  std::string method;
  EncodableValue arguments;
};

struct Envelope {
  bool success = true;
  EncodableValue value;  // the result on success
  std::string error_code;
  std::optional<std::string> error_message;
  EncodableValue error_details;
};

// Deeper nesting than this is rejected, so hostile input cannot exhaust the stack.
inline constexpr int kMaxNestingDepth = 64;

std::vector<uint8_t> EncodeValue(const EncodableValue& value);
std::optional<EncodableValue> DecodeValue(const uint8_t* data, size_t size,
                                          std::string* error = nullptr);

std::vector<uint8_t> EncodeMethodCall(const MethodCall& call);
std::optional<MethodCall> DecodeMethodCall(const uint8_t* data, size_t size,
                                           std::string* error = nullptr);

std::vector<uint8_t> EncodeSuccessEnvelope(const EncodableValue& value);
std::vector<uint8_t> EncodeErrorEnvelope(const std::string& code,
                                         const std::optional<std::string>& message,
                                         const EncodableValue& details);
// An empty buffer is not an envelope: callers treat it as "not implemented" before decoding.
std::optional<Envelope> DecodeEnvelope(const uint8_t* data, size_t size,
                                       std::string* error = nullptr);

}  // namespace tavrin::engine
