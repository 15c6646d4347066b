// Drives the real tavrin_vpn executable from outside.
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

class TestHostProcess : public QObject {
  Q_OBJECT

 private:
  void Start(QProcess& process, const QString& program, const QStringList& arguments,
             const QString& working_directory) {
    auto env = QProcessEnvironment::systemEnvironment();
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
