#include "win32_window.h"

#include "host_system.h"
#include "resources/resource.h"
#include "single_instance.h"
#include "tavrin/engine/embedding.h"
#include "title_bar_theme.h"

namespace tavrin::host {
namespace {

int g_live_windows = 0;
bool g_class_registered = false;

// Scales the non-client area (title bar, borders) with the monitor's DPI on Windows versions that
// have the call; it is looked up because older systems lack it.
void EnableNonClientScalingIfAvailable(HWND hwnd) {
  HMODULE user32 = LoadLibraryA("User32.dll");
  if (user32 == nullptr) return;
  using EnableNonClientDpiScalingFunction = BOOL(WINAPI*)(HWND);
  auto enable = reinterpret_cast<EnableNonClientDpiScalingFunction>(
      CurrentHostSystem().GetProcAddress(user32, "EnableNonClientDpiScaling"));
  if (enable != nullptr) enable(hwnd);
  FreeLibrary(user32);
}

Rect ToRect(const RECT& rect) { return {rect.left, rect.top, rect.right, rect.bottom}; }

bool IsImmersiveColorSetChange(LPARAM lparam) {
  const auto* area = reinterpret_cast<const wchar_t*>(lparam);
  return area != nullptr &&
         CompareStringOrdinal(area, -1, L"ImmersiveColorSet", -1, FALSE) == CSTR_EQUAL;
}

}  // namespace

Win32Window::Win32Window() { ++g_live_windows; }

Win32Window::~Win32Window() {
  --g_live_windows;
  TearDown();
}

int Win32Window::LiveWindowCount() { return g_live_windows; }

bool Win32Window::IsClassRegistered() { return g_class_registered; }

void Win32Window::RegisterWindowClass() {
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof(window_class);
  window_class.style = CS_HREDRAW | CS_VREDRAW;
  window_class.lpfnWndProc = WindowProcedure;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.hIcon = LoadIconW(window_class.hInstance, MAKEINTRESOURCEW(IDI_APP_ICON));
  window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  window_class.hbrBackground = nullptr;
  window_class.lpszMenuName = nullptr;
  window_class.lpszClassName = kWindowClassName;
  g_class_registered = RegisterClassExW(&window_class) != 0;
}

bool Win32Window::OpenWindow(const std::wstring& title, Point origin, Size size) {
  TearDown();
  if (!g_class_registered) RegisterWindowClass();

  const POINT target{origin.x, origin.y};
  HMONITOR monitor = MonitorFromPoint(target, MONITOR_DEFAULTTONEAREST);
  const unsigned dpi = engine::GetDpiForMonitor(monitor);
  const Size scaled{ScaleForDpi(size.width, dpi), ScaleForDpi(size.height, dpi)};

  HWND window = CurrentHostSystem().CreateWindowExW(
      0, kWindowClassName, title.c_str(), WS_OVERLAPPEDWINDOW, ScaleForDpi(origin.x, dpi),
      ScaleForDpi(origin.y, dpi), scaled.width, scaled.height, nullptr, nullptr,
      GetModuleHandleW(nullptr), this);
  if (window == nullptr) {
    creation_error_ = GetLastError();
    return false;
  }
  creation_error_ = 0;

  // The frame's size is known only now: grow the window so the client area is the scaled size.
  RECT client;
  RECT frame;
  GetClientRect(window, &client);
  GetWindowRect(window, &frame);
  SetWindowPos(window, nullptr, 0, 0, scaled.width + ToRect(frame).width() - ToRect(client).width(),
               scaled.height + ToRect(frame).height() - ToRect(client).height(),
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);

  // The work area, not the whole monitor, so that the taskbar does not cover the window.
  MONITORINFO info{};
  info.cbSize = sizeof(info);
  if (CurrentHostSystem().GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST),
                                          &info)) {
    GetWindowRect(window, &frame);
    const Rect placed = ToRect(frame);
    const Point centred = CenteredIn(ToRect(info.rcWork), {placed.width(), placed.height()});
    SetWindowPos(window, nullptr, centred.x, centred.y, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }

  ApplyTitleBarTheme(window);
  return OnWindowCreated();
}

void Win32Window::ShowHostWindow() {
  if (window_handle_ == nullptr) return;
  ShowWindow(window_handle_, shown_once_ ? SW_SHOWNORMAL : show_command_);
  shown_once_ = true;
}

bool Win32Window::HideIfStartedMinimised() {
  if (window_handle_ == nullptr) return false;
  if (show_command_ != SW_SHOWMINNOACTIVE && show_command_ != SW_SHOWMINIMIZED &&
      show_command_ != SW_MINIMIZE) {
    return false;
  }
  // Later shows are the user's own, as normal windows.
  show_command_ = SW_SHOWNORMAL;
  if (!shown_once_) {
    shown_once_ = true;
    return true;
  }
  if (!IsIconic(window_handle_) || !IsWindowVisible(window_handle_)) return false;
  ShowWindow(window_handle_, SW_HIDE);
  return true;
}

