#include "tray_icon.h"

#include <windowsx.h>

#include <algorithm>

#include "host_system.h"
#include "resources/resource.h"
#include "tavrin/engine/method_channel.h"

namespace tavrin::host {
namespace {

// The Vista layout, with the balloon's own icon: what the taskbar expects of cbSize.
static_assert(sizeof(void*) != 8 || sizeof(NOTIFYICONDATAW) == 976);

constexpr struct {
  const char* name;
  TrayState state;
  int icon;
} kStates[] = {
    {"disconnected", TrayState::kDisconnected, IDI_TRAY_DISCONNECTED},
    {"connecting", TrayState::kConnecting, IDI_TRAY_CONNECTING},
    {"connected", TrayState::kConnected, IDI_TRAY_CONNECTED},
    {"reconnecting", TrayState::kReconnecting, IDI_TRAY_RECONNECTING},
};

// Lenient: a text from the app that is not valid UTF-8 still shows, with replacement characters.
std::wstring Utf16FromUtf8(const std::string& text) {
  if (text.empty()) return {};
  const int units =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  if (units <= 0) return {};
  std::wstring converted(static_cast<size_t>(units), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), converted.data(),
                      units);
  return converted;
}

// The string under `key` of a map; empty when absent or not a string.
std::wstring StringField(const engine::EncodableValue& map, const char* key) {
  const engine::EncodableValue* value = map.Find(key);
  const auto* text = value != nullptr ? value->TryAs<std::string>() : nullptr;
  return text != nullptr ? Utf16FromUtf8(*text) : std::wstring();
}

}  // namespace

std::optional<TrayState> TrayStateFromName(std::string_view name) {
  for (const auto& entry : kStates) {
    if (name == entry.name) return entry.state;
  }
  return std::nullopt;
}

std::wstring_view CutWhole(std::wstring_view text, size_t units) {
  if (text.size() <= units) return text;
  // Half a pair would show as a box, or make the system refuse the whole text.
  if (units > 0 && IS_HIGH_SURROGATE(text[units - 1])) --units;
  return text.substr(0, units);
}

void CopyTruncated(std::wstring_view text, wchar_t* buffer, size_t capacity) {
  if (capacity == 0) return;
  const std::wstring_view kept = CutWhole(text, capacity - 1);
  std::copy_n(kept.data(), kept.size(), buffer);
  buffer[kept.size()] = L'\0';
}

std::wstring LiteralMenuLabel(std::wstring_view label) {
  std::wstring literal;
  literal.reserve(label.size());
  for (const wchar_t unit : label) {
    literal += unit;
    if (unit == L'&') literal += L'&';
  }
  return literal;
}

UINT TaskbarCreatedMessage() {
  static const UINT message = RegisterWindowMessageW(L"TaskbarCreated");
  return message;
}

TrayIcon::TrayIcon(engine::BinaryMessenger* messenger, HWND window, Actions actions)
    : messenger_(messenger), window_(window), actions_(std::move(actions)) {
  LoadIcons();
  // An elevated copy hears the restarted taskbar too.
  if (const UINT created = TaskbarCreatedMessage(); created != 0) {
    ChangeWindowMessageFilterEx(window_, created, MSGFLT_ALLOW, nullptr);
  }
  engine::MethodChannel(messenger_, kTrayChannelName)
      .SetMethodCallHandler(
          [this](const engine::MethodCall& call, std::unique_ptr<engine::MethodResult> result) {
            if (call.method != "update" && call.method != "notify") return result->NotImplemented();
            if (!call.arguments.Is<engine::EncodableMap>()) {
              return result->Error("bad_arguments", "a map is expected");
            }
            if (call.method == "notify") {
              return result->Success(engine::EncodableValue(
                  Notify(StringField(call.arguments, "title"), StringField(call.arguments, "body"),
                         StringField(call.arguments, "action"))));
            }
            const engine::EncodableValue* name = call.arguments.Find("state");
            const auto* text = name != nullptr ? name->TryAs<std::string>() : nullptr;
            const std::optional<TrayState> state =
                text != nullptr ? TrayStateFromName(*text) : std::nullopt;
            if (!state) return result->Error("bad_arguments", "an unknown state");
            TrayContent content;
            content.state = *state;
            content.tooltip = StringField(call.arguments, "tooltip");
            content.open = StringField(call.arguments, "open");
            content.toggle = StringField(call.arguments, "toggle");
            content.quit = StringField(call.arguments, "quit");
            result->Success(engine::EncodableValue(Update(content)));
          });
}

