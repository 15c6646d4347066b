// The screens' state holders without a screen: the server list's body and its failure notice, and
// the notice queue, each driven step by step (no real display time is waited for).
#include <QtTest>

#include "core/providers/server_list_state.h"
#include "core/services/notice_queue.h"

using namespace tavrin;

Q_DECLARE_METATYPE(ServersLoadingState)

class TestScreenStates : public QObject {
  Q_OBJECT

 private slots:
  void serverListBody_data() {
    QTest::addColumn<ServersLoadingState>("state");
    QTest::addColumn<bool>("hasServers");
    QTest::addColumn<QString>("body");
    QTest::addColumn<bool>("notice");
    using S = ServersLoadingState;
    QTest::newRow("nothing asked yet") << S::initial << false << "skeleton" << false;
    QTest::newRow("first load") << S::loading << false << "skeleton" << false;
    QTest::newRow("loaded") << S::loaded << true << "list" << false;
    QTest::newRow("refreshing a shown list") << S::refreshing << true << "list" << false;
    QTest::newRow("failed with nothing to show") << S::error << false << "error" << false;
    QTest::newRow("failed while servers are shown") << S::error << true << "list" << true;
  }
  void serverListBody() {
    QFETCH(ServersLoadingState, state);
    QFETCH(bool, hasServers);
    QFETCH(QString, body);
    QFETCH(bool, notice);
    QStringList notices;
    ServerListState screen(nullptr, [&](const QString& message, SnackBarType type) {
      QVERIFY(type == SnackBarType::error);
      notices << message;
    });
    QCOMPARE(screen.bodyName(), QStringLiteral("skeleton"));

    // A change of the catalogue alone never tells the user anything.
    screen.update(state, hasServers);
    QCOMPARE(screen.bodyName(), body);
    QVERIFY(notices.isEmpty());

    screen.loadFinished(state, hasServers);
    QCOMPARE(screen.bodyName(), body);
    QCOMPARE(notices, notice ? QStringList{"servers_refresh_failed"} : QStringList{});
  }

  void bodyChangesAreSignalledOnce() {
    ServerListState screen(nullptr, {});
    QSignalSpy changed(&screen, &ServerListState::bodyChanged);
    screen.update(ServersLoadingState::loading, false);
    QCOMPARE(changed.size(), 0);
    screen.update(ServersLoadingState::loaded, true);
    screen.update(ServersLoadingState::refreshing, true);
    screen.update(ServersLoadingState::error, true);
    QCOMPARE(changed.size(), 1);
    screen.update(ServersLoadingState::error, false);
    QCOMPARE(changed.size(), 2);
    QCOMPARE(screen.bodyName(), QStringLiteral("error"));
  }

  // Each step: "+name" enqueues a notice, "next" ends the current one's display time. After it,
  // the message shown and how many wait.
  void noticesShowOneAtATime_data() {
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<QList<int>>("waiting");
    QTest::newRow("one notice, then gone")
        << QStringList{"+a", "next"} << QStringList{"a", ""} << QList<int>{0, 0};
    QTest::newRow("the second waits for the first")
        << QStringList{"+a", "+b", "next", "next"} << QStringList{"a", "a", "b", ""}
        << QList<int>{0, 1, 0, 0};
    QTest::newRow("an empty message is dropped")
        << QStringList{"+", "+a", "+", "next"} << QStringList{"", "a", "a", ""}
        << QList<int>{0, 0, 0, 0};
    QTest::newRow("next with nothing shown does nothing")
        << QStringList{"next", "+a"} << QStringList{"", "a"} << QList<int>{0, 0};
    QTest::newRow("three in order")
        << QStringList{"+a", "+b", "+c", "next", "next"} << QStringList{"a", "a", "a", "b", "c"}
        << QList<int>{0, 1, 2, 1, 0};
  }
  void noticesShowOneAtATime() {
    QFETCH(QStringList, steps);
    QFETCH(QStringList, shown);
    QFETCH(QList<int>, waiting);
    NoticeQueue queue;
    // Long enough that only the steps end a notice.
    queue.setDisplayTime(60 * 60 * 1000);
    for (int i = 0; i < steps.size(); ++i) {
      const QString& step = steps[i];
      if (step.startsWith(QLatin1Char('+'))) {
        queue.enqueue(step.mid(1), QUrl(QStringLiteral("icon:") + step.mid(1)), QColor(Qt::green));
      } else {
        queue.next();
      }
      QCOMPARE(queue.message(), shown[i]);
      QCOMPARE(queue.showing(), !shown[i].isEmpty());
      QCOMPARE(queue.pending(), waiting[i]);
      // The icon travels with its own message.
      if (queue.showing()) QCOMPARE(queue.icon(), QUrl(QStringLiteral("icon:") + shown[i]));
    }
  }

  void aNoticeEndsAfterItsDisplayTime() {
    NoticeQueue queue;
    queue.setDisplayTime(10);
    QStringList shown;
    connect(&queue, &NoticeQueue::currentChanged, &queue,
            [&] { shown << queue.message() + '/' + queue.background().name(); });
    queue.enqueue(QStringLiteral("a"), {}, QColor(Qt::red));
    queue.enqueue(QStringLiteral("b"), {}, QColor(Qt::blue));
    // Waited for by its end, however slowly the machine runs each notice's timer.
    QTRY_VERIFY(!queue.showing());
    QCOMPARE(shown, (QStringList{"a/#ff0000", "b/#0000ff", "/#000000"}));
  }
};

QTEST_GUILESS_MAIN(TestScreenStates)
#include "tst_screen_states.moc"
