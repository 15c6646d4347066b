// Where the splash leads, the privacy agreement, the security warning and the
// permission request.
#include <QtTest>

#include "core/async/completion.h"
#include "core/providers/onboarding_provider.h"
#include "core/services/push_notifications_service.h"
#include "router/app_router.h"
#include "task_runner.h"

using namespace tavrin;
using tavrin::test::runTask;

namespace {

// Runs the onboarding provider against in-memory flags, a counting push service and a real router
// with no screens. The provider reads the flags to pick a route, writes them as the user moves on,
// and navigates through the router, so the tests look at the flags and the stack afterwards.
// Switches in the fakes and in the test object make a store write, the push request or the IP
// lookup fail, or hold the permission step open. Everything is rebuilt before each test, and
// runTask drives the coroutines to their end.
class FakeFlags : public OnboardingFlags {
 public:
  bool privacyAccepted = false;
  bool warningShowed = false;
  bool pushRequested = false;
  bool failWrites = false;

  bool getIsPrivacyNoticeAccepted() const override { return privacyAccepted; }
  bool getIsWarningShowed() const override { return warningShowed; }
  bool wasPushRequested() const override { return pushRequested; }
  QCoro::Task<void> setPrivacyNoticeAccepted() override { return write(privacyAccepted); }
  QCoro::Task<void> setWarningShowed() override { return write(warningShowed); }
  QCoro::Task<void> setPushRequested() override { return write(pushRequested); }

 private:
  // The three setters share this and pass their own flag by reference. With failWrites set, the
  // exception is kept in the task and rethrown to whoever awaits it, and the flag stays as it was.
  QCoro::Task<void> write(bool& flag) {
    if (failWrites) throw std::runtime_error("store unavailable");
    flag = true;
    co_return;
  }
};

class FakePush : public PushNotificationsService {
 public:
  int requests = 0;
  bool fail = false;
  QCoro::Task<void> init() override { co_return; }
  QCoro::Task<void> requestPermission() override {
    // Counted before the failure, so a refused attempt counts as a request too.
    ++requests;
    if (fail) throw std::runtime_error("denied");
    co_return;
  }
};

}  // namespace

class TestOnboardingProvider : public QObject {
  Q_OBJECT

 private:
  std::shared_ptr<FakeFlags> flags_;
  std::shared_ptr<FakePush> push_;
  std::unique_ptr<AppRouter> router_;
  bool signedIn_ = false;
  bool ipFails_ = false;
  // Null lets the permission step finish at once. When a test sets it, the step stays suspended
  // until setValue() is called.
  std::shared_ptr<detail::Completion<void>> permission_;
  std::unique_ptr<OnboardingProvider> provider_;

 private slots:
  // Qt Test calls this before each test function and each data row, so no flag, stack or pending
  // permission carries over.
  void init() {
    flags_ = std::make_shared<FakeFlags>();
    push_ = std::make_shared<FakePush>();
    router_ = std::make_unique<AppRouter>(nullptr);
    // Captures this rather than the value, so a test may change signedIn_ after init() and the
    // next navigation sees it.
    router_->setRedirect([this](const QString& path) { return appRedirect(path, signedIn_); });
    signedIn_ = false;
    ipFails_ = false;
    permission_.reset();
    provider_ = std::make_unique<OnboardingProvider>(
        flags_, push_,
        [this]() -> QCoro::Task<QVariantMap> {
          if (ipFails_) throw std::runtime_error("offline");
          co_return QVariantMap{{"location", "Berlin, Germany"},
                                {"ipAddress", "203.0.113.7"},
                                {"isp", "Example Net"}};
        },
        router_.get(), [this] { return signedIn_; },
        [this]() -> QCoro::Task<void> {
          if (permission_) co_await permission_->wait();
        });
  }

  void splashLeadsByFlags_data() {
    QTest::addColumn<bool>("signedIn");
    QTest::addColumn<bool>("privacyAccepted");
    QTest::addColumn<bool>("warningShowed");
    QTest::addColumn<QString>("target");
    QTest::newRow("fresh install") << false << false << false << "/privacy-notice";
    QTest::newRow("notice accepted") << false << true << false << "/security-warning";
    QTest::newRow("both seen") << false << true << true << "/login";
    // The notice is decided first: a warning already seen does not let the user past an unaccepted
    // notice.
    QTest::newRow("only the warning seen") << false << false << true << "/privacy-notice";
    QTest::newRow("signed in") << true << false << false << "/main";
  }
  void splashLeadsByFlags() {
    QFETCH(bool, signedIn);
    QFETCH(bool, privacyAccepted);
    QFETCH(bool, warningShowed);
    QFETCH(QString, target);
    signedIn_ = signedIn;
    flags_->privacyAccepted = privacyAccepted;
    flags_->warningShowed = warningShowed;
    runTask(provider_->navigateFromSplash());
    QCOMPARE(router_->stackPaths(), QStringList{target});
    // A signed-in user skips both screens, yet both flags must end up set; in this row they start
    // as false.
    if (signedIn) QVERIFY(flags_->privacyAccepted && flags_->warningShowed);
  }

