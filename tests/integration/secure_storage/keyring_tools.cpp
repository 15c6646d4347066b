/*
 * Stores, looks up and clears keyring items through libsecret's blocking calls, and locks the
 * default collection. The schema given to a call decides whose items it sees: the foreign helpers
 * share one schema, and the store lookup uses the plugin's. No call asks for error details, so a
 * failed lookup looks the same as an absent item.
 */
#include "keyring_tools.h"

#include <libsecret/secret.h>

#include "secret_schema.h"

namespace tavrin::test {
namespace {

// Deliberately not the store's schema: another application's items, of the same shape and with
// the same attribute names, must stay out of everything the store reads and deletes.
const SecretSchema* foreignSchema() {
  static const SecretSchema schema = plugins::KeyedSecretSchema("org.example.OtherApp");
  return &schema;
}

std::optional<std::string> lookup(const SecretSchema* schema, const std::string& key) {
  gchar* found = secret_password_lookup_sync(schema, nullptr, nullptr, plugins::kSecretKeyAttribute,
                                             key.c_str(), nullptr);
  if (found == nullptr) return std::nullopt;
  // Copied before the libsecret buffer is freed; the copy ends at the first NUL.
  std::string value(found);
  secret_password_free(found);
  return value;
}

}  // namespace

bool storeForeignItem(const std::string& key, const std::string& value) {
  return secret_password_store_sync(foreignSchema(), SECRET_COLLECTION_DEFAULT, "other",
                                    value.c_str(), nullptr, nullptr, plugins::kSecretKeyAttribute,
                                    key.c_str(), nullptr);
}

std::optional<std::string> lookupForeignItem(const std::string& key) {
  return lookup(foreignSchema(), key);
}

std::optional<std::string> lookupStoreItem(const std::string& key) {
  return lookup(plugins::SecureStorageSchema(), key);
}

// No attributes are given, so every item under the foreign schema matches.
void clearForeignItems() { secret_password_clear_sync(foreignSchema(), nullptr, nullptr, nullptr); }

bool lockDefaultCollection() {
  SecretService* service =
      secret_service_get_sync(SECRET_SERVICE_LOAD_COLLECTIONS, nullptr, nullptr);
  if (service == nullptr) return false;
  SecretCollection* collection = secret_collection_for_alias_sync(
      service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, nullptr);
  bool locked = false;
  if (collection != nullptr) {
    GList* objects = g_list_append(nullptr, collection);
    // The call returns how many objects it locked, and the list holds one.
    locked = secret_service_lock_sync(service, objects, nullptr, nullptr, nullptr) == 1;
    // Frees only the list, not the collection in it, which is released separately.
    g_list_free(objects);
    g_object_unref(collection);
  }
  g_object_unref(service);
  return locked;
}

}  // namespace tavrin::test
