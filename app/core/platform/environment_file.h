// The environment file among the app's assets: KEY=value lines; blank lines and lines starting
// with '#' are ignored. Values are settings such as OAuth client ids: they are never logged.
#pragma once

#include <QHash>
#include <QString>
#include <QUrl>
#include <optional>

#include "core/utils/errors.h"

namespace tavrin {

TAVRIN_ERROR(FileNotFoundError, AppError)
TAVRIN_ERROR(EmptyEnvFileError, AppError)

class EnvironmentFile {
 public:
  // Throws FileNotFoundError when the file is missing or unreadable, EmptyEnvFileError when it
  // holds no entry.
  static EnvironmentFile load(const QString& path);
  static EnvironmentFile parse(const QByteArray& text);

  // A settings file an administrator keeps beside the bundled one (on Linux packages
  // /etc/tavrin-vpn/environment). Read only when no one but `owner` (root) can have written it:
  // a regular file, not a link, owned by `owner` and writable by no one else, in a folder that
  // `owner` owns and no one else may write to. None when `path` is empty, the file is missing
  // or breaks those rules (the reason goes to the console with the path, and to the diagnostics
  // log as a fixed text). A file of comments only is fine and changes nothing.
  static std::optional<EnvironmentFile> loadTrusted(const QString& path, uint owner = 0);

  // Lays `other`'s entries over this file's: a key in both takes `other`'s value, unless that
  // value is empty.
  void overlay(const EnvironmentFile& other);

  // BACKEND_BASE_URL as the backend's base URL: an https URL, or plain http to this machine
  // only (a local test server), so that tokens never cross a network in clear. None when the key
  // is absent or its value is neither; a rejected value leaves a fixed diagnostics line.
  std::optional<QUrl> backendBaseUrl() const;

  // Empty when the key is absent.
  QString value(const QString& key) const { return values_.value(key); }
  bool contains(const QString& key) const { return values_.contains(key); }
  qsizetype size() const { return values_.size(); }

 private:
  QHash<QString, QString> values_;
};

}  // namespace tavrin
