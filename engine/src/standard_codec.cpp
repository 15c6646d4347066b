/*
 * Converts values, method calls and reply envelopes to and from a tagged binary format. Writer
 * appends a type byte and then the payload, recursing for lists and maps; Reader walks the same
 * layout, checks bounds before it reads, and keeps the first error with its position. The decoding
 * functions chain Reader steps through an ok flag and end in Done, which also rejects leftover
 * bytes. A method call is two values in a row, name then arguments; an envelope is a kind byte
 * followed by one value for success or three for an error.
 */
#include "tavrin/engine/standard_codec.h"

#include <bit>
#include <cstring>
#include <limits>
#include <type_traits>

namespace tavrin::engine {
namespace {

// The wire format is little-endian; copying native bytes is only right on such targets.
static_assert(std::endian::native == std::endian::little);

// These numbers are the wire format itself, so both ends must agree on them. Tags in the gaps,
// such as 5, are rejected by Reader as unknown.
enum Type : uint8_t {
  kNull = 0,
  kTrue = 1,
  kFalse = 2,
  kInt32 = 3,
  kInt64 = 4,
  kDouble = 6,
  kString = 7,
  kBytes = 8,
  kList = 12,
  kMap = 13,
};

class Writer {
 public:
  std::vector<uint8_t> bytes;

  void Byte(uint8_t b) { bytes.push_back(b); }

  template <typename T>
  void LittleEndian(T value) {
    static_assert(std::is_trivially_copyable_v<T>);
    uint8_t raw[sizeof(T)];
    // Copying through memcpy puts no alignment demand on the value or the buffer.
    std::memcpy(raw, &value, sizeof(T));
    bytes.insert(bytes.end(), raw, raw + sizeof(T));
  }

  // Short sizes take one byte; 254 and 255 are markers for a wider field. So 253 is written as FD,
  // 254 as FE FE 00, and 65536 as FF 00 00 01 00.
  void Size(size_t size) {
    if (size < 254) {
      Byte(static_cast<uint8_t>(size));
    } else if (size <= 0xFFFF) {
      Byte(254);
      LittleEndian(static_cast<uint16_t>(size));
    } else {
      Byte(255);
      LittleEndian(static_cast<uint32_t>(size));
    }
  }

  void Raw(const void* data, size_t size) {
    const auto* p = static_cast<const uint8_t*>(data);
    bytes.insert(bytes.end(), p, p + size);
  }

  // Dispatches on the alternative the value holds; the list and map overloads come back here for
  // their elements.
  void Value(const EncodableValue& value) {
    std::visit([this](const auto& v) { Write(v); }, value.variant());
  }

 private:
  void Write(std::monostate) { Byte(kNull); }
  void Write(bool v) { Byte(v ? kTrue : kFalse); }
  void Write(int32_t v) {
    Byte(kInt32);
    LittleEndian(v);
  }
  void Write(int64_t v) {
    Byte(kInt64);
    LittleEndian(v);
  }
  void Write(double v) {
    Byte(kDouble);
    LittleEndian(v);
  }
  void Write(const std::string& v) {
    Byte(kString);
    Size(v.size());
    Raw(v.data(), v.size());
  }
  void Write(const EncodableBytes& v) {
    Byte(kBytes);
    Size(v.size());
    Raw(v.data(), v.size());
  }
  void Write(const EncodableList& v) {
    Byte(kList);
    Size(v.size());
    for (const auto& item : v) Value(item);
  }
  void Write(const EncodableMap& v) {
    Byte(kMap);
    // The count is of pairs, not of values. Pairs go out in the map's own order, key first.
    Size(v.size());
    for (const auto& [key, item] : v) {
      Value(key);
      Value(item);
    }
  }
};

class Reader {
 public:
  // Null data counts as an empty message whatever size says, so the first read fails instead of
  // dereferencing it.
  Reader(const uint8_t* data, size_t size) : data_(data), size_(data == nullptr ? 0 : size) {}

  std::string error;

  // Cannot wrap: pos_ advances only after a check against this count, so it never passes size_.
  size_t remaining() const { return size_ - pos_; }
  bool AtEnd() const { return pos_ == size_; }

