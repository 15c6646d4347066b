/*
 * Checks how SessionModel judges its two expiry times against a clock and how strictly it reads
 * its JSON form. The predicates are tried on a FakeClock that is never advanced, so an offset of
 * exactly 0 or 120 s is still exact when the model compares it. The JSON tests need no clock: they
 * check the key names and types that fromJson() accepts, and that it throws TypeError for the
 * rest.
 */
#include <QJsonDocument>
#include <QtTest>

#include "core/models/session_model.h"
#include "core/utils/errors.h"
#include "core/utils/fake_clock.h"

using namespace tavrin;

class TestSessionModel : public QObject {
  Q_OBJECT

 private slots:
  void predicates_data() {
    QTest::addColumn<qint64>("accessLeftMs");
    QTest::addColumn<qint64>("refreshLeftMs");
    QTest::addColumn<bool>("accessValid");
    QTest::addColumn<bool>("refreshValid");
    QTest::addColumn<bool>("needsRefresh");
    // These three rows fix the threshold: a refresh is due with 120 s or less left on the access
    // token, though the token itself is still valid.
    QTest::newRow("121 s left") << 121'000LL << 86'400'000LL << true << true << false;
    QTest::newRow("exactly 120 s left") << 120'000LL << 86'400'000LL << true << true << true;
    QTest::newRow("119 s left") << 119'000LL << 86'400'000LL << true << true << true;
    // A token whose expiry equals the present moment already counts as expired.
    QTest::newRow("access expiring now") << 0LL << 86'400'000LL << false << true << true;
    QTest::newRow("access gone") << -5'000LL << 86'400'000LL << false << true << true;
    // With the refresh token expired there is nothing to refresh with, so needsRefresh() is false
    // although the access token has only 60 s left.
    QTest::newRow("refresh expiring now") << 60'000LL << 0LL << true << false << false;
    QTest::newRow("both gone") << -5'000LL << -1LL << false << false << false;
  }
  void predicates() {
    QFETCH(qint64, accessLeftMs);
    QFETCH(qint64, refreshLeftMs);
    QFETCH(bool, accessValid);
    QFETCH(bool, refreshValid);
    QFETCH(bool, needsRefresh);
    FakeClock clock;
    const SessionModel session{"a", clock.now().addMSecs(accessLeftMs), "r",
                               clock.now().addMSecs(refreshLeftMs)};
    QCOMPARE(session.isAccessTokenValid(clock), accessValid);
    QCOMPARE(session.isRefreshTokenValid(clock), refreshValid);
    // Full expiry depends on the refresh token alone: with the access token gone and a day left on
    // the other, the session is not fully expired.
    QCOMPARE(session.isFullyExpired(clock), !refreshValid);
    QCOMPARE(session.needsRefresh(clock), needsRefresh);
  }

  void decodesBackendKeys() {
    const auto json = QJsonDocument::fromJson(
        R"({"access_token":"a","expiresAt":1000,"refresh_token":"r","refreshExpiresAt":-2})");
    const SessionModel session = SessionModel::fromJson(json.object());
    QCOMPARE(session.accessToken, QString("a"));
    QCOMPARE(session.expiresAt.toMSecsSinceEpoch(), 1000);
    QCOMPARE(session.refreshToken, QString("r"));
    // Expiry times are milliseconds since 1970, and a negative one is read as it stands, not
    // refused.
    QCOMPARE(session.refreshExpiresAt.toMSecsSinceEpoch(), -2);
  }

  void rejectsMissingOrMistypedKeys_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::newRow("no refresh token")
        << QByteArray(R"({"access_token":"a","expiresAt":1,"refreshExpiresAt":2})");
    QTest::newRow("expiry as text") << QByteArray(
        R"({"access_token":"a","expiresAt":"1","refresh_token":"r","refreshExpiresAt":2})");
    QTest::newRow("token as number") << QByteArray(
        R"({"access_token":1,"expiresAt":1,"refresh_token":"r","refreshExpiresAt":2})");
    // JSON has a single number type, so a fraction has to be refused explicitly; it must not be
    // cut down to 1.
    QTest::newRow("fractional expiry") << QByteArray(
        R"({"access_token":"a","expiresAt":1.5,"refresh_token":"r","refreshExpiresAt":2})");
  }
  void rejectsMissingOrMistypedKeys() {
    QFETCH(QByteArray, json);
    QVERIFY_THROWS_EXCEPTION(TypeError,
                             SessionModel::fromJson(QJsonDocument::fromJson(json).object()));
  }
};

QTEST_GUILESS_MAIN(TestSessionModel)
#include "tst_session_model.moc"
