// The start-up choices: the session's entry is the truth for starting at login, a failed write
// changes nothing, and the last server is dialed at most once per run.
#include <QTemporaryDir>
#include <QtTest>

#include "core/platform/preferences_store.h"
#include "core/platform/start_at_login.h"
#include "core/providers/startup_provider.h"
#include "core/services/preferences_service.h"
#include "core/utils/errors.h"
#include "fake_secure_store.h"
#include "task_runner.h"

using namespace tavrin;

namespace {

class FakeStartAtLogin : public StartAtLogin {
 public:
  QCoro::Task<bool> isEnabled() override {
    if (missing) throw MissingPluginError(QStringLiteral("tavrin_vpn/start_at_login"));
    co_return present;
  }
  QCoro::Task<void> setEnabled(bool enabled) override {
    ++writes;
    if (fail) throw PlatformError(QStringLiteral("io"), QStringLiteral("read-only"));
    present = enabled;
    co_return;
  }
  bool present = false;
  bool fail = false;
  bool missing = false;
  int writes = 0;
};

struct Fixture {
  Fixture() : store(std::make_shared<PreferencesStore>(dir.filePath("preferences.ini"))) {
    preferences = std::make_shared<PreferencesService>(store, secure.client());
    test::runTask(preferences->init());
  }
  std::unique_ptr<StartupProvider> provider() {
    return std::make_unique<StartupProvider>(preferences, entry);
  }
  QTemporaryDir dir;
  test::FakeSecureStore secure;
  std::shared_ptr<PreferencesStore> store;
  std::shared_ptr<PreferencesService> preferences;
  std::shared_ptr<FakeStartAtLogin> entry = std::make_shared<FakeStartAtLogin>();
};

}  // namespace

class TestStartupProvider : public QObject {
  Q_OBJECT

 private slots:
  // The desktop's settings may have removed or added the entry behind the app's back.
  void sessionEntryWinsOverTheStoredChoice_data() {
    QTest::addColumn<bool>("stored");
    QTest::addColumn<bool>("present");
    QTest::newRow("removed by the desktop") << true << false;
    QTest::newRow("added by the desktop") << false << true;
    QTest::newRow("agreeing") << true << true;
  }

  void sessionEntryWinsOverTheStoredChoice() {
    QFETCH(bool, stored);
    QFETCH(bool, present);
    Fixture f;
    test::runTask(f.preferences->setStartAtLogin(stored));
    f.entry->present = present;
    auto provider = f.provider();
    QCOMPARE(provider->startAtLogin(), stored);
    test::runTask(provider->init());
    QCOMPARE(provider->startAtLogin(), present);
    QCOMPARE(f.preferences->getStartAtLogin(), present);
    QCOMPARE(f.entry->writes, 0);
    QVERIFY(provider->isStartAtLoginAvailable());
  }

  // A host without the channel (no way to start at login there) hides the row.
  void hostWithoutTheChannelHidesTheSwitch() {
    Fixture f;
    f.entry->missing = true;
    auto provider = f.provider();
    test::runTask(provider->init());
    QVERIFY(!provider->isStartAtLoginAvailable());
  }

  void switchWritesTheEntryThenTheChoice() {
    Fixture f;
    auto provider = f.provider();
    QSignalSpy changed(provider.get(), &StartupProvider::changed);
    test::runTask(provider->setStartAtLogin(true));
    QVERIFY(f.entry->present);
    QVERIFY(provider->startAtLogin());
    QVERIFY(f.preferences->getStartAtLogin());
    QVERIFY(!provider->isChangingStartAtLogin());
    QVERIFY(changed.count() >= 1);

    test::runTask(provider->setConnectOnStart(true));
    QVERIFY(provider->connectOnStart());
    QVERIFY(f.preferences->getConnectOnStart());
    // Both choices outlive the run.
    auto next = f.provider();
    QVERIFY(next->startAtLogin());
    QVERIFY(next->connectOnStart());
  }

  void failedWriteLeavesTheSwitchAsItWas() {
    Fixture f;
    f.entry->fail = true;
    auto provider = f.provider();
    QVERIFY_THROWS_EXCEPTION(PlatformError, test::runTask(provider->setStartAtLogin(true)));
    QVERIFY(!provider->startAtLogin());
    QVERIFY(!provider->isChangingStartAtLogin());
    QVERIFY(!f.preferences->getStartAtLogin());
  }

  // The row's own call: the failure is told once with its notice, and nothing is left half done.
  void failedSwitchFromTheRowIsTold() {
    Fixture f;
    f.entry->fail = true;
    auto provider = f.provider();
    QStringList notices;
    provider->setErrorNotice([&](const QString& key) { notices.append(key); });
    provider->startSetStartAtLogin(true);
    QTRY_COMPARE(notices, QStringList{StartupProvider::kStartAtLoginFailedKey});
    QVERIFY(!provider->startAtLogin());
    QVERIFY(!provider->isChangingStartAtLogin());

    // The next switch goes through. It is over once the switch's wait for the written choice has
    // resumed: that wait hears the write queued, so a queued listener connected after it hears
    // the write after it has resumed.
    f.entry->fail = false;
    provider->startSetStartAtLogin(true);
    bool over = false;
    connect(
        f.store.get(), &PreferencesStore::flushed, this, [&over] { over = true; },
        Qt::QueuedConnection);
    QTRY_VERIFY(over);
    QVERIFY(provider->startAtLogin());
    QCOMPARE(notices.size(), 1);
  }

  void dialsTheLastServerOnlyWhenAsked_data() {
    QTest::addColumn<bool>("chosen");
    QTest::addColumn<bool>("signedIn");
    QTest::addColumn<bool>("canDial");
    QTest::addColumn<int>("dials");
    QTest::newRow("chosen, signed in, idle") << true << true << true << 1;
    QTest::newRow("not chosen") << false << true << true << 0;
    QTest::newRow("started signed out") << true << false << true << 0;
    QTest::newRow("tunnel already up or no server") << true << true << false << 0;
  }

  void dialsTheLastServerOnlyWhenAsked() {
    QFETCH(bool, chosen);
    QFETCH(bool, signedIn);
    QFETCH(bool, canDial);
    QFETCH(int, dials);
    Fixture f;
    test::runTask(f.preferences->setConnectOnStart(chosen));
    auto provider = f.provider();
    int dialed = 0;
    auto dial = [&dialed]() -> QCoro::Task<void> {
      ++dialed;
      co_return;
    };
    auto can = [canDial] { return canDial; };
    test::runTask(provider->connectIfAsked(signedIn, can, dial));
    // A second word of the start (a second window, a late signal) never dials again.
    test::runTask(provider->connectIfAsked(
        true, [] { return true; }, dial));
    QCOMPARE(dialed, dials);
  }
};

QTEST_GUILESS_MAIN(TestStartupProvider)
#include "tst_startup_provider.moc"
