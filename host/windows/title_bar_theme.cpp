/*
 * Reads the user's app theme from the registry and passes it to the window manager for one window.
 */
#include "title_bar_theme.h"

#include "host_system.h"

namespace tavrin::host {

void ApplyTitleBarTheme(HWND window) {
  DWORD light = 0;
  DWORD size = sizeof(light);
  const LSTATUS status = RegGetValueW(
      HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
      L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &light, &size);
  if (status != ERROR_SUCCESS) return;
  const BOOL dark = light == 0 ? TRUE : FALSE;
  // The result goes unchecked: if the attribute is refused, the title bar stays as it was.
  CurrentHostSystem().DwmSetWindowAttribute(window, kDwmUseImmersiveDarkMode, &dark, sizeof(dark));
}

}  // namespace tavrin::host
