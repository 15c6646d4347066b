/*
 * Gives the host tests a recording function table, control of the theme value in the registry, and
 * access to this thread's message queue. The fixture keeps each DwmSetWindowAttribute call in
 * dwm_calls, in call order, and answers S_OK. PumpUntil and TakeQuitMessage share the queue of the
 * calling thread, so both must run on the thread that owns the windows under test.
 */
#include "host_test_support.h"

#include <gtest/gtest.h>

namespace tavrin::host::testing {
namespace {

constexpr const wchar_t* kPersonalizeKey =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";

}  // namespace

HostTest::HostTest() : scoped_(ProductionHostSystem()) {
  engine::fake::Reset();
  system().DwmSetWindowAttribute = [this](HWND window, DWORD attribute, const void* value,
                                          DWORD size) {
    // Stays -1, neither TRUE nor FALSE, when the size is not that of a BOOL; the value is then not
    // read at all.
    BOOL flag = -1;
    if (size == sizeof(BOOL)) flag = *static_cast<const BOOL*>(value);
    dwm_calls.push_back({window, attribute, flag, size});
    return S_OK;
  };
}

// A WM_QUIT left in the queue would end the pump of a later test on this thread.
HostTest::~HostTest() { TakeQuitMessage(); }

void SetAppsUseLightTheme(std::optional<DWORD> value) {
  if (!value) {
    RegDeleteKeyValueW(HKEY_CURRENT_USER, kPersonalizeKey, L"AppsUseLightTheme");
    return;
  }
  ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, kPersonalizeKey, L"AppsUseLightTheme", REG_DWORD,
                            &*value, sizeof(DWORD)),
            ERROR_SUCCESS);
}

void SetAppsUseLightThemeString(const std::wstring& value) {
  // The + 1 stores the terminating null as well.
  ASSERT_EQ(
      RegSetKeyValueW(HKEY_CURRENT_USER, kPersonalizeKey, L"AppsUseLightTheme", REG_SZ,
                      value.c_str(), static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))),
      ERROR_SUCCESS);
}

bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    // Wakes for input or after 10 ms, because `done` may turn true without any message arriving.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (message.message == WM_QUIT) {
        // PeekMessageW has already removed the quit message; posting it again keeps the exit code
        // for TakeQuitMessage.
        PostQuitMessage(static_cast<int>(message.wParam));
        return done();
      }
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }
  return true;
}

std::optional<WPARAM> TakeQuitMessage() {
  MSG message;
  if (PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) return message.wParam;
  return std::nullopt;
}

Rect WindowRect(HWND window) {
  RECT rect{};
  GetWindowRect(window, &rect);
  return {rect.left, rect.top, rect.right, rect.bottom};
}

Rect ClientRect(HWND window) {
  RECT rect{};
  GetClientRect(window, &rect);
  return {rect.left, rect.top, rect.right, rect.bottom};
}

}  // namespace tavrin::host::testing
