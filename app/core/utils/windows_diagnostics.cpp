#include "core/utils/windows_diagnostics.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <cstdio>
#include <string_view>
#include <system_error>

#if defined(_WIN32)
#include <io.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace fs = std::filesystem;

namespace tavrin {

std::optional<fs::path> WindowsDiagnostics::_logFile;

namespace windows_diagnostics_detail {

std::string formatTimestamp(std::chrono::system_clock::time_point moment) {
  using namespace std::chrono;
  const auto micros = floor<microseconds>(moment);
  const auto day = floor<days>(micros);
  const year_month_day date{day};
  const hh_mm_ss time{micros - day};
  const auto subsecond = time.subseconds().count();

  char text[40];
  int length = std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.%03d",
                             int(date.year()), unsigned(date.month()), unsigned(date.day()),
                             int(time.hours().count()), int(time.minutes().count()),
                             int(time.seconds().count()), int(subsecond / 1000));
  if (subsecond % 1000 != 0) {
    length += std::snprintf(text + length, sizeof text - length, "%03d", int(subsecond % 1000));
  }
  return std::string(text, length) + 'Z';
}

fs::path joinPath(const fs::path& folder, const std::string& name) {
#if defined(_WIN32)
  return fs::path(folder.native() + L'\\' + fs::path(name).native());
#else
  return folder / name;
#endif
}

std::vector<fs::path> candidateFolders(const std::optional<fs::path>& executableFolder,
                                       const std::optional<fs::path>& localAppData) {
  std::vector<fs::path> folders;
  if (executableFolder && !executableFolder->empty()) folders.push_back(*executableFolder);
  if (localAppData) folders.push_back(joinPath(*localAppData, kLocalAppDataFolderName));
  return folders;
}

std::optional<fs::path> xdgStateFolder(const std::optional<fs::path>& xdgStateHome,
                                       const std::optional<fs::path>& home) {
  if (xdgStateHome && xdgStateHome->is_absolute()) return *xdgStateHome / kStateFolderName;
  if (home && home->is_absolute()) return *home / ".local" / "state" / kStateFolderName;
  return std::nullopt;
}

}  // namespace windows_diagnostics_detail

namespace {

using namespace windows_diagnostics_detail;

fs::path toPath(const QString& text) {
#if defined(_WIN32)
  return fs::path(QDir::toNativeSeparators(text).toStdWString());
#else
  return fs::path(QFile::encodeName(text).toStdString());
#endif
}

#if !defined(_WIN32)
// The variable's value as a path; none when it is unset or empty.
std::optional<fs::path> pathFromEnvironment(const char* name) {
  const QString value = qEnvironmentVariable(name);
  if (value.isEmpty()) return std::nullopt;
  return toPath(value);
}
#endif

// Creates the folder with any missing parents. On XDG desktops each folder made here is private
// to the user (0700), as the base directory rules ask; a folder that exists keeps its mode.
bool createFolder(const fs::path& folder) {
  std::error_code error;
#if defined(_WIN32)
  fs::create_directories(folder, error);
  return !error;
#else
  fs::path partial;
  for (const fs::path& part : folder) {
    partial /= part;
    if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  return fs::is_directory(folder, error);
#endif
}

#if !defined(_WIN32)
// Whether a folder that already existed may hold the log: the user's own, and writable by no one
// else, so that nobody else can put a link or a file of theirs where the log goes.
bool folderIsPrivate(const fs::path& folder) {
  struct stat info {};
  if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return false;
  return info.st_uid == ::geteuid() && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}
#endif

std::FILE* openForAppend(const fs::path& file) {
#if defined(_WIN32)
  return _wfopen(file.c_str(), L"ab");
#else
  // Never through a link, never anything but a regular file, and readable by the user alone.
  const int fd =
      ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
             S_IRUSR | S_IWUSR);
  if (fd < 0) return nullptr;
  struct stat info {};
  // A log an earlier build created with the default mode is made private too.
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) ||
      ((info.st_mode & 077) != 0 && ::fchmod(fd, S_IRUSR | S_IWUSR) != 0)) {
    ::close(fd);
    return nullptr;
  }
  std::FILE* stream = ::fdopen(fd, "ab");
  if (stream == nullptr) ::close(fd);
  return stream;
