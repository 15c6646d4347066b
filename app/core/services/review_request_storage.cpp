/*
 * Rations review requests with a comma-separated list of granted moments in milliseconds. Each
 * registration reads the list, drops expired entries, applies the spacing and count rules and
 * writes the list back; the first-connection path sets its own mark and then goes through the same
 * registration.
 */
#include "core/services/review_request_storage.h"

#include <QRegularExpression>
#include <QStringList>
#include <algorithm>

#include "core/platform/secure_storage.h"
#include "core/utils/errors.h"

namespace tavrin {
namespace {

QList<qint64> parseTimestamps(const std::optional<QString>& text) {
  QList<qint64> timestamps;
  // joinTimestamps() turns an empty list into empty text, which must read back as no entries;
  // splitting it would give one empty piece and throw.
  if (!text || text->isEmpty()) return timestamps;
  static const QRegularExpression decimal(QStringLiteral("^[+-]?[0-9]+$"));
  for (const QString& piece : text->split(QLatin1Char(','))) {
    bool ok = false;
    // The pattern turns away blanks around a number, and ok also stays false for digits that
    // overflow 64 bits.
    const qint64 value = decimal.match(piece).hasMatch() ? piece.toLongLong(&ok, 10) : 0;
    if (!ok)
      throw FormatError(QStringLiteral("A stored review timestamp is not a decimal integer"));
    timestamps.append(value);
  }
  return timestamps;
}

QString joinTimestamps(const QList<qint64>& timestamps) {
  QStringList pieces;
  for (qint64 timestamp : timestamps) pieces.append(QString::number(timestamp));
  return pieces.join(QLatin1Char(','));
}

}  // namespace

ReviewRequestStorage::ReviewRequestStorage(std::shared_ptr<SecureStorage> secureStorage,
                                           Clock& clock, ReviewRules rules)
    : _secureStorage(std::move(secureStorage)), _clock(clock), _rules(rules) {}

QCoro::Task<bool> ReviewRequestStorage::registerReviewRequestIfAllowed() {
  const qint64 now = _clock.millisecondsSinceEpoch();
  const QString key = QString::fromLatin1(kTimestampsKey);
  const std::optional<QString> stored = co_await _secureStorage->read(key);

  QList<qint64> recent;
  for (qint64 timestamp : parseTimestamps(stored)) {
    // An entry exactly as old as the window is already dropped.
    if (now - timestamp < _rules.window.count()) recent.append(timestamp);
  }

  bool granted = false;
  // The newest entry is searched for, so the stored order does not matter. With 30 days of
  // spacing, a grant 29 days old blocks and one exactly 30 days old does not.
  const bool tooSoon =
      !recent.isEmpty() &&
      now - *std::max_element(recent.cbegin(), recent.cend()) < _rules.spacing.count();
  if (!tooSoon && recent.size() < _rules.maxPerWindow) {
    recent.append(now);
    granted = true;
  }
  // The list is written after a refusal too, which makes the pruning last.
  co_await _secureStorage->write(key, joinTimestamps(recent));
  co_return granted;
}

QCoro::Task<bool> ReviewRequestStorage::registerFirstConnectionReviewIfAllowed() {
  const QString key = QString::fromLatin1(kFirstConnectionKey);
  const std::optional<QString> considered = co_await _secureStorage->read(key);
  if (considered) co_return false;
  // The mark is stored before the rules are asked, so a refusal or a later failure still uses up
  // the single chance.
  co_await _secureStorage->write(key, QStringLiteral("true"));
  const bool granted = co_await registerReviewRequestIfAllowed();
  co_return granted;
}

}  // namespace tavrin
