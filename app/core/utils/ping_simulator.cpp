/*
 * Draws random latencies from one generator and maps a latency to an icon path by thresholds.
 */
#include "core/utils/ping_simulator.h"

namespace tavrin {

PingSimulator::PingSimulator(QObject* parent)
    : QObject(parent), _random(QRandomGenerator::securelySeeded()) {}

void PingSimulator::setPeriod(int period) {
  // Zero, negative and unchanged periods are ignored without a signal.
  if (period <= 0 || period == _period) return;
  _period = period;
  emit periodChanged();
}

int PingSimulator::randomInRange(QRandomGenerator& random, int a, int b) {
  // bounded() excludes its upper bound.
  return a + static_cast<int>(random.bounded(b - a + 1));
}

int PingSimulator::generateRandomPing() { return randomInRange(_random, kMinPing, kMaxPing); }

QString PingSimulator::availabilityIcon(int ping) {
  if (ping < 0) return QStringLiteral("assets/ping_unavailable.svg");
  // Of the simulated values, only 50 itself falls here.
  if (ping >= 1 && ping <= 50) return QStringLiteral("assets/icons/ping_low.svg");
  if (ping >= 51 && ping <= 100) return QStringLiteral("assets/icons/ping_normal.svg");
  return QStringLiteral("assets/icons/ping_high.svg");
}

}  // namespace tavrin
