// Signing in by e-mail, getting the user's record and the server catalogue, and signing out, as
// the screens drive it.
#include <QtTest>

#include "core/providers/servers_provider.h"
#include "user_provider_rig.h"

using namespace tavrin;
using test::runTask;
using test::UserProviderRig;

// Drives one account through its whole life against the rig's development server, checking the
// provider's view and the server's own records side by side.
class TestUserAccountFlow : public QObject {
  Q_OBJECT

 private slots:
  void signInByEmailFetchTheUserAndServersAndSignOut() {
    const QString email = QStringLiteral("flow@tavrin.test");
    UserProviderRig rig;
    UserProvider& provider = rig.provider();
    runTask(provider.init());
    QVERIFY(!provider.isAuthorized());
    // The start calls return before the work is done, so the spies must be attached first to catch
    // each finished signal.
    QSignalSpy codeSent(&provider, &UserProvider::loginWithEmailFinished);
    QSignalSpy verified(&provider, &UserProvider::verifyCodeFinished);

    provider.startLoginWithEmail(email);
    QTRY_COMPARE(codeSent.size(), 1);
    QCOMPARE(codeSent.first().first().toBool(), true);
    provider.startVerifyCode(QStringLiteral("111111"), QStringLiteral("WINDOWS"), email);
    QTRY_COMPARE(verified.size(), 1);
    QCOMPARE(verified.first().first().toBool(), true);

    QVERIFY(provider.isAuthorized());
    // The user's record may land after the verify signal, hence the retrying compare.
    QTRY_COMPARE(provider.userData().toMap().value("email").toString(), email);
    const auto devUser = rig.backend.server->userByEmail(email);
    QVERIFY(devUser.has_value());
    QCOMPARE(provider.user()->id, devUser->id);
    // Copied before logout, since it is needed afterwards to ask the server about the ended
    // session.
    const QString accessToken = rig.backend.auth->session()->accessToken;

    // The catalogue comes over the signed-in session.
    ServersProvider servers(rig.backend.network(), rig.preferences);
    runTask(servers.loadServers(/*forceRefresh=*/true));
    QVERIFY(servers.loadingState() == ServersLoadingState::loaded);
    QVERIFY(!servers.servers().isEmpty());

    runTask(provider.logout());
    QVERIFY(!provider.isAuthorized());
    QTRY_COMPARE(rig.routerRefreshes, 1);
    QVERIFY(provider.userData().isNull());
    // Signing out has to end the session on the server too, not just forget it locally.
    QVERIFY(!rig.backend.server->sessionByAccessToken(accessToken).has_value());
    // The whole run must pass without a single notice to the user.
    QVERIFY(rig.notices.isEmpty());
  }
};

QTEST_GUILESS_MAIN(TestUserAccountFlow)
#include "tst_user_account_flow.moc"
