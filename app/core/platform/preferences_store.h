// The persistent key-value preferences store: an INI file under the app-config folder. Reads are
// served from an in-memory copy loaded once; writes change that copy at once and reach the disk
// in a later turn of the event loop.
#pragma once

#include <QCoroTask>
#include <QObject>
#include <QSettings>
#include <QTimer>
#include <QVariantMap>
#include <memory>
#include <optional>

namespace tavrin {

class PreferencesStore : public QObject {
  Q_OBJECT

 public:
  // Opens `path`, or "preferences.ini" in the app-config folder when empty, and loads it.
  // Throws FileSystemError when the file exists but cannot be read.
  explicit PreferencesStore(const QString& path = {});
  ~PreferencesStore() override;

  std::optional<QString> getString(const QString& key) const;
  // Values of another type, or text that does not parse, read as absent.
  std::optional<bool> getBool(const QString& key) const;
  std::optional<qint64> getInt(const QString& key) const;
  bool contains(const QString& key) const { return values_.contains(key); }

  // Each completes once the change has been handed to the disk. A failed write is not reported:
  // the in-memory copy keeps the new value for the rest of the process. A change still waiting
  // when the store is destroyed is written by the destructor, but its task never completes (and
  // its frame is never freed): let writes finish before dropping the store.
  QCoro::Task<void> setString(const QString& key, const QString& value);
  QCoro::Task<void> setBool(const QString& key, bool value);
  QCoro::Task<void> setInt(const QString& key, qint64 value);
  QCoro::Task<void> remove(const QString& key);

  // Writes pending changes now.
  void flush();

  QString path() const { return settings_.fileName(); }

 signals:
  void flushed();

 private:
  QCoro::Task<void> _set(const QString& key, const QVariant& value);

  QSettings settings_;
  QVariantMap values_;
  QVariantMap pending_;  // key -> value, or an invalid QVariant for a removal
  QTimer flushTimer_;
};

}  // namespace tavrin
