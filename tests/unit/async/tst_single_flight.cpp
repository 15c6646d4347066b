/*
 * Checks that SingleFlight runs the work once for callers that overlap, gives them all the same
 * value or error, and starts afresh once that run has ended. A Gate keeps the work open while
 * callers gather; opening it resumes them before the call returns, so the outcomes recorded by
 * watch() can be read straight away.
 */
#include <QtTest>
#include <memory>
#include <stdexcept>
#include <vector>

#include "async_test_support.h"
#include "core/async/single_flight.h"

using tavrin::SingleFlight;
using tavrin::test::Gate;
using tavrin::test::watch;
using tavrin::test::Watched;

class TestSingleFlight : public QObject {
  Q_OBJECT

 private slots:
  void concurrentCallersShareOneRunAndItsOutcome_data() {
    QTest::addColumn<bool>("fails");
    QTest::newRow("value") << false;
    QTest::newRow("error") << true;
  }
  void concurrentCallersShareOneRunAndItsOutcome() {
    QFETCH(bool, fails);
    SingleFlight<int> flight;
    int runs = 0;
    Gate<int> gate;
    auto work = [&] {
      ++runs;
      return gate.job();
    };
    std::vector<std::shared_ptr<Watched<int>>> callers;
    for (int i = 0; i < 3; ++i) callers.push_back(watch(flight.run(work)));
    // The first call starts the work at once; the other two find it running and join it.
    QCOMPARE(runs, 1);
    QVERIFY(flight.isRunning());

    if (fails) {
      gate.fail("refresh failed");
    } else {
      gate.open(42);
    }
    for (const auto& caller : callers) {
      QVERIFY(caller->done);
      if (fails) {
        QCOMPARE(caller->error, std::string("refresh failed"));
      } else {
        QCOMPARE(*caller->value, 42);
      }
    }
    QVERIFY(!flight.isRunning());
  }

  void callAfterTheRunEndsStartsANewOne_data() {
    QTest::addColumn<bool>("fromInsideACallerResuming");
    QTest::newRow("later") << false;
    QTest::newRow("from a caller resuming") << true;
  }
  void callAfterTheRunEndsStartsANewOne() {
    QFETCH(bool, fromInsideACallerResuming);
    SingleFlight<int> flight;
    int runs = 0;
    auto gates = std::make_shared<std::vector<Gate<int>>>(2);
    // `runs` counts the runs and also picks the gate: the first run waits on gate 0, the second on
    // gate 1.
    auto work = [&, gates] { return (*gates)[runs++].job(); };

    std::shared_ptr<Watched<int>> second;
    auto caller = [&]() -> QCoro::Task<int> {
      const int first = co_await flight.run(work);
      // Runs while the first outcome is still being handed out. The flight must already count as
      // ended by then, or this call would join the old run and get 1 instead of 2.
      if (fromInsideACallerResuming) second = watch(flight.run(work));
      co_return first;
    };
    const auto first = watch(caller());
    (*gates)[0].open(1);
    QCOMPARE(*first->value, 1);
    if (!fromInsideACallerResuming) second = watch(flight.run(work));

    QCOMPARE(runs, 2);
    (*gates)[1].open(2);
    QCOMPARE(*second->value, 2);
  }

  // The work ends inside run() itself, before the caller could wait. If the flight were still
  // marked as running afterwards, the second call would join a finished run and `runs` would stay
  // at 1.
  void workThatEndsAtOnceLeavesNoRunBehind() {
    SingleFlight<void> flight;
    int runs = 0;
    auto work = [&]() -> QCoro::Task<> {
      ++runs;
      co_return;
    };
    QVERIFY(watch(flight.run(work))->done);
    QVERIFY(!flight.isRunning());
    QVERIFY(watch(flight.run(work))->done);
    QCOMPARE(runs, 2);
  }

  void callersGetTheOutcomeEvenWhenTheFlightObjectIsGone() {
    Gate<int> gate;
    std::shared_ptr<Watched<int>> caller;
    {
      SingleFlight<int> flight;
      // The flight is destroyed at the end of this block with its run still open, so the run's
      // state must not live in the object alone.
      caller = watch(flight.run([&] { return gate.job(); }));
    }
    gate.open(5);
    QCOMPARE(*caller->value, 5);
  }
};

QTEST_GUILESS_MAIN(TestSingleFlight)
#include "tst_single_flight.moc"
