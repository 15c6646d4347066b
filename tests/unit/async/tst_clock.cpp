/*
 * Checks the hand-driven FakeClock and the real system clock through the timers and sleeps they
 * offer. On a FakeClock time moves only in advance(), and due callbacks and sleeping coroutines
 * run inside that call, so results are compared on the next line without an event loop. The system
 * clock tests wait on real time and need Qt's event loop. Dropping the handle that singleShot() or
 * every() returns cancels the timer, so tests that expect a firing keep it in a variable.
 */
#include <QElapsedTimer>
#include <QtTest>
#include <chrono>
#include <vector>

#include "async_test_support.h"
#include "core/utils/clock.h"
#include "core/utils/fake_clock.h"

using namespace std::chrono_literals;
using tavrin::Clock;
using tavrin::ClockTimer;
using tavrin::FakeClock;

namespace {

// Starts the next sleep only after the last one ended, so the ticks show whether a timer set
// during an advance still fires within it. The clock and the vector are used after each suspension
// and must outlive the loop.
QCoro::Task<> tickEverySecond(Clock& clock, std::vector<qint64>* ticks, int count) {
  for (int i = 0; i < count; ++i) {
    co_await clock.sleep(1s);
    ticks->push_back(clock.millisecondsSinceEpoch());
  }
}

}  // namespace

class TestClock : public QObject {
  Q_OBJECT

 private slots:
  void fakeClockStartsAtGivenUtcInstantAndMovesOnlyWhenAdvanced() {
    const QDateTime start(QDate(2030, 5, 6), QTime(7, 8, 9), Qt::UTC);
    FakeClock clock(start);
    QCOMPARE(clock.now(), start);
    QCOMPARE(clock.now().timeSpec(), Qt::UTC);
    clock.advance(1500ms);
    QCOMPARE(clock.now(), start.addMSecs(1500));
    QCOMPARE(clock.millisecondsSinceEpoch(), start.toMSecsSinceEpoch() + 1500);
  }

  void advanceFiresDueTimersInTimeOrderEachAtItsInstant() {
    FakeClock clock;
    const qint64 t0 = clock.millisecondsSinceEpoch();
    std::vector<std::pair<int, qint64>> fired;
    // `name` is captured by value because the parameter is gone by the time the timer fires.
    auto record = [&](int name) {
      return [&, name] { fired.emplace_back(name, clock.millisecondsSinceEpoch() - t0); };
    };
    const auto late = clock.singleShot(30ms, record(30));
    const auto early = clock.singleShot(10ms, record(10));
    const auto middle = clock.singleShot(20ms, record(20));
    // Shares its instant with `middle` but is registered later, so it must fire second: ties keep
    // the order of registration.
    const auto sameInstant = clock.singleShot(20ms, record(21));

    clock.advance(25ms);
    QCOMPARE(fired, (std::vector<std::pair<int, qint64>>{{10, 10}, {20, 20}, {21, 20}}));
    // The clock ends at the full 25 ms, not at 20 ms where the last due timer fired.
    QCOMPARE(clock.millisecondsSinceEpoch() - t0, 25);

    clock.advance(5ms);
    QCOMPARE(fired.back(), std::pair(30, qint64{30}));
    QCOMPARE(clock.pendingTimers(), 0);
  }

  void sleepingLoopTicksOncePerIntervalWithinOneAdvance() {
    FakeClock clock;
    const qint64 t0 = clock.millisecondsSinceEpoch();
    std::vector<qint64> ticks;
    // The returned task is dropped, yet the coroutine goes on. The three advances add up to 10 s,
    // which is just enough for all ten ticks, so it is not left suspended.
    tickEverySecond(clock, &ticks, 10);

    clock.advance(3500ms);
    QCOMPARE(ticks, (std::vector<qint64>{t0 + 1000, t0 + 2000, t0 + 3000}));
    clock.advance(500ms);
    QCOMPARE(ticks.size(), 4u);
    clock.advance(6s);
    QCOMPARE(ticks.size(), 10u);
  }

  void repeatingTimerFiresUntilItsHandleGoesEvenFromInsideItsCallback() {
    FakeClock clock;
    int fired = 0;
    std::unique_ptr<ClockTimer> timer;
    timer = clock.every(2s, [&] {
      if (++fired == 3) timer.reset();
    });
    // 20 s has room for ten firings at 2 s, so a count of 3 shows that the reset took effect in
    // the middle of the advance.
    clock.advance(20s);
    QCOMPARE(fired, 3);
    QCOMPARE(clock.pendingTimers(), 0);
  }

  void cancelledTimerNeverFires() {
    FakeClock clock;
    bool fired = false;
    auto timer = clock.singleShot(1s, [&] { fired = true; });
    timer.reset();
    clock.advance(5s);
    QVERIFY(!fired);
  }

  void timerHandleMayOutliveTheFakeClock() {
    std::unique_ptr<ClockTimer> timer;
    {
      FakeClock clock;
      timer = clock.singleShot(1s, [] {});
    }
    timer.reset();  // must not touch the destroyed clock
  }

  void errorEscapingTimerCallbackIsReportedAndLaterTimersStillFire() {
    std::vector<std::exception_ptr> reported;
    tavrin::setUnhandledErrorHandler([&](std::exception_ptr e) { reported.push_back(e); });
    FakeClock clock;
    bool laterFired = false;
    const auto failing = clock.singleShot(1s, [] { throw std::runtime_error("tick failed"); });
    const auto later = clock.singleShot(2s, [&] { laterFired = true; });
    clock.advance(3s);
    // Removed before the checks: a failing check returns from the function, and the handler refers
    // to the local vector.
    tavrin::setUnhandledErrorHandler(nullptr);
    QCOMPARE(reported.size(), 1u);
    QVERIFY(laterFired);
  }

  void systemClockIsUtcNow() {
    const QDateTime before = QDateTime::currentDateTimeUtc();
    const QDateTime now = Clock::system().now();
    QCOMPARE(now.timeSpec(), Qt::UTC);
    QVERIFY(now >= before);
    QVERIFY(now.msecsTo(QDateTime::currentDateTimeUtc()) >= 0);
  }

  void systemClockSleepsAtLeastTheDelay() {
    QElapsedTimer elapsed;
    elapsed.start();
    QCoro::waitFor(Clock::system().sleep(20ms));
    QVERIFY(elapsed.elapsed() >= 19);  // coarse timers may round down by a millisecond
  }

  void systemTimerDestroyedFromInsideItsCallbackStopsCleanly() {
    int fired = 0;
    std::unique_ptr<ClockTimer> timer;
    timer = Clock::system().every(1ms, [&] {
      ++fired;
      timer.reset();
    });
    QTRY_VERIFY(timer == nullptr);
    // A 1 ms timer that survived its reset would fire again during this wait and raise the count.
    QTest::qWait(20);
    QCOMPARE(fired, 1);
  }
};

QTEST_GUILESS_MAIN(TestClock)
#include "tst_clock.moc"
