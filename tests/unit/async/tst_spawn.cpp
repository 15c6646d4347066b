/*
 * Checks that a spawned task runs to its end with nobody awaiting it, and that an error escaping
 * it reaches the unhandled-error handler once, or ends as a warning when no handler is set. init()
 * installs a handler that collects errors in _reported, and a FakeClock decides when the suspended
 * tasks resume.
 */
#include <QtTest>
#include <chrono>
#include <stdexcept>
#include <vector>

#include "core/async/spawn.h"
#include "core/utils/fake_clock.h"

using namespace std::chrono_literals;
using tavrin::FakeClock;

namespace {

enum class Failure { beforeFirstSuspension, afterResuming, notAnExceptionClass };

// The co_await below makes the whole function a coroutine, so even the throw before it is kept in
// the returned task and does not reach the code that calls failing().
QCoro::Task<int> failing(FakeClock& clock, Failure failure) {
  if (failure == Failure::beforeFirstSuspension) throw std::logic_error("at once");
  co_await clock.sleep(1s);
  if (failure == Failure::notAnExceptionClass) throw 42;
  throw std::runtime_error("later");
}

QCoro::Task<> finishing(FakeClock& clock, bool* finished) {
  co_await clock.sleep(1s);
  *finished = true;
}

// What kind of error reached the handler.
QString kindOf(std::exception_ptr error) {
  // An exception_ptr does not reveal its type, so the error is thrown again and sorted by the
  // catch clauses. A type not listed here would leave the function.
  try {
    std::rethrow_exception(error);
  } catch (const std::logic_error& e) {
    return QStringLiteral("logic_error: ") + e.what();
  } catch (const std::runtime_error& e) {
    return QStringLiteral("runtime_error: ") + e.what();
  } catch (int) {
    return QStringLiteral("int");
  }
}

}  // namespace

Q_DECLARE_METATYPE(Failure)

class TestSpawn : public QObject {
  Q_OBJECT

 private slots:
  // QTest runs init() and cleanup() around each test function and each data row, so no row sees
  // the errors of another.
  void init() {
    _reported.clear();
    tavrin::setUnhandledErrorHandler([this](std::exception_ptr e) { _reported.push_back(e); });
  }
  void cleanup() { tavrin::setUnhandledErrorHandler(nullptr); }

  void errorEscapingSpawnedTaskReachesTheHandlerOnce_data() {
    QTest::addColumn<Failure>("failure");
    QTest::addColumn<QString>("expected");
    QTest::newRow("thrown before the first suspension")
        << Failure::beforeFirstSuspension << QStringLiteral("logic_error: at once");
    QTest::newRow("thrown after resuming")
        << Failure::afterResuming << QStringLiteral("runtime_error: later");
    QTest::newRow("not an exception class")
        << Failure::notAnExceptionClass << QStringLiteral("int");
  }
  void errorEscapingSpawnedTaskReachesTheHandlerOnce() {
    QFETCH(Failure, failure);
    QFETCH(QString, expected);
    FakeClock clock;
    tavrin::spawn(failing(clock, failure));
    // Goes past the 1 s sleep, so the rows that throw after resuming have failed by the time of
    // the checks.
    clock.advance(2s);
    QCOMPARE(_reported.size(), 1u);
    QCOMPARE(kindOf(_reported.front()), expected);
  }

  void spawnedTaskRunsToItsEndWithoutBeingAwaited() {
    FakeClock clock;
    bool finished = false;
    tavrin::spawn(finishing(clock, &finished));
    QVERIFY(!finished);
    clock.advance(1s);
    QVERIFY(finished);
    QVERIFY(_reported.empty());
  }

  void withoutHandlerTheErrorIsOnlyWarnedAbout() {
    // Takes away the handler that init() has just installed.
    tavrin::setUnhandledErrorHandler(nullptr);
    FakeClock clock;
    // Must come before the spawn, since the task throws at once. QTest also fails the test if the
    // expected warning never appears.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Unhandled error: .*logic_error"));
    tavrin::spawn(failing(clock, Failure::beforeFirstSuspension));
    QVERIFY(_reported.empty());
  }

 private:
  std::vector<std::exception_ptr> _reported;
};

QTEST_GUILESS_MAIN(TestSpawn)
#include "tst_spawn.moc"
