// The platform's protected key-value store behind the plugin. Calls block and run on the
// plugin's worker thread, one at a time.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

namespace tavrin::plugins {

struct StoreError {
  std::string code;     // one of the kSecureStorage* codes
  std::string message;  // never contains a key or a value
};

class KeyStore {
 public:
  virtual ~KeyStore() = default;

  // Each answers nullopt on success and the error otherwise.
  virtual std::optional<StoreError> Read(const std::string& key,
                                         std::optional<std::string>* value) = 0;
  virtual std::optional<StoreError> Write(const std::string& key, const std::string& value) = 0;
  virtual std::optional<StoreError> Delete(const std::string& key) = 0;
  virtual std::optional<StoreError> ReadAll(std::map<std::string, std::string>* values) = 0;
  virtual std::optional<StoreError> DeleteAll() = 0;
};

// Secret Service on Linux, DPAPI-protected file on Windows.
std::unique_ptr<KeyStore> CreatePlatformKeyStore();

}  // namespace tavrin::plugins