TrayIcon::~TrayIcon() {
  Remove();
  DestroyIcons();
}

void TrayIcon::LoadIcons() {
  const int width = GetSystemMetrics(SM_CXSMICON);
  const int height = GetSystemMetrics(SM_CYSMICON);
  for (const auto& entry : kStates) {
    const auto index = static_cast<size_t>(entry.state);
    icons_[index] =
        static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(entry.icon),
                                      IMAGE_ICON, width, height, LR_DEFAULTCOLOR));
    owns_icons_[index] = icons_[index] != nullptr;
    // A shared system icon is better than an empty space the user cannot find.
    if (icons_[index] == nullptr) icons_[index] = LoadIconW(nullptr, IDI_APPLICATION);
  }
}

void TrayIcon::DestroyIcons() {
  for (size_t i = 0; i < std::size(icons_); ++i) {
    if (owns_icons_[i]) DestroyIcon(icons_[i]);
    icons_[i] = nullptr;
    owns_icons_[i] = false;
  }
}

NOTIFYICONDATAW TrayIcon::IconData() const {
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof(data);
  data.hWnd = window_;
  data.uID = kTrayIconId;
  return data;
}

bool TrayIcon::Update(const TrayContent& content) {
  if (messenger_ == nullptr) return false;
  content_ = content;
  const bool was_shown = shown_;
  if (shown_) {
    NOTIFYICONDATAW data = IconData();
    // Without NIF_SHOWTIP a version-4 icon shows no tooltip at all.
    data.uFlags = NIF_ICON | NIF_TIP | NIF_SHOWTIP;
    data.hIcon = icons_[static_cast<size_t>(content.state)];
    CopyTruncated(content.tooltip, data.szTip, std::size(data.szTip));
    if (CurrentHostSystem().Shell_NotifyIconW(NIM_MODIFY, &data)) return true;
    // The taskbar went away without its restart having reached us yet: add the icon anew.
  }
  return Add(was_shown);
}

bool TrayIcon::Add(bool was_shown) {
  NOTIFYICONDATAW data = IconData();
  data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_SHOWTIP;
  data.uCallbackMessage = kTrayCallbackMessage;
  data.hIcon = icons_[static_cast<size_t>(content_->state)];
  CopyTruncated(content_->tooltip, data.szTip, std::size(data.szTip));
  shown_ = CurrentHostSystem().Shell_NotifyIconW(NIM_ADD, &data) != FALSE;
  if (shown_) {
    NOTIFYICONDATAW version = IconData();
    version.uVersion = NOTIFYICON_VERSION_4;
    version4_ = CurrentHostSystem().Shell_NotifyIconW(NIM_SETVERSION, &version) != FALSE;
  }
  balloon_has_action_ = false;
  if (shown_ != was_shown) {
    const std::function<void()>& changed = shown_ ? actions_.shown : actions_.lost;
    if (changed) changed();
  }
  return shown_;
}

bool TrayIcon::Notify(const std::wstring& title, const std::wstring& body,
                      const std::wstring& action) {
  if (!shown_) return false;
  NOTIFYICONDATAW data = IconData();
  data.uFlags = NIF_INFO;
  data.dwInfoFlags = NIIF_INFO;
  CopyTruncated(title, data.szInfoTitle, std::size(data.szInfoTitle));
  // A balloon has no buttons: the action's label goes on a line of its own under the body, and a
  // click on the balloon takes it. The body gives way to keep the label whole.
  constexpr size_t kInfoUnits = sizeof(NOTIFYICONDATAW::szInfo) / sizeof(wchar_t) - 1;
  std::wstring text;
  if (action.empty()) {
    text = body;
  } else {
    const std::wstring_view label = CutWhole(action, kInfoUnits);
    const size_t room = kInfoUnits > label.size() + 1 ? kInfoUnits - label.size() - 1 : 0;
    const std::wstring_view kept = CutWhole(body, room);
    text = kept.empty() ? std::wstring(label) : std::wstring(kept) + L"\n" + std::wstring(label);
  }
  // An empty text takes a balloon down rather than showing one.
  if (text.empty()) text = L" ";
  CopyTruncated(text, data.szInfo, std::size(data.szInfo));
  if (!CurrentHostSystem().Shell_NotifyIconW(NIM_MODIFY, &data)) return false;
  balloon_has_action_ = !action.empty();
  return true;
}

