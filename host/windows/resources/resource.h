// Resource identifiers shared by the executable's resource script and the host code.
#pragma once

#define IDI_APP_ICON 101
// The notification-area icons, one per tunnel state.
#define IDI_TRAY_DISCONNECTED 102
#define IDI_TRAY_CONNECTING 103
#define IDI_TRAY_CONNECTED 104
#define IDI_TRAY_RECONNECTING 105
