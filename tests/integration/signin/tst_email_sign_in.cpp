// E-mail code sign-in against the devserver over real HTTP: code request, verification with the
// dev code, and the backend's refusals reaching the caller as UserException.
#include <QtTest>

#include "backend_rig.h"
#include "core/models/user_exception.h"

using namespace tavrin;
using test::BackendRig;

// Each test builds its own BackendRig, so sessions, faults and request counts do not carry over
// from one to the next.
class TestEmailSignIn : public QObject {
  Q_OBJECT

 private slots:
  void signsInWithTheMailedCode() {
    BackendRig rig;
    int events = 0;
    // Listening starts before the sign-in so that its event is counted, and the subscription is
    // kept in a variable for the rest of the test.
    const Subscription subscription =
        rig.auth->authStateChanges().listen([&](const AuthStateChange&) { ++events; });

    test::runTask(rig.auth->loginWithEmail("new.user@tavrin.test"));
    // The code is taken from the server's own options, so no mail has to be read.
    const auto user = test::runTask(rig.auth->verifyCode(rig.server->options().fixedEmailCode,
                                                         "WINDOWS", "new.user@tavrin.test"));

    QVERIFY(user);
    QCOMPARE(user->email, QString("new.user@tavrin.test"));
    QCOMPARE(user->registeredBy, std::optional(RegistrationSource::application));
    QVERIFY(rig.auth->session());
    QCOMPARE(rig.auth->sessionGeneration(), 1);
    // The session the backend issued is the one stored and accepted.
    const auto issued = rig.server->sessionByAccessToken(rig.auth->session()->accessToken);
    QVERIFY(issued);
    QCOMPARE(rig.store.values.value("access_token_v1"), issued->accessToken);
    // The event may be delivered after verifyCode has returned, so this keeps the event loop
    // running until the count is 1.
    QTRY_COMPARE(events, 1);
    // A further request made with the new session, which must lead back to the same user.
    const auto fetched = test::runTask(rig.network()->fetchCurrentUser());
    QCOMPARE(fetched.id, user->id);
  }

  void refusalsArriveAsUserException_data() {
    QTest::addColumn<bool>("verify");
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("message");
    // The verify column picks the call: false requests a code for the address, true verifies a
    // code.
    QTest::newRow("address the backend refuses") << false << "no-at-sign"
                                                 << "Invalid e-mail address";
    QTest::newRow("wrong code") << true << "user@tavrin.test"
                                << "Invalid or expired code";
  }
  void refusalsArriveAsUserException() {
    QFETCH(bool, verify);
    QFETCH(QString, email);
    QFETCH(QString, message);
    BackendRig rig;
    try {
      if (verify) {
        // No code has been requested in this fresh rig, so there is none that this one could
        // match.
        test::runTask(rig.auth->verifyCode("000000", "WINDOWS", email));
      } else {
        test::runTask(rig.auth->loginWithEmail(email));
      }
      QFAIL("the call succeeded");
    } catch (const UserException& error) {
      QCOMPARE(error.errors(), QStringList{message});
    }
    // A refusal must leave neither a session in memory nor anything in the store.
    QVERIFY(!rig.auth->session());
    QVERIFY(rig.store.values.isEmpty());
  }

  void unreachableBackendIsARequestError() {
    BackendRig rig;
    // A 503 is a failure of the request and not an answer meant for the user, so it must arrive as
    // RequestError and not as UserException.
    rig.server->setFault("/backend/auth/request-code", devserver::Fault{503});
    QVERIFY_THROWS_EXCEPTION(RequestError,
                             test::runTask(rig.auth->loginWithEmail("a@tavrin.test")));
    // A resend after the failure goes through.
    rig.server->clearFaults();
    test::runTask(rig.auth->loginWithEmail("a@tavrin.test"));
    // The failed request counts too: one with the fault and one resend make 2, so the client did
    // not retry by itself.
    QCOMPARE(rig.server->requestCount("/backend/auth/request-code"), 2);
  }
};

QTEST_GUILESS_MAIN(TestEmailSignIn)
#include "tst_email_sign_in.moc"
