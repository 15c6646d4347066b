// The top-level window of the Windows host: class registration, DPI-scaled creation, placement in
// the monitor's work area, the content child window, and the base message handling.
#pragma once

#include <windows.h>

#include <string>

#include "window_placement.h"

namespace tavrin::host {

inline constexpr const wchar_t* kWindowClassName = L"TAVRIN_VPN_HOST_WINDOW";

class Win32Window {
 public:
  Win32Window();
  Win32Window(const Win32Window&) = delete;
  Win32Window& operator=(const Win32Window&) = delete;
  virtual ~Win32Window();

  // Creates the window hidden, `size` in 96-DPI units scaled to the DPI of the monitor nearest
  // `origin`, with a client area of exactly the scaled size, centred in that monitor's work area.
  // Returns false when no window could be created or OnWindowCreated refuses it.
  bool OpenWindow(const std::wstring& title, Point origin, Size size);
  // Shows the window, the first time as the program was asked to (SetShowCommand), later as a
  // normal window.
  void ShowHostWindow();
  // How the first ShowHostWindow shows the window: the nCmdShow the program was started with
  // (minimised from a shortcut set to "Run: Minimised", say). SW_SHOWNORMAL until set.
  void SetShowCommand(int show_command) { show_command_ = show_command; }
  // Makes `content` the child that fills the client area and has the keyboard focus.
  void AttachContent(HWND content);
  // Marks the window as the running copy named `name` (see single_instance.h), so that a later
  // start finds it and has it come forward; the mark goes with the window.
  void MarkAsInstance(const std::wstring& name);
  // Restores the window and brings it to the front; before the first ShowHostWindow, makes that
  // show the window normally rather than as the program was started.
  void BringForward();
  // For a window started minimised: keeps it hidden at its first show, or hides it when it is
  // still minimised since then, so that it waits in the notification area instead of the taskbar.
  // Once the window was shown otherwise (restored, brought forward), or after doing so once, it
  // does nothing. True when the window is now hidden by it.
  bool HideIfStartedMinimised();
  // Whether destroying the window ends the thread's message loop.
  void SetQuitWhenClosed(bool quit_when_closed) { quit_when_closed_ = quit_when_closed; }
  // Destroys the window, if any; the last live object also unregisters the window class.
  void TearDown();

  HWND GetHandle() const { return window_handle_; }
  // The system's error code when OpenWindow could not create the window; 0 otherwise.
  DWORD CreationError() const { return creation_error_; }
  HWND GetContent() const { return child_content_; }

  // Process-wide bookkeeping, exposed for diagnostics and tests.
  static int LiveWindowCount();
  static bool IsClassRegistered();

 protected:
  // Answers a message of this window; the base handles destruction, DPI change, resizing,
  // activation, the system colour change and the light/dark setting, and hands everything else to
  // DefWindowProcW.
  virtual LRESULT HandleWindowMessage(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
  // Called once the window exists and is placed; false makes OpenWindow fail.
  virtual bool OnWindowCreated();
  virtual void OnWindowDestroyed();

 private:
  static LRESULT CALLBACK WindowProcedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
  static void RegisterWindowClass();

  HWND window_handle_ = nullptr;
  HWND child_content_ = nullptr;
  bool quit_when_closed_ = false;
  int show_command_ = SW_SHOWNORMAL;
  bool shown_once_ = false;
  std::wstring instance_mark_;
  DWORD creation_error_ = 0;
};

}  // namespace tavrin::host
