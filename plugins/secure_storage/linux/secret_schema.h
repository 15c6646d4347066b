// The libsecret schema of the secure store's items: one string attribute, the store's key, under
// this application's schema name. Header-only, so the keyring test tools reach the store's items,
// and build other applications' items of the same shape, without linking the plugin's internals.
#pragma once

#include <libsecret/secret.h>

namespace tavrin::plugins {

inline constexpr const char* kSecretSchemaName = "com.tavrin.vpn.SecureStorage";
// The attribute that holds the store's key.
inline constexpr const char* kSecretKeyAttribute = "key";

// A schema of the store's shape (items told apart by the string attribute kSecretKeyAttribute)
// under `name`. Items of another name never match a search under this application's schema.
constexpr SecretSchema KeyedSecretSchema(const char* name) {
  return {name,
          SECRET_SCHEMA_NONE,
          {{kSecretKeyAttribute, SECRET_SCHEMA_ATTRIBUTE_STRING},
           {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
          0,
          nullptr,
          nullptr,
          nullptr,
          nullptr,
          nullptr,
          nullptr,
          nullptr};
}

// The schema every item of the store is kept under.
inline const SecretSchema* SecureStorageSchema() {
  static const SecretSchema schema = KeyedSecretSchema(kSecretSchemaName);
  return &schema;
}

}  // namespace tavrin::plugins
