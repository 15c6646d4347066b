#include <QTemporaryDir>
#include <QtTest>

#include "core/platform/environment_file.h"

using namespace tavrin;

class TestEnvironmentFile : public QObject {
  Q_OBJECT

 private slots:
  void parsesKeyValueLines() {
    const auto env = EnvironmentFile::parse(
        "# OAuth client\n\nGOOGLE_WINDOWS_CLIENT_ID = abc.apps\r\n"
        "GOOGLE_WINDOWS_CLIENT_SECRET=\"s3=cr3t\"\nexport EMPTY=\nnot a pair\n=novalue\n"
        "export #OLD_ID=xyz\n");
    QCOMPARE(env.value("GOOGLE_WINDOWS_CLIENT_ID"), QString("abc.apps"));
    QCOMPARE(env.value("GOOGLE_WINDOWS_CLIENT_SECRET"), QString("s3=cr3t"));
    QVERIFY(env.contains("EMPTY"));
    QCOMPARE(env.size(), 3);
  }

  void missingOrEmptyFileFails_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("create");
    QTest::addColumn<QString>("error");
    QTest::newRow("missing") << QByteArray() << false << "FileNotFoundError";
    QTest::newRow("empty") << QByteArray() << true << "EmptyEnvFileError";
    QTest::newRow("only comments") << QByteArray("# nothing\n\n") << true << "EmptyEnvFileError";
  }

  void missingOrEmptyFileFails() {
    QFETCH(QByteArray, content);
    QFETCH(bool, create);
    QFETCH(QString, error);
    QTemporaryDir dir;
    const QString path = dir.filePath(".env");
    if (create) {
      QFile file(path);
      QVERIFY(file.open(QIODevice::WriteOnly));
      file.write(content);
    }
    try {
      EnvironmentFile::load(path);
      QFAIL("loaded");
    } catch (const AppError& e) {
      QCOMPARE(e.typeName(), error);
    }
  }
};

QTEST_APPLESS_MAIN(TestEnvironmentFile)
#include "tst_environment_file.moc"
