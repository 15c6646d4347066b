// The URL-launcher plugin: a shared library beside the executable, bound at load time and
// registered by the host through its registration export.
//
// Channel "tavrin/url_launcher", standard codec.
//   launch    {"url"} -> true when the URL was handed to its default external application
//   canLaunch {"url"} -> true when such an application exists for it
// Only http, https and mailto URLs are ever opened; any other URL answers false. Arguments that
// are not a map with a string "url" are an error answer with the code below.
#pragma once

#include "tavrin/engine/plugin_registrar.h"

#if defined(_WIN32)
#if defined(TAVRIN_URL_LAUNCHER_BUILDING)
#define TAVRIN_URL_LAUNCHER_EXPORT __declspec(dllexport)
#elif defined(TAVRIN_URL_LAUNCHER_STATIC)
#define TAVRIN_URL_LAUNCHER_EXPORT
#else
#define TAVRIN_URL_LAUNCHER_EXPORT __declspec(dllimport)
#endif
#else
#define TAVRIN_URL_LAUNCHER_EXPORT __attribute__((visibility("default")))
#endif

namespace tavrin::plugins {

inline constexpr const char* kUrlLauncherPluginName = "UrlLauncherPlugin";
inline constexpr const char* kUrlLauncherChannelName = "tavrin/url_launcher";

inline constexpr const char* kUrlLauncherBadArguments = "bad_arguments";

}  // namespace tavrin::plugins

extern "C" {
// Adds the plugin to `registrar`; its channel lives as long as the registrar.
TAVRIN_URL_LAUNCHER_EXPORT void UrlLauncherPluginRegisterWithRegistrar(
    tavrin::engine::PluginRegistrar* registrar);
}
