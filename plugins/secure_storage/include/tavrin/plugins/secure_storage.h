// The secure key-value store plugin: a shared library beside the executable, bound at load time
// and registered by the host through its registration export.
//
// Channel "tavrin/secure_storage", standard codec. Keys and values are UTF-8 strings.
//   read      {"key"}            -> the value, or null when absent
//   write     {"key", "value"}   -> null
//   delete    {"key"}            -> null (deleting an absent key is not an error)
//   readAll   -                  -> map of every key this application stored to its value
//   deleteAll -                  -> null
// Failures are error answers with one of the codes below and a message that never contains a
// key or a value. There is no plain-text fallback: without a protected store every call fails.
#pragma once

#include "tavrin/engine/plugin_registrar.h"

#if defined(_WIN32)
#if defined(TAVRIN_SECURE_STORAGE_BUILDING)
#define TAVRIN_SECURE_STORAGE_EXPORT __declspec(dllexport)
#elif defined(TAVRIN_SECURE_STORAGE_STATIC)
#define TAVRIN_SECURE_STORAGE_EXPORT
#else
#define TAVRIN_SECURE_STORAGE_EXPORT __declspec(dllimport)
#endif
#else
#define TAVRIN_SECURE_STORAGE_EXPORT __attribute__((visibility("default")))
#endif

namespace tavrin::plugins {

inline constexpr const char* kSecureStoragePluginName = "SecureStoragePlugin";
inline constexpr const char* kSecureStorageChannelName = "tavrin/secure_storage";

// Error codes of the channel.
inline constexpr const char* kSecureStorageBadArguments = "bad_arguments";
// No protected store can be reached (no Secret Service, no user profile folder).
inline constexpr const char* kSecureStorageUnavailable = "unavailable";
// The store exists but is locked and could not be unlocked.
inline constexpr const char* kSecureStorageLocked = "locked";
// Stored data that cannot be read back: damaged, or protected for another user.
inline constexpr const char* kSecureStorageUnreadable = "unreadable";
// The store refused or failed the operation.
inline constexpr const char* kSecureStorageFailed = "failed";

}  // namespace tavrin::plugins

extern "C" {
// Adds the plugin to `registrar`; its channel lives as long as the registrar.
TAVRIN_SECURE_STORAGE_EXPORT void SecureStoragePluginRegisterWithRegistrar(
    tavrin::engine::PluginRegistrar* registrar);
}
