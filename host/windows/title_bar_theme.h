// A title bar that follows the system's choice between dark and light apps.
#pragma once

#include <windows.h>

namespace tavrin::host {

// DWMWA_USE_IMMERSIVE_DARK_MODE; older SDK headers lack the name.
inline constexpr DWORD kDwmUseImmersiveDarkMode = 20;

// Reads "AppsUseLightTheme" of the current user and makes the title bar dark when it is 0, light
// otherwise. Without a readable value the title bar keeps the system default.
void ApplyTitleBarTheme(HWND window);

}  // namespace tavrin::host
