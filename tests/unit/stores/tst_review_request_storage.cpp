/*
 * Tests the rules that decide whether a review may be requested, with a fake store and a clock the
 * tests move by hand. A test seeds the stored list of millisecond timestamps or builds it through
 * earlier requests, asks, then checks the answer and often the text left behind, since a refusal
 * can rewrite the list too. A fresh Fixture in each test keeps entries from leaking between cases.
 * The last test leaves storage aside and sends the request over a method channel.
 */
#include <QtTest>

#include "core/services/review_request_storage.h"
#include "core/utils/errors.h"
#include "core/utils/fake_clock.h"
#include "core/utils/review_request.h"
#include "fake_secure_store.h"
#include "task_runner.h"

using namespace tavrin;
using namespace std::chrono;

namespace {

// The 64-bit type matters once this is multiplied: 366 days are 31,622,400,000 ms, beyond a 32-bit
// int.
constexpr qint64 kDay = 24LL * 60 * 60 * 1000;

struct Fixture {
  Fixture() : storage(secure.client(), clock) {}
  qint64 now() const { return clock.millisecondsSinceEpoch(); }
  QString stored() const { return secure.values.value(ReviewRequestStorage::kTimestampsKey); }
  bool ask() { return test::runTask(storage.registerReviewRequestIfAllowed()); }
  void advanceDays(double days) { clock.advance(milliseconds(qint64(days * kDay))); }

  // The store and the clock must stay declared before storage, which is built from them; members
  // are initialised in declaration order.
  test::FakeSecureStore secure;
  FakeClock clock;
  ReviewRequestStorage storage;
};

QString join(const QList<qint64>& values) {
  QStringList pieces;
  for (qint64 value : values) pieces.append(QString::number(value));
  return pieces.join(',');
}

}  // namespace

class TestReviewRequestStorage : public QObject {
  Q_OBJECT

 private slots:
  void firstRequestIsGrantedAndTenDaysLaterRefused() {
    Fixture f;
    const qint64 first = f.now();
    QVERIFY(f.ask());
    QCOMPARE(f.stored(), QString::number(first));
    f.advanceDays(10);
    QVERIFY(!f.ask());
    // A refused request is not recorded, so asking again does not push back the next grant.
    QCOMPARE(f.stored(), QString::number(first));
  }

  void spacingOfThirtyDays_data() {
    QTest::addColumn<qint64>("sinceLast");
    QTest::addColumn<bool>("granted");
    QTest::newRow("a moment short of 30 days") << 30 * kDay - 1 << false;
    QTest::newRow("exactly 30 days") << 30 * kDay << true;
    QTest::newRow("31 days") << 31 * kDay << true;
  }
  void spacingOfThirtyDays() {
    QFETCH(qint64, sinceLast);
    QFETCH(bool, granted);
    Fixture f;
    const qint64 last = f.now() - sinceLast;
    f.secure.values.insert(ReviewRequestStorage::kTimestampsKey, QString::number(last));
    QCOMPARE(f.ask(), granted);
    QCOMPARE(f.stored(), granted ? join({last, f.now()}) : QString::number(last));
  }

  void entriesOlderThanAYearAreDroppedWhateverTheAnswer_data() {
    QTest::addColumn<bool>("withRecentEntry");
    QTest::newRow("then refused") << true;
    QTest::newRow("then granted") << false;
  }
  void entriesOlderThanAYearAreDroppedWhateverTheAnswer() {
    QFETCH(bool, withRecentEntry);
    Fixture f;
    const qint64 old = f.now() - 366 * kDay;
    const qint64 edge = f.now() - 365 * kDay;  // exactly a year: no longer recent
    // Five days is inside the 30-day spacing, so this entry alone causes the refusal. Without it
    // the expired entries leave nothing to wait for, and the new request becomes the whole list.
    const qint64 recent = f.now() - 5 * kDay;
    QList<qint64> stored{old, edge};
    if (withRecentEntry) stored.append(recent);
    f.secure.values.insert(ReviewRequestStorage::kTimestampsKey, join(stored));
    QCOMPARE(f.ask(), !withRecentEntry);
    QCOMPARE(f.stored(), withRecentEntry ? join({recent}) : join({f.now()}));
  }

