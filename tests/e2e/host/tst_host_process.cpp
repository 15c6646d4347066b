// Drives the real tavrin_vpn executable from outside.
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

class TestHostProcess : public QObject {
  Q_OBJECT

 private:
  void Start(QProcess& process, const QString& program, const QStringList& arguments,
             const QString& working_directory, const QString& home = {}) {
    auto env = QProcessEnvironment::systemEnvironment();
    if (!home.isEmpty()) {
      // One copy runs per configuration folder, which follows the home here.
      env.insert("HOME", home);
      env.remove("XDG_CONFIG_HOME");
    }
    env.insert("QT_QPA_PLATFORM", "offscreen");
    // A session's runtime folder, as a desktop login provides; Qt complains without one.
    env.insert("XDG_RUNTIME_DIR", runtime_.path());
    // The simulated tunnel: the real one needs the privileged helper on the system bus.
    env.insert("TAVRIN_TUNNEL_DRIVER", "simulator");
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(working_directory);
    process.start(program, arguments);
    QVERIFY2(process.waitForStarted(10000), qPrintable(process.errorString()));
  }

  static QStringList StderrLines(QProcess& process) {
    return QString::fromUtf8(process.readAllStandardError()).split('\n', Qt::SkipEmptyParts);
  }

  // Waits until the process has written `line` to its standard error, collected in `seen`.
  static bool WaitForLine(QProcess& process, QByteArray& seen, const QByteArray& line) {
    return QTest::qWaitFor(
        [&] {
          seen += process.readAllStandardError();
          return seen.contains(line);
        },
        30000);
  }

  static void EndCleanly(QProcess& process) {
    process.terminate();
    QVERIFY(process.waitForFinished(15000));
    QCOMPARE(process.exitCode(), 0);
  }

  QTemporaryDir runtime_;

 private slots:
  // Started from another folder, it still finds data/app.so beside itself, shows the first
  // frame, and a close ends it with 0.
  void rendersAndClosesCleanly() {
    QTemporaryDir elsewhere;
    QProcess process;
    Start(process, HOST_PATH, {"--an-argument"}, elsewhere.path());
    QByteArray seen;
    QTRY_VERIFY_WITH_TIMEOUT(
        (seen += process.readAllStandardError(), seen.contains("HostWindow: first frame rendered")),
        30000);
    process.terminate();
    QVERIFY(process.waitForFinished(15000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
  }

  // A second start under the same home shows the running window and ends with 0; under another
  // home it is a copy of its own.
  void secondStartHandsOverPerHome_data() {
    QTest::addColumn<bool>("same_home");
    QTest::newRow("same home") << true;
    QTest::newRow("different homes") << false;
  }

  void secondStartHandsOverPerHome() {
    QFETCH(bool, same_home);
    QTemporaryDir home_a, home_b;
    QProcess first, second;
    QByteArray first_seen, second_seen;
    Start(first, HOST_PATH, {}, home_a.path(), home_a.path());
    QVERIFY(WaitForLine(first, first_seen, "HostWindow: first frame rendered"));
    Start(second, HOST_PATH, {}, home_a.path(), same_home ? home_a.path() : home_b.path());
    if (same_home) {
      QVERIFY(second.waitForFinished(30000));
      QCOMPARE(second.exitCode(), 0);
      QVERIFY(second.readAllStandardError().contains("already running"));
      QVERIFY(WaitForLine(first, first_seen, "HostWindow: shown for another start"));
    } else {
      QVERIFY(WaitForLine(second, second_seen, "HostWindow: first frame rendered"));
      EndCleanly(second);
      QVERIFY(!first_seen.contains("shown for another start"));
    }
    EndCleanly(first);
  }

  // Started at login the window starts iconified; another start at login leaves it so, and a
  // start by the person brings it up.
  void minimizedStartShowsTheWindowOnlyWhenAsked() {
    QTemporaryDir home;
    QProcess first;
    QByteArray seen;
    Start(first, HOST_PATH, {"--minimized"}, home.path(), home.path());
    // It holds the lock once its socket is there.
    QTRY_VERIFY_WITH_TIMEOUT(
        !QDir(runtime_.path()).entryList({"tavrin-vpn-*.sock"}, QDir::System).isEmpty(), 30000);
    QProcess at_login;
    Start(at_login, HOST_PATH, {"--minimized"}, home.path(), home.path());
    QVERIFY(at_login.waitForFinished(30000));
    QCOMPARE(at_login.exitCode(), 0);

    QProcess by_hand;
    Start(by_hand, HOST_PATH, {}, home.path(), home.path());
    QVERIFY(by_hand.waitForFinished(30000));
    QCOMPARE(by_hand.exitCode(), 0);
    QVERIFY(WaitForLine(first, seen, "HostWindow: shown for another start"));
    QVERIFY(WaitForLine(first, seen, "HostWindow: first frame rendered"));
    // Only the start by the person asked for the window.
    QCOMPARE(seen.count("shown for another start"), 1);
    EndCleanly(first);
  }

  void libraryProblemsEndWithOneLine_data() {
    QTest::addColumn<QString>("library");
    QTest::addColumn<QString>("expected");
    QTest::newRow("missing app.so") << QString() << "is missing";
    QTest::newRow("no entry point") << NO_ENTRY_APP_PATH << "has no entry point tavrin_app_main";
  }

  void libraryProblemsEndWithOneLine() {
    QFETCH(QString, library);
    QFETCH(QString, expected);
    QTemporaryDir bundle;
    const QString program = bundle.filePath("tavrin_vpn");
    QVERIFY(QFile::copy(HOST_PATH, program));
    if (!library.isEmpty()) {
      QVERIFY(QDir(bundle.path()).mkpath("data"));
      QVERIFY(QFile::copy(library, bundle.filePath("data/app.so")));
    }
    QProcess process;
    Start(process, program, {}, bundle.path());
    QVERIFY(process.waitForFinished(15000));
    QCOMPARE(process.exitCode(), 1);
    const QStringList lines = StderrLines(process);
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines.first().startsWith("tavrin_vpn: ") && lines.first().contains(expected),
             qPrintable(lines.first()));
  }
};

QTEST_GUILESS_MAIN(TestHostProcess)
#include "tst_host_process.moc"