#endif
}

// Appends the bytes and, when there are any, pushes them through to the disk so that the line
// survives a crash right after it. Opening with nothing to append creates a missing file and
// never truncates one. False on any failure.
bool append(const fs::path& file, std::string_view bytes) {
  std::FILE* stream = openForAppend(file);
  if (stream == nullptr) return false;
  bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), stream) == bytes.size();
  ok = std::fflush(stream) == 0 && ok;
  if (ok && !bytes.empty()) {
#if defined(_WIN32)
    ok = _commit(_fileno(stream)) == 0;
#else
    ok = ::fsync(fileno(stream)) == 0;
#endif
  }
  return std::fclose(stream) == 0 && ok;
}

// Moves a full log aside as the one old generation. False when the line must be dropped.
bool rotateIfFull(const fs::path& logFile) {
  std::error_code error;
#if defined(_WIN32)
  const std::uintmax_t size = fs::file_size(logFile, error);
#else
  // The entry itself, not what a link would point at; the append refuses a link anyway.
  const fs::file_status status = fs::symlink_status(logFile, error);
  if (status.type() == fs::file_type::not_found) return true;
  if (error || !fs::is_regular_file(status)) return false;
  const std::uintmax_t size = fs::file_size(logFile, error);
#endif
  if (error) {
    // A log removed while running is simply started again by the append; without this the
    // failed size query would drop every later line.
    return error == std::errc::no_such_file_or_directory;
  }
  if (size < kRotationSize) return true;

  fs::path old = logFile;
  old += ".old";
  fs::remove(old, error);
  if (error) return false;
  fs::rename(logFile, old, error);
  return !error;
}

}  // namespace

void WindowsDiagnostics::init() {
#if defined(_WIN32)
  std::optional<fs::path> executableFolder;
  if (QCoreApplication::instance() != nullptr) {
    const QString folder = QCoreApplication::applicationDirPath();
    if (!folder.isEmpty()) executableFolder = toPath(folder);
  }
  std::optional<fs::path> localAppData;
  if (qEnvironmentVariableIsSet("LOCALAPPDATA")) {
    localAppData = toPath(qEnvironmentVariable("LOCALAPPDATA"));
  }
  _initWith(candidateFolders(executableFolder, localAppData));
#else
  std::vector<fs::path> folders;
  if (auto folder =
          xdgStateFolder(pathFromEnvironment("XDG_STATE_HOME"), pathFromEnvironment("HOME"))) {
    folders.push_back(*folder);
  }
  _initWith(folders);
#endif
}

void WindowsDiagnostics::_initWith(const std::vector<fs::path>& candidateFolders) {
  _logFile.reset();
  for (const fs::path& folder : candidateFolders) {
    if (!createFolder(folder)) continue;
#if !defined(_WIN32)
    if (!folderIsPrivate(folder)) {
      // Another user's folder, or one others may write to: no log at all rather than one they
      // could read or redirect. The console says so once; the path stays out of it.
      qWarning(
          "WindowsDiagnostics: no diagnostics log: its folder belongs to another user or "
          "others may write to it");
      continue;
    }
#endif
    const fs::path file = joinPath(folder, kLogFileName);
    if (!append(file, {})) continue;
    _logFile = file;
    write(QStringLiteral("Application started"));
    return;
  }
}

void WindowsDiagnostics::write(const QString& message) {
  if (!_logFile) return;
  if (!rotateIfFull(*_logFile)) return;
  const std::string line = formatTimestamp(std::chrono::system_clock::now()) + ' ' +
                           message.toUtf8().toStdString() + '\n';
  append(*_logFile, line);
}

}  // namespace tavrin
