/*
 * Serves reads from values_, a full in-memory copy of the INI file that the constructor loads, and
 * writes changes back in batches. Each setter and remove goes through _set, which changes values_,
 * records the change in pending_, starts a zero-interval timer and waits for the flushed signal.
 * flush moves pending_ into QSettings, syncs it and emits flushed, which ends the waiting writes
 * of that batch together. The timer needs a running event loop, so without one a write waits until
 * flush is called directly.
 */
#include "core/platform/preferences_store.h"

#include <QCoroSignal>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include "core/utils/errors.h"

namespace tavrin {
namespace {

QString DefaultPath() {
  return QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) +
         QStringLiteral("/preferences.ini");
}

}  // namespace

PreferencesStore::PreferencesStore(const QString& path)
    : settings_(path.isEmpty() ? DefaultPath() : path, QSettings::IniFormat) {
  const QFileInfo file(settings_.fileName());
  // A missing file passes and gives an empty store; a folder or an unreadable file under that name
  // does not.
  if (file.exists() && (!file.isFile() || !file.isReadable())) {
    throw FileSystemError(QStringLiteral("The preferences store cannot be read"));
  }
  for (const QString& key : settings_.allKeys()) values_.insert(key, settings_.value(key));
  if (settings_.status() != QSettings::NoError) {
    throw FileSystemError(QStringLiteral("The preferences store cannot be read"));
  }
  flushTimer_.setSingleShot(true);
  flushTimer_.setInterval(0);
  connect(&flushTimer_, &QTimer::timeout, this, &PreferencesStore::flush);
}

PreferencesStore::~PreferencesStore() { flush(); }

std::optional<QString> PreferencesStore::getString(const QString& key) const {
  const auto it = values_.constFind(key);
  if (it == values_.constEnd()) return std::nullopt;
  // The INI file keeps every value as text; a string is what it reads back.
  if (it->typeId() != QMetaType::QString) return std::nullopt;
  return it->toString();
}

std::optional<bool> PreferencesStore::getBool(const QString& key) const {
  const auto it = values_.constFind(key);
  if (it == values_.constEnd()) return std::nullopt;
  // A bool set in this process is still a Bool here, while one loaded from the file is the text
  // "true" or "false". The match is exact, so "True" or "1" reads as absent.
  if (it->typeId() == QMetaType::Bool) return it->toBool();
  const QString text = it->toString();
  if (text == QLatin1String("true")) return true;
  if (text == QLatin1String("false")) return false;
  return std::nullopt;
}

std::optional<qint64> PreferencesStore::getInt(const QString& key) const {
  const auto it = values_.constFind(key);
  if (it == values_.constEnd()) return std::nullopt;
  if (it->typeId() == QMetaType::LongLong || it->typeId() == QMetaType::Int) {
    return it->toLongLong();
  }
  // Text from the file is parsed whole: "42" gives 42, "42x" gives nothing.
  bool ok = false;
  const qint64 value = it->toString().toLongLong(&ok);
  return ok ? std::optional<qint64>(value) : std::nullopt;
}

QCoro::Task<void> PreferencesStore::setString(const QString& key, const QString& value) {
  return _set(key, value);
}

QCoro::Task<void> PreferencesStore::setBool(const QString& key, bool value) {
  return _set(key, value);
}

QCoro::Task<void> PreferencesStore::setInt(const QString& key, qint64 value) {
  return _set(key, QVariant::fromValue(value));
}

QCoro::Task<void> PreferencesStore::remove(const QString& key) { return _set(key, QVariant()); }

QCoro::Task<void> PreferencesStore::_set(const QString& key, const QVariant& value) {
  if (value.isValid()) {
    values_.insert(key, value);
  } else {
    values_.remove(key);
  }
  // The map holds one entry per key, so the last change before a flush wins: setting "a" to 1 and
  // then removing it leaves only the removal.
  pending_.insert(key, value);
  flushTimer_.start();
  // key and value are references, and setBool passes a temporary QVariant, so neither may be read
  // after this suspension.
  co_await qCoro(this, &PreferencesStore::flushed);
}

void PreferencesStore::flush() {
  flushTimer_.stop();
  if (pending_.isEmpty()) return;
  for (auto it = pending_.cbegin(); it != pending_.cend(); ++it) {
    if (it->isValid()) {
      settings_.setValue(it.key(), *it);
    } else {
      settings_.remove(it.key());
    }
  }
  // Cleared before the signal, so that a write made in response to flushed stays queued for the
  // next flush.
  pending_.clear();
  settings_.sync();
  emit flushed();
}

}  // namespace tavrin
