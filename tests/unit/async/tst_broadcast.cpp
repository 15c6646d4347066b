/*
 * Checks that Broadcast queues what is sent and delivers it from the event loop, and that a
 * Subscription controls whether its listener is still called. The tests subscribe lambdas that
 * record into locals, send, and then run the event loop before comparing. The returned handles are
 * kept in variables because destroying one ends its subscription.
 */
#include <QtTest>
#include <stdexcept>
#include <vector>

#include "core/async/broadcast.h"
#include "core/async/spawn.h"

using tavrin::Broadcast;
using tavrin::Subscription;

namespace {

enum class Removal { cancel, destroy, moveOnto };

}  // namespace

// Lets Removal be a test data column; the macro has to stand at global scope.
Q_DECLARE_METATYPE(Removal)

class TestBroadcast : public QObject {
  Q_OBJECT

 private slots:
  void valuesArriveInALaterTurnInOrderToEveryListener() {
    Broadcast<int> broadcast;
    std::vector<int> first, second;
    const auto a = broadcast.listen([&](int v) { first.push_back(v); });
    const auto b = broadcast.listen([&](int v) { second.push_back(v); });
    broadcast.send(1);
    broadcast.send(2);
    QVERIFY(first.empty() && second.empty());
    QCoreApplication::processEvents();
    QCOMPARE(first, (std::vector<int>{1, 2}));
    QCOMPARE(second, (std::vector<int>{1, 2}));
  }

  void sendingFromInsideAListenerIsNotReentrant() {
    Broadcast<int> broadcast;
    int depth = 0;
    int deepest = 0;
    std::vector<int> seen;
    const auto sub = broadcast.listen([&](int v) {
      // If send() delivered inline, sending 2 while handling 1 would raise depth to 2. Queued
      // delivery lets each call return first, so the deepest stays 1.
      deepest = std::max(deepest, ++depth);
      seen.push_back(v);
      if (v < 3) broadcast.send(v + 1);
      --depth;
    });
    broadcast.send(1);
    QTRY_COMPARE(seen, (std::vector<int>{1, 2, 3}));
    QCOMPARE(deepest, 1);
  }

  void listenerRemovedBeforeDeliveryGetsNothing_data() {
    QTest::addColumn<Removal>("removal");
    QTest::newRow("cancel") << Removal::cancel;
    QTest::newRow("handle destroyed") << Removal::destroy;
    QTest::newRow("handle overwritten") << Removal::moveOnto;
  }
  void listenerRemovedBeforeDeliveryGetsNothing() {
    QFETCH(Removal, removal);
    Broadcast<int> broadcast;
    int removedGot = 0;
    int keptGot = 0;
    const auto kept = broadcast.listen([&](int) { ++keptGot; });
    auto removed = std::make_unique<Subscription>(broadcast.listen([&](int) { ++removedGot; }));
    // Sent before the removal, so the value is already pending when the listener goes.
    broadcast.send(1);
    switch (removal) {
      case Removal::cancel:
        removed->cancel();
        break;
      case Removal::destroy:
        removed.reset();
        break;
      case Removal::moveOnto:
        *removed = Subscription();
        break;
    }
    QCOMPARE(broadcast.listenerCount(), 1);
    QCoreApplication::processEvents();
    QCOMPARE(removedGot, 0);
    QCOMPARE(keptGot, 1);
  }

  void listenerCancellingAnotherMidDeliveryStopsItAtOnce() {
    Broadcast<int> broadcast;
    int secondGot = 0;
    Subscription second;
    // Captures second while it is still empty; the next line fills it before anything is sent.
    const auto first = broadcast.listen([&](int) { second.cancel(); });
    second = broadcast.listen([&](int) { ++secondGot; });
    broadcast.send(1);
    QCoreApplication::processEvents();
    QCOMPARE(secondGot, 0);
  }

  void listenerAddedAfterSendMissesThatValue() {
    Broadcast<int> broadcast;
    std::vector<int> early, late;
    const auto a = broadcast.listen([&](int v) { early.push_back(v); });
    broadcast.send(1);
    // The 1 is still undelivered here, yet b gets only the 2: who receives a value is settled when
    // it is sent.
    const auto b = broadcast.listen([&](int v) { late.push_back(v); });
    broadcast.send(2);
    QCoreApplication::processEvents();
    QCOMPARE(early, (std::vector<int>{1, 2}));
    QCOMPARE(late, (std::vector<int>{2}));
  }

  void errorEscapingAListenerIsReportedAndTheOthersStillGetTheValue() {
    int reported = 0;
    tavrin::setUnhandledErrorHandler([&](std::exception_ptr) { ++reported; });
    Broadcast<int> broadcast;
    int got = 0;
    // Subscribed before the working listener, so the throw comes first and must not end the
    // delivery.
    const auto failing = broadcast.listen([](int) { throw std::runtime_error("listener"); });
    const auto fine = broadcast.listen([&](int) { ++got; });
    broadcast.send(1);
    QCoreApplication::processEvents();
    // The handler refers to a local, and a failing QCOMPARE returns at once, so it is cleared
    // before the comparisons.
    tavrin::setUnhandledErrorHandler(nullptr);
    QCOMPARE(reported, 1);
    QCOMPARE(got, 1);
  }

  void subscriptionMayOutliveItsBroadcast() {
    // Declared outside the inner block so that it is still alive after the broadcast is destroyed.
    Subscription sub;
    int got = 0;
    {
      Broadcast<int> broadcast;
      sub = broadcast.listen([&](int) { ++got; });
      broadcast.send(1);
    }
    QCoreApplication::processEvents();
    QCOMPARE(got, 1);  // already sent, so still delivered
    sub.cancel();      // must not touch the destroyed broadcast
  }
};

QTEST_GUILESS_MAIN(TestBroadcast)
#include "tst_broadcast.moc"
