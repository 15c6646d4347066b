#pragma once

#include <QString>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tavrin {

// The persistent diagnostics log: a small text file that survives restarts and that a user
// can send in. One timestamped line per call, written and flushed synchronously, rotated at
// 1 MiB into one ".old" generation. Only fixed texts and type names belong here, never error
// messages, tokens or personal data. Nothing depends on it: every file-system failure is
// swallowed and the application runs on without the log.
class WindowsDiagnostics {
 public:
  WindowsDiagnostics() = delete;

  // Chooses the log file and writes "Application started". On Windows the executable's folder,
  // else "MorvekVPN" under LOCALAPPDATA. Elsewhere "tavrin-vpn" in the user's XDG state folder:
  // an installed executable's folder belongs to root, and a log is state, not data.
  // Called once at start-up, before anything else logs.
  static void init();

  // Appends one line. Does nothing before init() or when init() found no usable folder.
  static void write(const QString& message);

 private:
  friend struct WindowsDiagnosticsTesting;

  static void _initWith(const std::vector<std::filesystem::path>& candidateFolders);

  // Set once by init; rotation renames the file on disk but keeps this path.
  static std::optional<std::filesystem::path> _logFile;
};

namespace windows_diagnostics_detail {

inline constexpr char kLogFileName[] = "morvekvpn-diagnostics.log";
inline constexpr char kLocalAppDataFolderName[] = "MorvekVPN";
inline constexpr char kStateFolderName[] = "tavrin-vpn";
inline constexpr std::uintmax_t kRotationSize = 1'048'576;

// UTC, ISO 8601 extended: milliseconds always, microseconds only when not zero, e.g.
// "2026-12-14T12:28:17.123Z" or "2026-12-14T12:28:17.123456Z".
std::string formatTimestamp(std::chrono::system_clock::time_point moment);

// `folder`, a separator and `name`. On Windows the separator is a single backslash appended
// as is; elsewhere a backslash is an ordinary file-name character, so the native separator
// is used.
std::filesystem::path joinPath(const std::filesystem::path& folder, const std::string& name);

// The folders to try, in order: the executable's, then "MorvekVPN" under LOCALAPPDATA when
// that variable is set.
std::vector<std::filesystem::path> candidateFolders(
    const std::optional<std::filesystem::path>& executableFolder,
    const std::optional<std::filesystem::path>& localAppData);

// The log's folder on XDG desktops: kStateFolderName under $XDG_STATE_HOME, or under
// $HOME/.local/state when that variable is unset, empty or relative (the base directory rules
// ignore relative paths). None when HOME gives no absolute path either.
std::optional<std::filesystem::path> xdgStateFolder(
    const std::optional<std::filesystem::path>& xdgStateHome,
    const std::optional<std::filesystem::path>& home);

}  // namespace windows_diagnostics_detail

// Lets tests choose the candidate folders and start again from a closed log.
struct WindowsDiagnosticsTesting {
  static void initWith(const std::vector<std::filesystem::path>& candidateFolders) {
    WindowsDiagnostics::_initWith(candidateFolders);
  }
  static std::optional<std::filesystem::path> logFile() { return WindowsDiagnostics::_logFile; }
  static void reset() { WindowsDiagnostics::_logFile.reset(); }
};

}  // namespace tavrin