  bool Fail(const char* what) {
    // Only the first failure is kept, since it is the cause. The lone byte 03, an int32 with no
    // payload, gives "truncated at byte 1".
    if (error.empty()) error = std::string(what) + " at byte " + std::to_string(pos_);
    return false;
  }

  bool Byte(uint8_t* out) {
    if (remaining() < 1) return Fail("truncated");
    *out = data_[pos_++];
    return true;
  }

  template <typename T>
  bool LittleEndian(T* out) {
    if (remaining() < sizeof(T)) return Fail("truncated");
    std::memcpy(out, data_ + pos_, sizeof(T));
    pos_ += sizeof(T);
    return true;
  }

  // Reverses Writer::Size but does not insist on the shortest form: FE 05 00 reads as 5, just like
  // 05.
  bool Size(size_t* out) {
    uint8_t first = 0;
    if (!Byte(&first)) return false;
    if (first < 254) {
      *out = first;
    } else if (first == 254) {
      uint16_t v = 0;
      if (!LittleEndian(&v)) return false;
      *out = v;
    } else {
      uint32_t v = 0;
      if (!LittleEndian(&v)) return false;
      *out = v;
    }
    return true;
  }

  bool Value(EncodableValue* out, int depth) {
    // Bounds the recursion, so that a deeply nested message cannot exhaust the stack. Top-level
    // values start at 0 and each list or map adds one for its contents.
    if (depth > kMaxNestingDepth) return Fail("nested too deeply");
    uint8_t type = 0;
    if (!Byte(&type)) return false;
    switch (type) {
      case kNull:
        *out = EncodableValue();
        return true;
      case kTrue:
        *out = EncodableValue(true);
        return true;
      case kFalse:
        *out = EncodableValue(false);
        return true;
      case kInt32: {
        int32_t v = 0;
        if (!LittleEndian(&v)) return false;
        *out = EncodableValue(v);
        return true;
      }
      case kInt64: {
        int64_t v = 0;
        if (!LittleEndian(&v)) return false;
        *out = EncodableValue(v);
        return true;
      }
      case kDouble: {
        double v = 0;
        if (!LittleEndian(&v)) return false;
        *out = EncodableValue(v);
        return true;
      }
      case kString: {
        size_t n = 0;
        if (!Size(&n)) return false;
        // Comparing with what remains, rather than adding n to pos_, cannot overflow, and it comes
        // before anything is allocated.
        if (n > remaining()) return Fail("string longer than the message");
        *out = EncodableValue(std::string(reinterpret_cast<const char*>(data_ + pos_), n));
        pos_ += n;
        return true;
      }
      case kBytes: {
        size_t n = 0;
        if (!Size(&n)) return false;
        if (n > remaining()) return Fail("byte array longer than the message");
        *out = EncodableValue(EncodableBytes(data_ + pos_, data_ + pos_ + n));
        pos_ += n;
        return true;
      }
      case kList: {
        size_t n = 0;
        if (!Size(&n)) return false;
        // Every element takes at least one byte: a larger count cannot be honest.
        if (n > remaining()) return Fail("list longer than the message");
        EncodableList list;
        // The check above caps this reservation by the bytes actually received, not by the count
        // the message claims.
        list.reserve(n);
        for (size_t i = 0; i < n; ++i) {
          EncodableValue item;
          if (!Value(&item, depth + 1)) return false;
          list.push_back(std::move(item));
        }
        *out = EncodableValue(std::move(list));
        return true;
      }
      case kMap: {
        size_t n = 0;
        if (!Size(&n)) return false;
        // A pair takes at least two bytes, one each for key and value: with 5 bytes left, at most
        // 2 pairs fit. Dividing avoids the overflow that doubling n could bring.
        if (n > remaining() / 2) return Fail("map longer than the message");
        EncodableMap map;
        map.reserve(n);
        for (size_t i = 0; i < n; ++i) {
          EncodableValue key;
          EncodableValue item;
          if (!Value(&key, depth + 1) || !Value(&item, depth + 1)) return false;
          // Pairs are appended in wire order with no duplicate check, so repeated keys all survive
          // decoding.
          map.emplace_back(std::move(key), std::move(item));
        }
        *out = EncodableValue(std::move(map));
        return true;
      }
      default:
        // Steps back onto the tag, so the reported position is that of the unknown byte and not
        // the one after it.
        --pos_;
        return Fail(("unknown type " + std::to_string(type)).c_str());
    }
  }