  void agreementStoresTheFlagAndMovesOn() {
    router_->go("/privacy-notice");
    QSignalSpy changes(provider_.get(), &OnboardingProvider::changed);
    // ignoreMessage also expects: the test fails if one of these messages does not appear.
    QTest::ignoreMessage(QtDebugMsg, "OnboardingProvider: Starting agreement process");
    QTest::ignoreMessage(QtDebugMsg, "OnboardingProvider: Requesting permissions");
    QTest::ignoreMessage(QtDebugMsg, "OnboardingProvider: Permissions requested successfully");
    runTask(provider_->completePrivacyOnboarding());
    QVERIFY(flags_->privacyAccepted);
    QCOMPARE(router_->stackPaths(), QStringList{"/security-warning"});
    QVERIFY(!provider_->isProcessing());
    // Two signals for the whole run, and isProcessing() is already false again by then.
    QCOMPARE(changes.count(), 2);
  }

  void aSecondTapWhileProcessingIsIgnored() {
    router_->go("/privacy-notice");
    permission_ = detail::Completion<void>::create();
    // The coroutine runs at once up to the open permission step, so isProcessing() is true as soon
    // as this call returns. The task must be kept, as it is awaited further down.
    auto first = provider_->completePrivacyOnboarding();
    QVERIFY(provider_->isProcessing());
    QTest::ignoreMessage(QtDebugMsg, "OnboardingProvider: Already processing, ignoring tap");
    // The second call ends by itself while the first is still suspended, and the stack shows that
    // it did not navigate.
    runTask(provider_->completePrivacyOnboarding());
    QCOMPARE(router_->stackPaths(), QStringList{"/privacy-notice"});
    // Opens the permission step; only then can the first call finish, clear the processing state
    // and move to the warning.
    permission_->setValue();
    runTask(std::move(first));
    QVERIFY(!provider_->isProcessing());
    QCOMPARE(router_->stackPaths(), QStringList{"/security-warning"});
  }

  void aFailedAgreementStillMovesOnWithoutTheFlag() {
    router_->go("/privacy-notice");
    // Makes the flag write throw. The user must not be stuck on the notice because of it: the
    // route still changes and processing ends, but the flag stays false.
    flags_->failWrites = true;
    QTest::ignoreMessage(QtDebugMsg,
                         "OnboardingProvider: Error completing "
                         "privacy onboarding: store unavailable");
    runTask(provider_->completePrivacyOnboarding());
    QVERIFY(!flags_->privacyAccepted);
    QCOMPARE(router_->stackPaths(), QStringList{"/security-warning"});
    QVERIFY(!provider_->isProcessing());
  }

  void leavingTheWarningRecordsIt() {
    router_->go("/security-warning");
    provider_->skipSecurityWarning();
    // Nothing awaits skipSecurityWarning() here, so a turn of the event loop lets any queued rest
    // of it run before the checks.
    QCoreApplication::processEvents();
    QVERIFY(flags_->warningShowed);
    QCOMPARE(router_->stackPaths(), QStringList{"/login"});
  }

  void publicIpIsPublished() {
    QSignalSpy changes(provider_.get(), &OnboardingProvider::changed);
    runTask(provider_->onSecurityWarningScreenOpened());
    QCOMPARE(provider_->ipInfo().toMap().value("ipAddress").toString(),
             QStringLiteral("203.0.113.7"));
    QCOMPARE(changes.count(), 1);
  }

  void aFailedLookupKeepsLoading() {
    // The lookup throws. The provider must catch it and log its text, since runTask would
    // otherwise pass the exception on, and ipInfo stays null.
    ipFails_ = true;
    QTest::ignoreMessage(QtDebugMsg,
                         "OnboardingProvider: Error loading security warning IP info: offline");
    runTask(provider_->onSecurityWarningScreenOpened());
    QVERIFY(provider_->ipInfo().isNull());
  }

  void permissionIsAskedOncePerInstallation() {
    runTask(provider_->requestMissingPermissionsOnMain());
    runTask(provider_->requestMissingPermissionsOnMain());
    // The second call finds pushRequested set by the first and asks nothing.
    QCOMPARE(push_->requests, 1);
    QVERIFY(flags_->pushRequested);
  }

  void aFailedPermissionRequestIsRepeated() {
    push_->fail = true;
    QTest::ignoreMessage(QtDebugMsg,
                         "OnboardingProvider: Error requesting missing "
                         "permissions on main open: denied");
    runTask(provider_->requestMissingPermissionsOnMain());
    // The flag is written only after a request that succeeded, so a failed one leaves the way open
    // for another try on the next call.
    QVERIFY(!flags_->pushRequested);
    push_->fail = false;
    runTask(provider_->requestMissingPermissionsOnMain());
    QCOMPARE(push_->requests, 2);
    QVERIFY(flags_->pushRequested);
  }

  void desktopPushServiceOnlyLogs() {
    MacOSPushNotificationsService service;
    // The expected log line and a normal return are the whole check; the request itself must not
    // throw.
    QTest::ignoreMessage(QtDebugMsg,
                         "MacOSPushNotificationsService: Push notifications "
                         "are not supported on macOS");
    runTask(service.requestPermission());
  }
};

QTEST_GUILESS_MAIN(TestOnboardingProvider)
#include "tst_onboarding_provider.moc"