void TrayIcon::SendCommand(const char* name) {
  if (messenger_ == nullptr) return;
  engine::MethodChannel(messenger_, kTrayEventsChannelName)
      .InvokeMethod("command", engine::EncodableValue(name));
}

bool TrayIcon::HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) {
  if (const UINT created = TaskbarCreatedMessage(); created != 0 && message == created) {
    // Every icon went with the old taskbar.
    if (messenger_ == nullptr || !content_) return false;
    const bool was_shown = shown_;
    if (Add(was_shown) != was_shown) {
      engine::MethodChannel(messenger_, kTrayEventsChannelName)
          .InvokeMethod("available", engine::EncodableValue(shown_));
    }
    // Other windows of the process may want the broadcast too.
    return false;
  }
  if (message != kTrayCallbackMessage) return false;
  if (!shown_) return true;
  // Version 4 puts the event in the low word and the icon in the high word, and the anchor point
  // in wParam; the old protocol puts the mouse message alone in lParam.
  const UINT event = LOWORD(lparam);
  switch (event) {
    case NIN_SELECT:
    case NIN_KEYSELECT:
      if (version4_ && actions_.open) actions_.open();
      break;
    case WM_LBUTTONUP:
      if (!version4_ && actions_.open) actions_.open();
      break;
    case WM_CONTEXTMENU:
      if (version4_) {
        ShowMenu(GET_X_LPARAM(wparam), GET_Y_LPARAM(wparam));
        break;
      }
      [[fallthrough]];
    case WM_RBUTTONUP:
      if (!version4_) {
        POINT cursor{};
        GetCursorPos(&cursor);
        ShowMenu(cursor.x, cursor.y);
      }
      break;
    case NIN_BALLOONUSERCLICK:
      OnBalloonClicked();
      break;
    case NIN_BALLOONTIMEOUT:
    case NIN_BALLOONHIDE:
      balloon_has_action_ = false;
      break;
    default:
      break;
  }
  return true;
}

void TrayIcon::OnBalloonClicked() {
  const bool has_action = balloon_has_action_;
  balloon_has_action_ = false;
  if (has_action) {
    SendCommand("reconnect");
  } else if (actions_.open) {
    actions_.open();
  }
}

void TrayIcon::ShowMenu(int x, int y) {
  const HostSystem& system = CurrentHostSystem();
  HMENU menu = system.CreatePopupMenu();
  if (menu == nullptr) return;
  const TrayContent& content = *content_;
  system.AppendMenuW(menu, MF_STRING, kTrayMenuOpen, LiteralMenuLabel(content.open).c_str());
  if (!content.toggle.empty()) {
    system.AppendMenuW(menu, MF_STRING, kTrayMenuToggle, LiteralMenuLabel(content.toggle).c_str());
  }
  system.AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
  system.AppendMenuW(menu, MF_STRING, kTrayMenuQuit, LiteralMenuLabel(content.quit).c_str());
  SetMenuDefaultItem(menu, kTrayMenuOpen, FALSE);

  // The menu closes on a click elsewhere only when its owner is the foreground window, and the
  // message after it lets the next click on the icon open it again at once.
  system.SetForegroundWindow(window_);
  const UINT alignment =
      GetSystemMetrics(SM_MENUDROPALIGNMENT) != 0 ? TPM_RIGHTALIGN : TPM_LEFTALIGN;
  const auto chosen = static_cast<UINT>(system.TrackPopupMenu(
      menu, TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON | TPM_BOTTOMALIGN | alignment, x, y,
      window_));
  system.PostMessageW(window_, WM_NULL, 0, 0);
  system.DestroyMenu(menu);

  // Last: Quit takes the window, and with it the channel, away.
  switch (chosen) {
    case kTrayMenuOpen:
      if (actions_.open) actions_.open();
      break;
    case kTrayMenuToggle:
      SendCommand("toggle");
      break;
    case kTrayMenuQuit:
      if (actions_.quit) actions_.quit();
      break;
    default:
      break;
  }
}

void TrayIcon::Remove() {
  if (messenger_ != nullptr) {
    engine::MethodChannel(messenger_, kTrayChannelName).SetMethodCallHandler(nullptr);
    messenger_ = nullptr;
  }
  if (shown_) {
    NOTIFYICONDATAW data = IconData();
    CurrentHostSystem().Shell_NotifyIconW(NIM_DELETE, &data);
    shown_ = false;
  }
}

}  // namespace tavrin::host