  bool Finish() { return AtEnd() || Fail("trailing bytes"); }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

template <typename T>
std::optional<T> Done(Reader& reader, bool ok, T value, std::string* error) {
  // Finish runs only after a successful read, so trailing bytes are an error only for a message
  // that otherwise decoded. On success the caller's error string is left untouched.
  if (ok && reader.Finish()) return value;
  if (error != nullptr) *error = reader.error;
  return std::nullopt;
}

}  // namespace

std::vector<uint8_t> EncodeValue(const EncodableValue& value) {
  Writer writer;
  writer.Value(value);
  // A member of a local is not moved implicitly on return; without std::move the whole buffer
  // would be copied.
  return std::move(writer.bytes);
}

std::optional<EncodableValue> DecodeValue(const uint8_t* data, size_t size, std::string* error) {
  Reader reader(data, size);
  EncodableValue value;
  const bool ok = reader.Value(&value, 0);
  return Done(reader, ok, std::move(value), error);
}

std::vector<uint8_t> EncodeMethodCall(const MethodCall& call) {
  Writer writer;
  writer.Value(EncodableValue(call.method));
  // Arguments are written even when null: method "a" with null arguments becomes 07 01 61 00. The
  // decoder depends on this and fails as truncated if they are absent.
  writer.Value(call.arguments);
  return std::move(writer.bytes);
}

std::optional<MethodCall> DecodeMethodCall(const uint8_t* data, size_t size, std::string* error) {
  Reader reader(data, size);
  EncodableValue name;
  MethodCall call;
  bool ok = reader.Value(&name, 0);
  // Any value may decode as the name, so its type is checked before As takes the string out.
  if (ok && !name.Is<std::string>()) ok = reader.Fail("method name is not a string");
  if (ok) {
    call.method = name.As<std::string>();
    ok = reader.Value(&call.arguments, 0);
  }
  return Done(reader, ok, std::move(call), error);
}

std::vector<uint8_t> EncodeSuccessEnvelope(const EncodableValue& value) {
  Writer writer;
  writer.Byte(0);
  writer.Value(value);
  return std::move(writer.bytes);
}

std::vector<uint8_t> EncodeErrorEnvelope(const std::string& code,
                                         const std::optional<std::string>& message,
                                         const EncodableValue& details) {
  Writer writer;
  writer.Byte(1);
  writer.Value(EncodableValue(code));
  // A missing message is written as null to keep its place, so that the details are always the
  // third value.
  writer.Value(message ? EncodableValue(*message) : EncodableValue());
  writer.Value(details);
  return std::move(writer.bytes);
}

std::optional<Envelope> DecodeEnvelope(const uint8_t* data, size_t size, std::string* error) {
  Reader reader(data, size);
  Envelope envelope;
  uint8_t kind = 0;
  // An empty buffer fails here as truncated; ok is then false, so none of the branches below runs.
  bool ok = reader.Byte(&kind);
  if (ok && kind == 0) {
    ok = reader.Value(&envelope.value, 0);
  } else if (ok && kind == 1) {
    envelope.success = false;
    EncodableValue code;
    EncodableValue message;
    // The order is that of EncodeErrorEnvelope, and && stops at the first value that fails to
    // decode.
    ok = reader.Value(&code, 0) && reader.Value(&message, 0) &&
         reader.Value(&envelope.error_details, 0);
    if (ok && !code.Is<std::string>()) ok = reader.Fail("error code is not a string");
    if (ok && !message.IsNull() && !message.Is<std::string>()) {
      ok = reader.Fail("error message is neither a string nor null");
    }
    if (ok) {
      envelope.error_code = code.As<std::string>();
      // A null message leaves error_message unset, which keeps "no message" distinct from an empty
      // one.
      if (!message.IsNull()) envelope.error_message = message.As<std::string>();
    }
  } else if (ok) {
    ok = reader.Fail("unknown envelope kind");
  }
  return Done(reader, ok, std::move(envelope), error);
}

}  // namespace tavrin::engine
