// The secure store on Windows: each value protected with DPAPI for the current user, the
// protected blobs kept in one file that is replaced atomically on every change.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "key_store.h"

namespace tavrin::plugins {

// The file's contents: keys (UTF-8, not secret) to their DPAPI blobs.
using ProtectedEntries = std::map<std::string, std::vector<unsigned char>>;

// The file format: "TVSS" and a version byte, an entry count, then for each entry the key and
// the blob, each as a 32-bit little-endian length and its bytes.
std::vector<unsigned char> EncodeProtectedEntries(const ProtectedEntries& entries);
// False for anything that is not exactly one well-formed file.
bool DecodeProtectedEntries(const std::vector<unsigned char>& bytes, ProtectedEntries* entries);

// Protects or unprotects one value for the current user, without UI. The key is bound in as
// extra entropy, so a blob moved under another key does not open.
bool ProtectValue(const std::string& key, const std::string& value,
                  std::vector<unsigned char>* blob);
bool UnprotectValue(const std::string& key, const std::vector<unsigned char>& blob,
                    std::string* value);

class DpapiStore : public KeyStore {
 public:
  // `path` is the store file; its folder is created when missing.
  explicit DpapiStore(std::wstring path);

  std::optional<StoreError> Read(const std::string& key,
                                 std::optional<std::string>* value) override;
  std::optional<StoreError> Write(const std::string& key, const std::string& value) override;
  std::optional<StoreError> Delete(const std::string& key) override;
  std::optional<StoreError> ReadAll(std::map<std::string, std::string>* values) override;
  std::optional<StoreError> DeleteAll() override;

  const std::wstring& path() const { return path_; }

 private:
  std::optional<StoreError> Load(ProtectedEntries* entries) const;
  std::optional<StoreError> Save(const ProtectedEntries& entries) const;

  std::wstring path_;
};

// "<Roaming AppData>\Tavrin VPN\secure_storage.dat"; empty when the folder is unknown.
std::wstring DefaultDpapiStorePath();

}  // namespace tavrin::plugins
