#include <QtTest>
#include <memory>

#include "core/async/next_turn.h"
#include "core/async/spawn.h"
#include "task_runner.h"

using tavrin::DisposedError;
using tavrin::NextTurn;

namespace {

// Waits for one turn, then counts; `after` is never reached when the wait fails.
QCoro::Task<void> waitThenCount(NextTurn& turns, int* after) {
  co_await turns.wait();
  ++*after;
}

}  // namespace

class TestNextTurn : public QObject {
  Q_OBJECT

 private slots:
  void aWaitEndsInALaterTurn() {
    NextTurn turns;
    int after = 0;
    auto waiting = waitThenCount(turns, &after);
    QCOMPARE(after, 0);
    tavrin::test::runTask(std::move(waiting));
    QCOMPARE(after, 1);
  }

  // The holder goes with waits pending: they fail at once, while it is still there, and the turns
  // they were waiting for never come.
  void waitsPendingWhenTheHolderGoesFailAtOnce() {
    auto turns = std::make_unique<NextTurn>();
    int after = 0;
    auto first = waitThenCount(*turns, &after);
    auto second = waitThenCount(*turns, &after);
    turns.reset();
    QVERIFY_THROWS_EXCEPTION(DisposedError, tavrin::test::runTask(std::move(first), 100));
    QVERIFY_THROWS_EXCEPTION(DisposedError, tavrin::test::runTask(std::move(second), 100));
    QCoreApplication::processEvents();
    QCOMPARE(after, 0);
  }

  void aWaitAfterCancelFailsAtOnce() {
    NextTurn turns;
    turns.cancel();
    int after = 0;
    QVERIFY_THROWS_EXCEPTION(DisposedError,
                             tavrin::test::runTask(waitThenCount(turns, &after), 100));
    QCOMPARE(after, 0);
  }

  // Work cut short that way is nobody's fault: nothing reaches the unhandled-error handler.
  void aCancelledSpawnedWaitIsNotReported() {
    int reported = 0;
    tavrin::setUnhandledErrorHandler([&reported](std::exception_ptr) { ++reported; });
    auto turns = std::make_unique<NextTurn>();
    int after = 0;
    tavrin::spawn(waitThenCount(*turns, &after));
    turns.reset();
    QCoreApplication::processEvents();
    tavrin::setUnhandledErrorHandler(nullptr);
    QCOMPARE(reported, 0);
    QCOMPARE(after, 0);
  }
};

QTEST_GUILESS_MAIN(TestNextTurn)
#include "tst_next_turn.moc"
