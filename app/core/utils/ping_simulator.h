// The latency shown next to each server. No measurement is made: the value is
// decoration, drawn anew on every tick, and the icon follows fixed thresholds.
// QML binds `PingSimulator.period` to each row's timer and asks for values and
// icons here, so the numbers and thresholds are testable without a window.
#pragma once

#include <QtQml/qqmlregistration.h>

#include <QObject>
#include <QRandomGenerator>
#include <QString>

namespace tavrin {

class PingSimulator : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
  // Milliseconds between two values of one row; tests shorten it.
  Q_PROPERTY(int period READ period WRITE setPeriod NOTIFY periodChanged)

 public:
  static constexpr int kDefaultPeriodMs = 5000;
  static constexpr int kMinPing = 50;
  static constexpr int kMaxPing = 120;

  explicit PingSimulator(QObject* parent = nullptr);

  int period() const { return _period; }
  void setPeriod(int period);

  // a plus a uniformly drawn integer from 0 to b - a inclusive.
  static int randomInRange(QRandomGenerator& random, int a, int b);
  // A value in 50...120 ms inclusive.
  Q_INVOKABLE int generateRandomPing();

  // The icon for a latency: unavailable below 0, low from 1 to 50, normal from
  // 51 to 100, high at 0 and above 100.
  Q_INVOKABLE static QString availabilityIcon(int ping);

 signals:
  void periodChanged();

 private:
  // Seeded from the system, never fixed.
  QRandomGenerator _random;
  int _period = kDefaultPeriodMs;
};

}  // namespace tavrin
