// Starts a copy of the real bundle and reads the diagnostics log it writes to the user's state
// folder.
#include <QDirIterator>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>

namespace {

// Copies file by file and creates each target's parent folder on the way, so empty folders are not
// carried over. `from` must have no trailing slash: with "/b", the source "/b/data/app.so" leaves
// "/data/app.so" to append to `to`. The first failure stops the copy and leaves what was already
// written.
bool CopyTree(const QString& from, const QString& to) {
  QDirIterator it(from, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString source = it.next();
    const QString target = to + source.mid(from.size());
    if (!QDir().mkpath(QFileInfo(target).path()) || !QFile::copy(source, target)) return false;
  }
  return true;
}

// A log that cannot be opened yet gives an empty list, which lets QTRY_COMPARE keep polling until
// the program has written it.
QStringList LogLines(const QString& stateHome) {
  QFile log(stateHome + "/tavrin-vpn/morvekvpn-diagnostics.log");
  if (!log.open(QIODevice::ReadOnly)) return {};
  QStringList messages;
  for (const QString& line : QString::fromUtf8(log.readAll()).split('\n', Qt::SkipEmptyParts)) {
    // Drops everything up to the first space, so "T Application started" becomes "Application
    // started".
    messages << line.section(' ', 1);  // without the timestamp
  }
  return messages;
}

}  // namespace

class TestStartup : public QObject {
  Q_OBJECT

 private:
  // Replaced before every test, since a test may delete files from its copy; the folders below
  // last for the whole run.
  std::unique_ptr<QTemporaryDir> bundle_;
  QTemporaryDir home_;
  QTemporaryDir state_;
  QTemporaryDir runtime_;
  QProcess process_;

  // QVERIFY returns only from this helper, so a failed start is recorded but the calling test goes
  // on.
  void Start() {
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("XDG_RUNTIME_DIR", runtime_.path());
    env.insert("XDG_CONFIG_HOME", home_.path());
    env.insert("XDG_STATE_HOME", state_.path());
    // The simulated tunnel: the real one needs the privileged helper on the system bus.
    env.insert("TAVRIN_TUNNEL_DRIVER", "simulator");
    env.remove("LOCALAPPDATA");
    process_.setProcessEnvironment(env);
    process_.start(bundle_->filePath("tavrin_vpn"), {});
    QVERIFY(process_.waitForStarted(10000));
  }

 private slots:
  void init() {
    bundle_ = std::make_unique<QTemporaryDir>();
    QVERIFY(CopyTree(BUNDLE_DIR, bundle_->path()));
    // state_ outlives the single test, and lines left by the previous one could spoil the log
    // comparisons.
    QFile::remove(state_.filePath("tavrin-vpn/morvekvpn-diagnostics.log"));
    QFile(bundle_->filePath("tavrin_vpn"))
        .setPermissions(QFileDevice::ExeOwner | QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  }

  void cleanup() {
    // Ends a process the test left running; after a test that already saw it exit, there is
    // nothing left to stop.
    process_.terminate();
    process_.waitForFinished(10000);
  }

  void startsAndLogsItsStart() {
    Start();
    QByteArray seen;
    // The comma expression adds new output at each poll before searching, so the text is found
    // even when it arrives in pieces.
    QTRY_VERIFY_WITH_TIMEOUT(
        (seen += process_.readAllStandardError(), seen.contains("first frame rendered")), 30000);
    // A first start: nothing stored yet in the keyring.
    QTRY_COMPARE(LogLines(state_.path()),
                 (QStringList{"Application started", "Stored session missing or incomplete",
                              "Session restored: false"}));
  }

  // What a desktop session sends at log-out: the app goes down in order on its own thread,
  // exits with 0 and leaves its diagnostics log whole.
  void terminationSignalsEndCleanly_data() {
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM") << SIGTERM;
    QTest::newRow("SIGINT") << SIGINT;
  }

  void terminationSignalsEndCleanly() {
    QFETCH(int, signal);
    Start();
    QByteArray console;
    QTRY_VERIFY_WITH_TIMEOUT(
        (console += process_.readAllStandardError(), console.contains("first frame rendered")),
        30000);
    const QStringList started{"Application started", "Stored session missing or incomplete",
                              "Session restored: false"};
    // Waits for the full log before signalling, so the same comparison after the exit shows that
    // shutdown neither lost nor added lines.
    QTRY_COMPARE(LogLines(state_.path()), started);

    QCOMPARE(::kill(static_cast<pid_t>(process_.processId()), signal), 0);
    QVERIFY(process_.waitForFinished(15000));
    console += process_.readAllStandardError();
    QCOMPARE(process_.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process_.exitCode(), 0);
    // Qt prints warnings of this kind when objects or timers are handled from the wrong thread;
    // `console` holds the output from before and after the signal.
    QVERIFY2(!console.contains("QObject::"), console.constData());
    QVERIFY2(!console.contains("Timers cannot"), console.constData());
    QCOMPARE(LogLines(state_.path()), started);
  }

  void aMissingEnvironmentFileStopsStartUp() {
    QVERIFY(QFile::remove(bundle_->filePath("data/app_assets/assets/.env")));
    Start();
    QTRY_COMPARE_WITH_TIMEOUT(
        LogLines(state_.path()),
        (QStringList{"Application started", "Unhandled error: FileNotFoundError"}), 30000);
  }
};

QTEST_GUILESS_MAIN(TestStartup)
#include "tst_startup.moc"
