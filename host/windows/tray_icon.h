// The app's icon in the notification area: its picture and tooltip follow the tunnel's state, a
// click opens the window, its menu opens the window, connects or disconnects, or quits, and
// balloons carry the app's notices. The app drives it over the channel below; the texts come
// translated from the app.
//
// Two channels, standard codec, answered alike by every platform's host.
// Channel "tavrin_vpn/tray", app -> host:
//   update {state: "disconnected" | "connecting" | "connected" | "reconnecting",
//           tooltip, open, toggle, quit: strings; toggle empty: no such entry}
//     -> true when the icon is shown
//   notify {title, body, action: strings; action may be empty}
//     -> true when the balloon was handed to the system
// Channel "tavrin_vpn/tray_events", host -> app (the host already answers the first one):
//   available <bool>  the icon could be shown after all / was lost, when the taskbar came back
//   command <string>  "toggle" (the menu's entry), "reconnect" (a balloon with an action was
//                     clicked), "hidden" (closing the window hid it)
// Open and Quit the host handles itself.
#pragma once

#include <windows.h>
// shellapi.h needs windows.h first.
#include <shellapi.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "tavrin/engine/binary_messenger.h"

namespace tavrin::host {

inline constexpr const char* kTrayChannelName = "tavrin_vpn/tray";
inline constexpr const char* kTrayEventsChannelName = "tavrin_vpn/tray_events";
// The message the notification area sends to the host window for the icon's mouse and keyboard
// events and its balloon's.
inline constexpr UINT kTrayCallbackMessage = WM_APP + 0x4C;
inline constexpr UINT kTrayIconId = 1;

// The menu's command identifiers.
inline constexpr UINT kTrayMenuOpen = 1;
inline constexpr UINT kTrayMenuToggle = 2;
inline constexpr UINT kTrayMenuQuit = 3;

enum class TrayState {
  kDisconnected,  // no tunnel
  kConnecting,    // a tunnel asked for is coming up
  kConnected,     // the tunnel is up
  kReconnecting,  // the tunnel was lost and is being brought back
};

std::optional<TrayState> TrayStateFromName(std::string_view name);

// What the icon shows, as the app's last update gave it.
struct TrayContent {
  TrayState state = TrayState::kDisconnected;
  std::wstring tooltip;
  std::wstring open;
  std::wstring toggle;
  std::wstring quit;
};

// The first `units` units of `text`, or one fewer where the cut would split a surrogate pair.
std::wstring_view CutWhole(std::wstring_view text, size_t units);

// Copies `text` into `buffer` of `capacity` units, cut to capacity - 1 units without splitting a
// surrogate pair, and terminated.
void CopyTruncated(std::wstring_view text, wchar_t* buffer, size_t capacity);

// `label` as a menu shows it literally: a menu takes '&' for the mark of its access key.
std::wstring LiteralMenuLabel(std::wstring_view label);

// The registered message the taskbar broadcasts when it starts (again, after Explorer restarted).
UINT TaskbarCreatedMessage();

class TrayIcon {
 public:
  struct Actions {
    // The menu's Open, a click on the icon, or a click on a balloon without an action.
    std::function<void()> open;
    // The menu's Quit. The tray may be removed meanwhile, but stays alive.
    std::function<void()> quit;
    // The icon has just appeared, having not been shown.
    std::function<void()> shown;
    // The icon was shown and could not be shown again (the taskbar restarted without room for
    // it, say): the window is the only way left to the app.
    std::function<void()> lost;
  };

  // Answers the tray channel on `messenger` for `window`, whose procedure offers every message to
  // HandleMessage. Nothing is shown before the app's first update. On the platform thread.
  TrayIcon(engine::BinaryMessenger* messenger, HWND window, Actions actions);
  TrayIcon(const TrayIcon&) = delete;
  TrayIcon& operator=(const TrayIcon&) = delete;
  ~TrayIcon();

  bool shown() const { return shown_; }

  // Shows `content`: adds the icon, or changes the one shown. True when it is shown.
  bool Update(const TrayContent& content);
  // A balloon from the icon; false when there is no icon to show it from.
  bool Notify(const std::wstring& title, const std::wstring& body, const std::wstring& action);

  // Sends "command" with `name` to the app.
  void SendCommand(const char* name);

  // The icon's callback message and the taskbar's restart: handled, true. Any other message:
  // false.
  bool HandleMessage(UINT message, WPARAM wparam, LPARAM lparam);

  // Removes the icon and stops answering the channel; nothing reaches the app afterwards. Before
  // the messenger goes, while the window still exists.
  void Remove();

 private:
  NOTIFYICONDATAW IconData() const;
  // Adds the icon (again), calling shown or lost when that differs from `was_shown`.
  bool Add(bool was_shown);
  void ShowMenu(int x, int y);
  void OnBalloonClicked();
  void LoadIcons();
  void DestroyIcons();

  engine::BinaryMessenger* messenger_;
  HWND window_;
  Actions actions_;
  HICON icons_[4] = {};
  bool owns_icons_[4] = {};
  std::optional<TrayContent> content_;
  bool shown_ = false;
  // The taskbar accepted NOTIFYICON_VERSION_4: clicks arrive as NIN_SELECT and WM_CONTEXTMENU.
  bool version4_ = false;
  // The last balloon carried an action, which a click on it takes.
  bool balloon_has_action_ = false;
};

}  // namespace tavrin::host
