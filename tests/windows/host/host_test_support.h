// Helpers shared by the host tests: a recording function table, the theme setting in the test
// prefix's registry, and a message pump with a limit.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "fake_engine.h"
#include "host_system.h"
#include "window_placement.h"

namespace tavrin::host::testing {

struct DwmCall {
  HWND window;
  DWORD attribute;
  BOOL value;
  DWORD size;
};

// The production table, except that DwmSetWindowAttribute is recorded (Wine's DWM ignores it).
// Resets the fake engine before each test.
class HostTest : public ::testing::Test {
 protected:
  HostTest();
  ~HostTest() override;

  HostSystem& system() { return scoped_.system(); }
  std::vector<DwmCall> dwm_calls;

 private:
  ScopedHostSystem scoped_;
};

// "AppsUseLightTheme" of the current user: a DWORD, a string (the wrong type), or removed. The
// prefix's registry is shared by the tests running in parallel: only one test executable may
// change this value.
void SetAppsUseLightTheme(std::optional<DWORD> value);
void SetAppsUseLightThemeString(const std::wstring& value);

// Dispatches this thread's messages until `done` holds or `limit` passes; returns `done()`.
bool PumpUntil(const std::function<bool()>& done,
               std::chrono::milliseconds limit = std::chrono::seconds(10));

// Removes a pending WM_QUIT; its exit code, or none.
std::optional<WPARAM> TakeQuitMessage();

Rect WindowRect(HWND window);
Rect ClientRect(HWND window);

}  // namespace tavrin::host::testing
