// A value that can cross a message channel between the app and the host.
//
// Plain C++ on purpose: the Windows host and tunnel plugin build with mingw-w64, where no Qt
// exists.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace tavrin::engine {

class EncodableValue;

using EncodableList = std::vector<EncodableValue>;
// Keys are values too; insertion order is kept so that a decoded map re-encodes byte for byte.
using EncodableMap = std::vector<std::pair<EncodableValue, EncodableValue>>;
using EncodableBytes = std::vector<uint8_t>;

class EncodableValue {
 public:
  using Variant = std::variant<std::monostate, bool, int32_t, int64_t, double, std::string,
                               EncodableBytes, EncodableList, EncodableMap>;

  EncodableValue() = default;
  EncodableValue(std::nullptr_t) {}
  EncodableValue(bool value) : value_(value) {}
  EncodableValue(int32_t value) : value_(value) {}
  EncodableValue(int64_t value) : value_(value) {}
  EncodableValue(double value) : value_(value) {}
  EncodableValue(std::string value) : value_(std::move(value)) {}
  EncodableValue(const char* value) : value_(std::string(value)) {}
  EncodableValue(EncodableBytes value) : value_(std::move(value)) {}
  EncodableValue(EncodableList value) : value_(std::move(value)) {}
  EncodableValue(EncodableMap value) : value_(std::move(value)) {}

  bool IsNull() const { return std::holds_alternative<std::monostate>(value_); }
  template <typename T>
  bool Is() const {
    return std::holds_alternative<T>(value_);
  }
  // Precondition: Is<T>().
  template <typename T>
  const T& As() const {
    return std::get<T>(value_);
  }
  template <typename T>
  const T* TryAs() const {
    return std::get_if<T>(&value_);
  }

  // For a map: the value under a string key, or nullptr when absent or not a map.
  const EncodableValue* Find(const std::string& key) const;

  const Variant& variant() const { return value_; }

  friend bool operator==(const EncodableValue& a, const EncodableValue& b) {
    return a.value_ == b.value_;
  }
  friend bool operator!=(const EncodableValue& a, const EncodableValue& b) { return !(a == b); }

 private:
  Variant value_;
};

}  // namespace tavrin::engine
