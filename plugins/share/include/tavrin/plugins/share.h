// The share plugin: a shared library beside the executable, bound at load time and registered by
// the host through its registration export.
//
// Channel "tavrin/share", standard codec.
//   shareUri {"uri"} -> null once the link has been handed to the system's share facility
// Windows opens the system share sheet for the host window; Linux, which has none, puts the link
// on the clipboard. Failures are error answers with one of the codes below and a message.
#pragma once

#include "tavrin/engine/plugin_registrar.h"

#if defined(_WIN32)
#if defined(TAVRIN_SHARE_BUILDING)
#define TAVRIN_SHARE_EXPORT __declspec(dllexport)
#elif defined(TAVRIN_SHARE_STATIC)
#define TAVRIN_SHARE_EXPORT
#else
#define TAVRIN_SHARE_EXPORT __declspec(dllimport)
#endif
#else
#define TAVRIN_SHARE_EXPORT __attribute__((visibility("default")))
#endif

namespace tavrin::plugins {

inline constexpr const char* kSharePluginName = "SharePlugin";
inline constexpr const char* kShareChannelName = "tavrin/share";

// The arguments are not a map with a non-empty UTF-8 string "uri", or the URI is not one.
inline constexpr const char* kShareBadArguments = "bad_arguments";
// The system has no share facility to offer here (no window, no share service).
inline constexpr const char* kShareUnavailable = "unavailable";
// The share facility refused or failed the request.
inline constexpr const char* kShareFailed = "failed";

}  // namespace tavrin::plugins

extern "C" {
// Adds the plugin to `registrar`; its channel lives as long as the registrar.
TAVRIN_SHARE_EXPORT void SharePluginRegisterWithRegistrar(
    tavrin::engine::PluginRegistrar* registrar);
}
