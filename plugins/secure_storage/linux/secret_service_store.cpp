// The secure store on Linux: the desktop's Secret Service (GNOME Keyring, KWallet) through
// libsecret, every item under this application's own schema in the default collection.
#include <libsecret/secret.h>

#include <memory>

#include "key_store.h"
#include "secret_schema.h"
#include "tavrin/plugins/secure_storage.h"

namespace tavrin::plugins {
namespace {

constexpr const char* kItemLabel = "Tavrin VPN";

struct GErrorDeleter {
  void operator()(GError* error) const { g_error_free(error); }
};
using ErrorPtr = std::unique_ptr<GError, GErrorDeleter>;

struct ItemListDeleter {
  void operator()(GList* list) const { g_list_free_full(list, g_object_unref); }
};
using ItemList = std::unique_ptr<GList, ItemListDeleter>;

struct HashTableDeleter {
  void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
using HashTablePtr = std::unique_ptr<GHashTable, HashTableDeleter>;

// libsecret's messages describe the bus or the service, never an item's attributes or secret.
StoreError FromGError(const GError* error, const char* what) {
  std::string message = what;
  if (error != nullptr && error->message != nullptr) {
    message += ": ";
    message += error->message;
  }
  const bool unreachable =
      error != nullptr && (error->domain == G_IO_ERROR || error->domain == G_DBUS_ERROR);
  const bool locked =
      error != nullptr && error->domain == SECRET_ERROR && error->code == SECRET_ERROR_IS_LOCKED;
  return {locked        ? kSecureStorageLocked
          : unreachable ? kSecureStorageUnavailable
                        : kSecureStorageFailed,
          message};
}

StoreError LockedError() {
  return {kSecureStorageLocked, "The keyring is locked and could not be unlocked"};
}

HashTablePtr Attributes(const std::string* key) {
  HashTablePtr attributes(g_hash_table_new(g_str_hash, g_str_equal));
  if (key != nullptr) {
    g_hash_table_insert(attributes.get(), const_cast<char*>(kSecretKeyAttribute),
                        const_cast<char*>(key->c_str()));
  }
  return attributes;
}

// Items of our schema (one key or all), unlocked where possible and with their secrets loaded.
// Searching rather than a plain lookup tells a locked keyring apart from an absent item: a
// lookup in a locked collection simply answers nothing.
std::optional<StoreError> Search(const std::string* key, ItemList* items) {
  GError* raw = nullptr;
  HashTablePtr attributes = Attributes(key);
  auto flags = static_cast<SecretSearchFlags>(SECRET_SEARCH_UNLOCK | SECRET_SEARCH_LOAD_SECRETS |
                                              (key == nullptr ? SECRET_SEARCH_ALL : 0));
  GList* found = secret_service_search_sync(nullptr, SecureStorageSchema(), attributes.get(), flags,
                                            nullptr, &raw);
  ErrorPtr error(raw);
  if (error) return FromGError(error.get(), "The Secret Service search failed");
  items->reset(found);
  return std::nullopt;
}

std::optional<StoreError> SecretOf(SecretItem* item, std::string* text) {
  if (secret_item_get_locked(item)) return LockedError();
  SecretValue* value = secret_item_get_secret(item);
  if (value == nullptr) return LockedError();
  gsize length = 0;
  const gchar* bytes = secret_value_get(value, &length);
  text->assign(bytes, length);
  secret_value_unref(value);
  return std::nullopt;
}

class SecretServiceStore : public KeyStore {
 public:
  std::optional<StoreError> Read(const std::string& key,
                                 std::optional<std::string>* value) override {
    ItemList items;
    if (auto error = Search(&key, &items)) return error;
    value->reset();
    if (!items) return std::nullopt;
    std::string text;
    if (auto error = SecretOf(SECRET_ITEM(items->data), &text)) return error;
    *value = std::move(text);
    return std::nullopt;
  }

  std::optional<StoreError> Write(const std::string& key, const std::string& value) override {
    GError* raw = nullptr;
    HashTablePtr attributes = Attributes(&key);
    // With its length, so a value holding NUL is kept whole.
    SecretValue* secret =
        secret_value_new(value.data(), static_cast<gssize>(value.size()), "text/plain");
    // Replaces an existing item with the same attributes.
    secret_service_store_sync(nullptr, SecureStorageSchema(), attributes.get(),
                              SECRET_COLLECTION_DEFAULT, kItemLabel, secret, nullptr, &raw);
    secret_value_unref(secret);
    ErrorPtr error(raw);
    if (error) return FromGError(error.get(), "The keyring refused to store the value");
    return std::nullopt;
  }

  std::optional<StoreError> Delete(const std::string& key) override { return Clear(&key); }

  std::optional<StoreError> ReadAll(std::map<std::string, std::string>* values) override {
    ItemList items;
    if (auto error = Search(nullptr, &items)) return error;
    values->clear();
    for (GList* node = items.get(); node != nullptr; node = node->next) {
      auto* item = SECRET_ITEM(node->data);
      HashTablePtr attributes(secret_item_get_attributes(item));
      const auto* key =
          static_cast<const char*>(g_hash_table_lookup(attributes.get(), kSecretKeyAttribute));
      if (key == nullptr) continue;
      std::string text;
      if (auto error = SecretOf(item, &text)) return error;
      (*values)[key] = std::move(text);
    }
    return std::nullopt;
  }

  std::optional<StoreError> DeleteAll() override { return Clear(nullptr); }

 private:
  static std::optional<StoreError> Clear(const std::string* key) {
    GError* raw = nullptr;
    HashTablePtr attributes = Attributes(key);
    // Answers false without an error when nothing matched, which is not a failure here.
    secret_password_clearv_sync(SecureStorageSchema(), attributes.get(), nullptr, &raw);
    ErrorPtr error(raw);
    if (error) return FromGError(error.get(), "The keyring refused to delete");
    return std::nullopt;
  }
};

}  // namespace

std::unique_ptr<KeyStore> CreatePlatformKeyStore() {
  return std::make_unique<SecretServiceStore>();
}

}  // namespace tavrin::plugins