  void atMostTwelveWithinAYear() {
    Fixture f;
    // Requests fall on days 0, 30, up to 330. A gap of exactly 30 days satisfies the spacing, so
    // the refusal after the loop can come only from the yearly limit.
    for (int i = 0; i < 12; ++i) {
      QVERIFY2(f.ask(), qPrintable(QString("request %1").arg(i + 1)));
      f.advanceDays(30);
    }
    // 360 days after the first: twelve recent entries, the last one 30 days ago.
    QVERIFY(!f.ask());
    QCOMPARE(f.stored().split(',').size(), 12);
    // Once the first entry is a year old, a slot opens again.
    f.advanceDays(5);
    QVERIFY(f.ask());
    // On day 365 the first entry expires: eleven remain, and the new one makes twelve.
    QCOMPARE(f.stored().split(',').size(), 12);
  }

  void aBadStoredListFailsAndWritesNothing_data() {
    QTest::addColumn<QString>("stored");
    QTest::newRow("word") << "1700000000000,soon";
    QTest::newRow("empty piece") << "1700000000000,,1700000000001";
    QTest::newRow("fraction") << "1700000000000.5";
    QTest::newRow("space") << " 1700000000000";
    QTest::newRow("hex") << "0x1F";
    QTest::newRow("too large") << "99999999999999999999";
  }
  void aBadStoredListFailsAndWritesNothing() {
    QFETCH(QString, stored);
    Fixture f;
    f.secure.values.insert(ReviewRequestStorage::kTimestampsKey, stored);
    QVERIFY_THROWS_EXCEPTION(FormatError, f.ask());
    QCOMPARE(f.secure.writes, 0);
    QCOMPARE(f.stored(), stored);
  }

  void signedAndEmptyListsParse() {
    Fixture f;
    f.secure.values.insert(ReviewRequestStorage::kTimestampsKey, "");
    QVERIFY(f.ask());
    // This replaces the entry just stored. A refusal, rather than a FormatError, shows that the
    // signed number was read as a request made now.
    f.secure.values.insert(ReviewRequestStorage::kTimestampsKey, "+" + QString::number(f.now()));
    QVERIFY(!f.ask());
  }

  void aFailingStoreFailsBothCalls() {
    Fixture f;
    f.secure.failWith = "locked";
    QVERIFY_THROWS_EXCEPTION(PlatformError, f.ask());
    QVERIFY_THROWS_EXCEPTION(PlatformError,
                             test::runTask(f.storage.registerFirstConnectionReviewIfAllowed()));
  }

  void firstConnectionReviewIsConsideredOnce() {
    Fixture f;
    QVERIFY(test::runTask(f.storage.registerFirstConnectionReviewIfAllowed()));
    QCOMPARE(f.secure.values.value(ReviewRequestStorage::kFirstConnectionKey), QString("true"));
    // Sixty days clears the 30-day spacing, so the refusal below comes from the stored flag.
    f.advanceDays(60);
    QVERIFY(!test::runTask(f.storage.registerFirstConnectionReviewIfAllowed()));
    // The ordinary rules still grant it.
    QVERIFY(f.ask());
  }

  void firstConnectionReviewRefusedBySpacingIsStillSpent() {
    Fixture f;
    QVERIFY(f.ask());
    f.advanceDays(1);
    QVERIFY(!test::runTask(f.storage.registerFirstConnectionReviewIfAllowed()));
    QVERIFY(f.secure.values.contains(ReviewRequestStorage::kFirstConnectionKey));
    f.advanceDays(40);
    QVERIFY(!test::runTask(f.storage.registerFirstConnectionReviewIfAllowed()));
  }

  void requestReviewNeverFails() {
    test::FakeSecureStore host;  // nothing answers the review channel on this messenger
    QString printed;
    // The message handler is a plain function pointer, so its lambda cannot capture; a static
    // pointer gives it access to the local string.
    static QString* sink = nullptr;
    sink = &printed;
    const auto previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext&, const QString& message) { *sink += message; });
    test::runTask(requestReview(&host.messenger));
    // Restored before the check, because a failing QVERIFY2 returns at once and would leave the
    // handler writing to a dead string.
    qInstallMessageHandler(previous);
    QVERIFY2(printed.startsWith("Failed to request review: MissingPluginError"),
             qPrintable(printed));

    engine::MethodChannel review(&host.messenger, kReviewChannelName);
    bool asked = false;
    review.SetMethodCallHandler([&](const engine::MethodCall& call, auto result) {
      asked = call.method == "requestReview" && call.arguments.IsNull();
      result->Success();
    });
    test::runTask(requestReview(&host.messenger));
    QVERIFY(asked);
  }
};

QTEST_GUILESS_MAIN(TestReviewRequestStorage)
#include "tst_review_request_storage.moc"
