// Resource identifiers shared by the executable's resource script and the host code.
#pragma once

#define IDI_APP_ICON 101
