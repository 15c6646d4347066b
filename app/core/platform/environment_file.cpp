/*
 * Reads KEY=value settings into a hash and lets one file override another. load() and
 * loadTrusted() both end in parse(), but load() throws on a missing or empty file, while
 * loadTrusted() checks ownership and permissions first and answers none when they do not hold.
 * overlay() then merges entries, and backendBaseUrl() validates one of them when it is asked for.
 */
#include "core/platform/environment_file.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>

#include "core/utils/windows_diagnostics.h"

#if defined(Q_OS_UNIX)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace tavrin {

EnvironmentFile EnvironmentFile::load(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    throw FileNotFoundError(QStringLiteral("The environment file is missing"));
  }
  EnvironmentFile env = parse(file.readAll());
  if (env.size() == 0) throw EmptyEnvFileError(QStringLiteral("The environment file is empty"));
  return env;
}

EnvironmentFile EnvironmentFile::parse(const QByteArray& text) {
  EnvironmentFile env;
  for (const QString& raw : QString::fromUtf8(text).split(QLatin1Char('\n'))) {
    QString line = raw.trimmed();
    // Seven is the length of "export " with its space, so "export A=1" is read as "A=1".
    if (line.startsWith(QLatin1String("export "))) line = line.mid(7).trimmed();
    // As in a shell, "export # note" is a comment too.
    if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) continue;
    const qsizetype equals = line.indexOf(QLatin1Char('='));
    // Lines without "=" (-1) or with nothing before it (0) are skipped without an error. Only the
    // first "=" splits, so "A=b=c" gives A the value "b=c".
    if (equals <= 0) continue;
    const QString key = line.left(equals).trimmed();
    QString value = line.mid(equals + 1).trimmed();
    // One pair of matching quotes is removed. The size check keeps a lone quote, which is both
    // front and back, from counting as a pair.
    if (value.size() >= 2 &&
        (value.front() == QLatin1Char('"') || value.front() == QLatin1Char('\'')) &&
        value.back() == value.front()) {
      value = value.mid(1, value.size() - 2);
    }
    // A key given twice keeps its last value.
    env.values_.insert(key, value);
  }
  return env;
}

namespace {

#if defined(Q_OS_UNIX)
// Owned by `owner` and writable by no one else.
bool ownedAlone(const struct stat& info, uint owner) {
  // Mode 0644 passes; 0664 fails on the group's write bit.
  return info.st_uid == owner && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// The console names the file; the diagnostics log, which users send in, takes the fixed reason.
void ignoreSettings(const QString& path, const char* reason) {
  qWarning().noquote() << "EnvironmentFile: ignoring" << path << "-" << reason;
  WindowsDiagnostics::write(QStringLiteral("Administrator settings file ignored: ") +
                            QLatin1String(reason));
}
#endif

}  // namespace

std::optional<EnvironmentFile> EnvironmentFile::loadTrusted(const QString& path, uint owner) {
  if (path.isEmpty()) return std::nullopt;
#if defined(Q_OS_UNIX)
  const QByteArray name = QFile::encodeName(path);
  // O_NOFOLLOW makes the open fail when the last path component is a link, and O_NONBLOCK keeps a
  // FIFO at this path from blocking the open until a writer appears.
  const int fd = ::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    // A missing file is the normal case and is not reported.
    if (errno != ENOENT) ignoreSettings(path, "it cannot be opened or is a link");
    return std::nullopt;
  }
  // The checks are made on the file that is open, so it cannot be swapped in between.
  QFile file;
  // Once this succeeds the QFile owns the descriptor, and each later return closes it. On failure
  // it must be closed by hand.
  if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
    ::close(fd);
    ignoreSettings(path, "it cannot be read");
    return std::nullopt;
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ignoreSettings(path, "it is not a regular file");
    return std::nullopt;
  }
  if (!ownedAlone(info, owner)) {
    ignoreSettings(path, "others than its owner, root, may change it");
    return std::nullopt;
  }
  struct stat folder {};
  const QByteArray folderName = QFile::encodeName(QFileInfo(path).absolutePath());
  // Whoever may write to the folder could replace the file itself, so the folder has to meet the
  // same ownership rule.
  if (::stat(folderName.constData(), &folder) != 0 || !S_ISDIR(folder.st_mode) ||
      !ownedAlone(folder, owner)) {
    ignoreSettings(path, "others than root may change its folder");
    return std::nullopt;
  }
  return parse(file.readAll());
#else
  Q_UNUSED(owner);
  return std::nullopt;
#endif
}

void EnvironmentFile::overlay(const EnvironmentFile& other) {
  for (auto it = other.values_.cbegin(); it != other.values_.cend(); ++it) {
    // An uncommented "KEY=" line of a settings template says nothing: the value beneath stays.
    if (it.value().isEmpty()) continue;
    values_.insert(it.key(), it.value());
  }
}

std::optional<QUrl> EnvironmentFile::backendBaseUrl() const {
  const QString text = value(QStringLiteral("BACKEND_BASE_URL"));
  if (text.isEmpty()) return std::nullopt;
  const QUrl url(text, QUrl::StrictMode);
  // An IP literal counts by its value, a name only when it is "localhost"; other host names are
  // not resolved.
  const bool loopback =
      url.host() == QLatin1String("localhost") || QHostAddress(url.host()).isLoopback();
  // A query or fragment is refused because a path appended after it would become part of it.
  if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty() || url.hasQuery() ||
      url.hasFragment() ||
      !(url.scheme() == QLatin1String("https") ||
        (url.scheme() == QLatin1String("http") && loopback))) {
    qWarning().noquote() << "EnvironmentFile: BACKEND_BASE_URL is not an https URL or an http "
                            "URL on this machine; using the build's backend";
    WindowsDiagnostics::write(
        QStringLiteral("BACKEND_BASE_URL ignored: not https or http on this machine"));
    return std::nullopt;
  }
  return url;
}

}  // namespace tavrin
