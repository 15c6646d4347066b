/*
 * Checks withTimeout(), which turns a missed limit into an error, and waitAtMost(), which turns it
 * into an empty optional, or false for void work. Both are started on work whose length on a
 * FakeClock is known, and the clock is then moved to either side of the limit. The work itself is
 * not stopped by the limit: it runs on, and an error it throws afterwards must not reach the
 * unhandled-error handler that init() installs. One test uses real time instead.
 */
#include <QtTest>
#include <chrono>
#include <optional>
#include <stdexcept>
#include <vector>

#include "async_test_support.h"
#include "core/async/spawn.h"
#include "core/async/timeout.h"
#include "core/utils/fake_clock.h"

using namespace std::chrono_literals;
using tavrin::FakeClock;
using tavrin::test::Gate;
using tavrin::test::watch;

namespace {

// Work that takes `duration` on `clock`, then returns 7 or fails, and says when it ended.
QCoro::Task<int> work(FakeClock& clock, std::chrono::milliseconds duration, bool fails,
                      bool* ended) {
  co_await clock.sleep(duration);
  *ended = true;
  // `ended` is set before this throw, so failing work also counts as ended.
  if (fails) throw std::runtime_error("work failed");
  co_return 7;
}

// Call this only once the task is done: with no error text, the value is read without a check.
std::string describe(const tavrin::test::Watched<int>& timed) {
  return timed.error.empty() ? std::to_string(*timed.value) : timed.error;
}

// The outer value is there once waitAtMost() has returned; the inner optional is empty if the
// limit came first.
std::string describe(const tavrin::test::Watched<std::optional<int>>& waited) {
  if (!waited.error.empty()) return waited.error;
  return *waited.value ? std::to_string(**waited.value) : std::string("none");
}

QCoro::Task<> voidWork(FakeClock& clock, std::chrono::milliseconds duration) {
  co_await clock.sleep(duration);
}

}  // namespace

class TestTimeout : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    _reported = 0;
    tavrin::setUnhandledErrorHandler([this](std::exception_ptr) { ++_reported; });
  }
  void cleanup() { tavrin::setUnhandledErrorHandler(nullptr); }

  void limitDecidesBetweenOutcomeAndTimeout_data() {
    QTest::addColumn<int>("workMs");
    QTest::addColumn<bool>("fails");
    QTest::addColumn<std::string>("withTimeout");  // value as text, or the error
    QTest::addColumn<std::string>("waitAtMost");
    // With the limit at 100 ms, 50 ms of work ends inside it and 150 ms outside, once with a value
    // and once with an error.
    QTest::newRow("value within the limit") << 50 << false << std::string("7") << std::string("7");
    QTest::newRow("error within the limit")
        << 50 << true << std::string("work failed") << std::string("work failed");
    QTest::newRow("value after the limit")
        << 150 << false << std::string("The operation timed out") << std::string("none");
    QTest::newRow("error after the limit")
        << 150 << true << std::string("The operation timed out") << std::string("none");
  }
  void limitDecidesBetweenOutcomeAndTimeout() {
    QFETCH(int, workMs);
    QFETCH(bool, fails);
    QFETCH(std::string, withTimeout);
    QFETCH(std::string, waitAtMost);
    FakeClock clock;
    bool timedEnded = false;
    bool waitedEnded = false;
    const auto timed = watch(tavrin::withTimeout(
        work(clock, std::chrono::milliseconds(workMs), fails, &timedEnded), 100ms, clock));
    const auto waited = watch(tavrin::waitAtMost(
        work(clock, std::chrono::milliseconds(workMs), fails, &waitedEnded), 100ms, clock));

    // One millisecond short of the limit, 50 ms work is done and 150 ms work is still awaited; the
    // next millisecond brings the timeout.
    clock.advance(99ms);
    QCOMPARE(timed->done, workMs < 100);
    clock.advance(1ms);
    QVERIFY(timed->done && waited->done);
    QCOMPARE(describe(*timed), withTimeout);
    QCOMPARE(describe(*waited), waitAtMost);

    // The work goes on after the callers stopped waiting, and its late failure is nobody's.
    clock.advance(100ms);
    // The clock stands at 200 ms, past the 150 ms of the slow rows. No timer may be left either,
    // including the limit's own timer where the work won.
    QVERIFY(timedEnded && waitedEnded);
    QCOMPARE(_reported, 0);
    QCOMPARE(clock.pendingTimers(), 0);
  }

  void waitAtMostOnVoidWorkSaysWhetherItEnded_data() {
    QTest::addColumn<int>("workMs");
    QTest::addColumn<bool>("ended");
    QTest::newRow("within") << 30 << true;
    QTest::newRow("after") << 300 << false;
  }
  void waitAtMostOnVoidWorkSaysWhetherItEnded() {
    QFETCH(int, workMs);
    QFETCH(bool, ended);
    FakeClock clock;
    const auto waited =
        watch(tavrin::waitAtMost(voidWork(clock, std::chrono::milliseconds(workMs)), 100ms, clock));
    clock.advance(100ms);
    QVERIFY(waited->done);
    QCOMPARE(*waited->value, ended);
    // For the 300 ms row this moves the clock from 100 to 400 ms, so the abandoned work can end.
    clock.advance(std::chrono::milliseconds(workMs));  // nothing left suspended
  }

  void workAlreadyFinishedNeedsNoTimer() {
    FakeClock clock;
    const auto timed =
        watch(tavrin::withTimeout([]() -> QCoro::Task<int> { co_return 3; }(), 0ms, clock));
    QCOMPARE(*timed->value, 3);
    QCOMPARE(clock.pendingTimers(), 0);
  }

  void systemClockTimesOutAfterAShortLimit() {
    Gate<int> never;
    const auto timed = watch(tavrin::withTimeout(never.job(), 20ms));
    // The 2000 ms only bound the wait on a slow machine; the limit under test is 20 ms.
    QTRY_VERIFY_WITH_TIMEOUT(timed->done, 2000);
    QCOMPARE(timed->error, std::string("The operation timed out"));
    never.open(1);  // lets the abandoned work end, so nothing is left suspended
  }

 private:
  int _reported = 0;
};

QTEST_GUILESS_MAIN(TestTimeout)
#include "tst_timeout.moc"
