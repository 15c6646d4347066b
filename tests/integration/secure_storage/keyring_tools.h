// Direct keyring access for the tests, kept apart from the Qt sources (moc cannot read the
// GLib headers).
#pragma once

#include <optional>
#include <string>

namespace tavrin::test {

// Another application's item in the same keyring, under its own schema.
bool storeForeignItem(const std::string& key, const std::string& value);
std::optional<std::string> lookupForeignItem(const std::string& key);
void clearForeignItems();

// The secure store's own item under `key`, looked up in the keyring directly.
std::optional<std::string> lookupStoreItem(const std::string& key);

// Locks the default collection; true when it is locked afterwards.
bool lockDefaultCollection();

}  // namespace tavrin::test
