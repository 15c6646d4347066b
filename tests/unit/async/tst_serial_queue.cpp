/*
 * Checks that SerialQueue starts a job only when the one before it has ended, hands each caller
 * its own result or error, and carries on after a failure or after the queue object is gone. Gates
 * hold the jobs open, so the test decides when each one ends, and watch() keeps the outcome for
 * inspection. Opening a gate runs whatever it releases before returning, so no event loop turn is
 * needed before the checks.
 */
#include <QtTest>
#include <stdexcept>
#include <string>
#include <vector>

#include "async_test_support.h"
#include "core/async/serial_queue.h"

using tavrin::SerialQueue;
using tavrin::test::Gate;
using tavrin::test::watch;

namespace {

enum class FailureAt { insideTheTask, beforeTheTaskExists };

}  // namespace

// Lets QTest carry the enum in a data column; the macro has to stand at global scope, outside the
// unnamed namespace.
Q_DECLARE_METATYPE(FailureAt)

class TestSerialQueue : public QObject {
  Q_OBJECT

 private slots:
  void jobsRunOneAfterAnotherAndEachCallerGetsItsOwnResult() {
    SerialQueue queue;
    std::vector<std::string> events;
    Gate<int> first, second;
    Gate<void> third;
    auto job = [&events](std::string name, auto& gate) {
      // The event is recorded when the queue calls the job, not when run() is called, so `events`
      // shows the real starting order.
      return [&events, name, &gate] {
        events.push_back(name + " started");
        return gate.job();
      };
    };
    const auto a = watch(queue.run(job("a", first)));
    const auto b = watch(queue.run(job("b", second)));
    const auto c = watch(queue.run(job("c", third)));
    QCOMPARE(events, std::vector<std::string>{"a started"});

    // The second job's end arriving early changes nothing: it has not started.
    second.open(2);
    QVERIFY(!b->done);

    first.open(1);
    // One open() moves two jobs: `a` ends, `b` starts and finds its gate already open with 2, so
    // it ends at once and `c` starts.
    QCOMPARE(events, (std::vector<std::string>{"a started", "b started", "c started"}));
    QCOMPARE(*a->value, 1);
    QCOMPARE(*b->value, 2);
    QVERIFY(!c->done);

    third.open();
    QVERIFY(c->done && c->error.empty());
  }

  void failedJobIsReportedToItsCallerAndTheNextJobStillRuns_data() {
    QTest::addColumn<FailureAt>("failureAt");
    QTest::newRow("inside the task") << FailureAt::insideTheTask;
    QTest::newRow("before the task exists") << FailureAt::beforeTheTaskExists;
  }
  void failedJobIsReportedToItsCallerAndTheNextJobStillRuns() {
    QFETCH(FailureAt, failureAt);
    SerialQueue queue;
    Gate<int> first;
    // Without co_await or co_return this lambda is a plain function, so its throw leaves the call
    // itself and no task is ever returned.
    const auto failing = watch(queue.run([&]() -> QCoro::Task<int> {
      if (failureAt == FailureAt::beforeTheTaskExists) throw std::runtime_error("no task");
      return first.job();
    }));
    const auto next = watch(queue.run([]() -> QCoro::Task<int> { co_return 7; }));
    if (failureAt == FailureAt::insideTheTask) first.fail("no task");

    QVERIFY(failing->done);
    QCOMPARE(failing->error, std::string("no task"));
    QVERIFY(next->done);
    QCOMPARE(*next->value, 7);
  }

  void pendingJobsStillRunWhenTheQueueIsGone() {
    Gate<int> first;
    bool secondRan = false;
    std::shared_ptr<tavrin::test::Watched<int>> second;
    {
      SerialQueue queue;
      watch(queue.run([&] { return first.job(); }));
      second = watch(queue.run([&]() -> QCoro::Task<int> {
        secondRan = true;
        co_return 2;
      }));
    }
    // The queue is already destroyed here, so the waiting job cannot depend on it to be started.
    first.open(1);
    QVERIFY(secondRan);
    QCOMPARE(*second->value, 2);
  }
};

QTEST_GUILESS_MAIN(TestSerialQueue)
#include "tst_serial_queue.moc"