void Win32Window::MarkAsInstance(const std::wstring& name) {
  if (window_handle_ == nullptr) return;
  if (!SetPropW(window_handle_, name.c_str(), reinterpret_cast<HANDLE>(1))) return;
  instance_mark_ = name;
  // A start with fewer rights than this copy (this one elevated) may still ask.
  ChangeWindowMessageFilterEx(window_handle_, InstanceShowMessage(), MSGFLT_ALLOW, nullptr);
}

void Win32Window::BringForward() {
  if (window_handle_ == nullptr) return;
  if (!shown_once_) {
    // Not shown yet (the first frame is still to come, or it was started minimised and has not
    // drawn): the first show presents it as a window the user asked for.
    show_command_ = SW_SHOWNORMAL;
    return;
  }
  ShowWindow(window_handle_, IsIconic(window_handle_) ? SW_RESTORE : SW_SHOW);
  SetForegroundWindow(window_handle_);
}

void Win32Window::AttachContent(HWND content) {
  child_content_ = content;
  SetParent(content, window_handle_);
  RECT client;
  GetClientRect(window_handle_, &client);
  MoveWindow(content, client.left, client.top, client.right - client.left,
             client.bottom - client.top, TRUE);
  SetFocus(content);
}

void Win32Window::TearDown() {
  OnWindowDestroyed();
  // The content belonged to the torn-down window.
  child_content_ = nullptr;
  if (window_handle_ != nullptr) {
    DestroyWindow(window_handle_);
    window_handle_ = nullptr;
  }
  // Inside a WM_DESTROY the window still exists and unregistering fails; the flag then stays set
  // and the TearDown that destroyed the window tries again once it is gone.
  if (g_live_windows == 0 && g_class_registered) {
    if (UnregisterClassW(kWindowClassName, GetModuleHandleW(nullptr))) g_class_registered = false;
  }
}

LRESULT CALLBACK Win32Window::WindowProcedure(HWND hwnd, UINT message, WPARAM wparam,
                                              LPARAM lparam) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
    auto* that = static_cast<Win32Window*>(create->lpCreateParams);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(that));
    EnableNonClientScalingIfAvailable(hwnd);
    that->window_handle_ = hwnd;
    return DefWindowProcW(hwnd, message, wparam, lparam);
  }
  auto* that = reinterpret_cast<Win32Window*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (that == nullptr) return DefWindowProcW(hwnd, message, wparam, lparam);
  return that->HandleWindowMessage(hwnd, message, wparam, lparam);
}

LRESULT Win32Window::HandleWindowMessage(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (const UINT show = InstanceShowMessage(); show != 0 && message == show) {
    BringForward();
    return kInstanceShowAnswer;
  }
  switch (message) {
    case WM_DESTROY:
      // Properties are not removed by the system; their names would stay in the atom table.
      if (!instance_mark_.empty()) RemovePropW(hwnd, instance_mark_.c_str());
      instance_mark_.clear();
      window_handle_ = nullptr;
      TearDown();
      if (quit_when_closed_) engine::QuitMessageLoop(0);
      return 0;
    case WM_DPICHANGED: {
      const auto* suggested = reinterpret_cast<const RECT*>(lparam);
      SetWindowPos(hwnd, nullptr, suggested->left, suggested->top,
                   suggested->right - suggested->left, suggested->bottom - suggested->top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case WM_SIZE:
      // A minimised window reports a client area of 0 x 0: the content keeps its size, so that
      // it does not lay itself out for nothing and still knows it is merely minimised.
      if (wparam == SIZE_MINIMIZED) return 0;
      // Restored or maximised after its first show: no longer a window started minimised.
      if (shown_once_) show_command_ = SW_SHOWNORMAL;
      if (child_content_ != nullptr) {
        RECT client;
        GetClientRect(hwnd, &client);
        MoveWindow(child_content_, client.left, client.top, client.right - client.left,
                   client.bottom - client.top, TRUE);
      }
      return 0;
    case WM_ACTIVATE:
      // Only on activation: taking the focus while being deactivated would pull it back from the
      // window that is becoming active.
      if (LOWORD(wparam) != WA_INACTIVE && child_content_ != nullptr) SetFocus(child_content_);
      return 0;
    case WM_DWMCOLORIZATIONCOLORCHANGED:
      ApplyTitleBarTheme(hwnd);
      return 0;
    case WM_SETTINGCHANGE:
      // The user switched between light and dark apps.
      if (IsImmersiveColorSetChange(lparam)) ApplyTitleBarTheme(hwnd);
      return DefWindowProcW(hwnd, message, wparam, lparam);
    default:
      return DefWindowProcW(hwnd, message, wparam, lparam);
  }
}

bool Win32Window::OnWindowCreated() { return true; }

void Win32Window::OnWindowDestroyed() {}

}  // namespace tavrin::host
