// What the program does when it cannot start: it says why in a message box that names the
// diagnostics log, and writes the reason to that log, since without the app nothing else would.
#pragma once

#include <windows.h>

#include <string>

#include "host_window.h"

namespace tavrin::host {

// The file name the app's diagnostics log has, in the folders it uses.
inline constexpr const wchar_t* kDiagnosticsLogName = L"morvekvpn-diagnostics.log";
// The folder under LOCALAPPDATA when the executable's folder does not take the log.
inline constexpr const wchar_t* kDiagnosticsLocalFolder = L"MorvekVPN";
// The size at which the log moves aside as its one ".old" generation, as the app does.
inline constexpr ULONGLONG kDiagnosticsRotationBytes = 1'048'576;

// UTC as the log writes it: "2026-12-14T12:28:17.123Z".
std::string FormatLogTimestamp(const SYSTEMTIME& utc);

// Appends "<timestamp> <text>" to the diagnostics log where the app keeps it: the executable's
// folder, else LOCALAPPDATA\MorvekVPN (created when missing). Answers the file written, or an
// empty string when no folder took the line.
std::wstring AppendToDiagnosticsLog(const std::string& text);

// The message box's text: the reason, the detail when there is one, and where the log is.
std::wstring StartupFailureText(const StartupFailure& failure, const std::wstring& log_file);

// Writes "Start-up failed: <reason>" to the log and then shows the message box.
void ReportStartupFailure(const StartupFailure& failure);

}  // namespace tavrin::host
