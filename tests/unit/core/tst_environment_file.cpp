/*
 * Checks how settings files of KEY=value lines are read, merged and judged. Text goes through
 * parse(), which load() and loadTrusted() apply to a file: load() throws when the file is missing
 * or yields no pair, while loadTrusted() returns nothing unless owner and permissions fit.
 * overlay() then lays one set over another, and backendBaseUrl() picks out a single setting and
 * accepts it only in a narrow form. Refusals must show up both as a Qt warning and in the captured
 * diagnostics, so most expectations are set up before the call under test.
 */
#include <QTemporaryDir>
#include <QtTest>

#if defined(Q_OS_UNIX)
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "core/platform/environment_file.h"
#include "diagnostics_capture.h"

using namespace tavrin;

class TestEnvironmentFile : public QObject {
  Q_OBJECT

 private slots:
  void parsesKeyValueLines() {
    // Of these eight lines three become pairs. The comment, the blank line, the line without an
    // equals sign, the one without a key and the one whose key starts with # after "export" are
    // skipped without an error.
    const auto env = EnvironmentFile::parse(
        "# OAuth client\n\nGOOGLE_WINDOWS_CLIENT_ID = abc.apps\r\n"
        "GOOGLE_WINDOWS_CLIENT_SECRET=\"s3=cr3t\"\nexport EMPTY=\nnot a pair\n=novalue\n"
        "export #OLD_ID=xyz\n");
    // Spaces around the equals sign and the carriage return of a Windows line ending are not part
    // of key or value.
    QCOMPARE(env.value("GOOGLE_WINDOWS_CLIENT_ID"), QString("abc.apps"));
    // The line is split at its first equals sign only, so the second one stays in the value, and
    // the surrounding quotes are removed.
    QCOMPARE(env.value("GOOGLE_WINDOWS_CLIENT_SECRET"), QString("s3=cr3t"));
    // value() would give an empty string for an absent key too, so contains() is what proves that
    // the pair was kept and its "export" prefix dropped.
    QVERIFY(env.contains("EMPTY"));
    QCOMPARE(env.size(), 3);
  }

  void missingOrEmptyFileFails_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("create");
    QTest::addColumn<QString>("error");
    // "missing" never creates the file, whereas the other two rows create one that holds no pair;
    // the two cases must be told apart by error type.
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
    // Catching the common base lets one body check both failures by type name. QFAIL returns from
    // the function, so reaching it is not mistaken for a thrown error.
    try {
      EnvironmentFile::load(path);
      QFAIL("loaded");
    } catch (const AppError& e) {
      QCOMPARE(e.typeName(), error);
    }
  }

  void overlayReplacesKeyByKey() {
    // B is replaced, C is added and A is untouched. D and E meet an empty value, bare or as a pair
    // of quotes, and keep "bundled"; F is empty and has nothing to keep, so it is not added at
    // all.
    auto env = EnvironmentFile::parse("A=bundled\nB=bundled\nD=bundled\nE=bundled\n");
    // An empty value, as in an uncommented template line, keeps the bundled one.
    env.overlay(EnvironmentFile::parse("B=system\nC=system\nD=\nE=\"\"\nF=\n"));
    QCOMPARE(env.value("A"), QString("bundled"));
    QCOMPARE(env.value("B"), QString("system"));
    QCOMPARE(env.value("C"), QString("system"));
    QCOMPARE(env.value("D"), QString("bundled"));
    QCOMPARE(env.value("E"), QString("bundled"));
    QVERIFY(!env.contains("F"));
  }

  void backendBaseUrl_data() {
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("url");  // empty: none; null: refused with a warning
    // A "" literal gives a QString that is empty but not null, while QString() is null. The test
    // body relies on this: isEmpty() means no URL is chosen, and isNull() means in addition that a
    // warning is due.
    QTest::newRow("absent") << "OTHER=1"
                            << "";
    QTest::newRow("empty") << "BACKEND_BASE_URL="
                           << "";
    QTest::newRow("https") << "BACKEND_BASE_URL=https://staging.example.org/backend"
                           << "https://staging.example.org/backend";
    // Plain http is accepted for loopback hosts only, where the traffic does not leave the
    // machine; the IPv4, IPv6 and name forms each have a row.
    QTest::newRow("http on 127.0.0.1") << "BACKEND_BASE_URL=http://127.0.0.1:9123/backend"
                                       << "http://127.0.0.1:9123/backend";
    QTest::newRow("http on ::1") << "BACKEND_BASE_URL=http://[::1]:9123/backend"
                                 << "http://[::1]:9123/backend";
    QTest::newRow("http on localhost") << "BACKEND_BASE_URL=http://localhost:9123/"
                                       << "http://localhost:9123/";
    // A private network address gets no exception: http to it is refused just like http to a
    // public name.
    QTest::newRow("http across a network")
        << "BACKEND_BASE_URL=http://10.0.0.5/backend" << QString();
    QTest::newRow("http to a name") << "BACKEND_BASE_URL=http://example.org/backend" << QString();
    QTest::newRow("other scheme") << "BACKEND_BASE_URL=file:///etc/passwd" << QString();
    // The third slash ends an empty host, so "backend" is the path here and there is no server to
    // talk to.
    QTest::newRow("no host") << "BACKEND_BASE_URL=https:///backend" << QString();
    QTest::newRow("relative") << "BACKEND_BASE_URL=backend" << QString();
    // https alone is not enough: a user name and password, or a query as in the next row, also
    // rule the address out.
    QTest::newRow("credentials") << "BACKEND_BASE_URL=https://u:p@example.org/" << QString();
    QTest::newRow("query") << "BACKEND_BASE_URL=https://example.org/?x=1" << QString();
  }

  void backendBaseUrl() {
    QFETCH(QString, line);
    QFETCH(QString, url);
    // This has to come before the call. It also makes the warning compulsory, since a test fails
    // when a message it announced never arrives.
    if (url.isNull()) QTest::ignoreMessage(QtWarningMsg, QRegularExpression("BACKEND_BASE_URL"));
    test::DiagnosticsCapture diagnostics;
    const auto chosen = EnvironmentFile::parse(line.toUtf8()).backendBaseUrl();
    QCOMPARE(chosen.has_value(), !url.isEmpty());
    // The text comes back exactly as configured, including the trailing slash in the localhost
    // row.
    if (chosen) QCOMPARE(chosen->toString(), url);
    // A refusal is in the log that users send in, without the value.
    QCOMPARE(diagnostics.messages(),
             url.isNull()
                 ? QStringList{"BACKEND_BASE_URL ignored: not https or http on this machine"}
                 : QStringList{});
  }

#if defined(Q_OS_UNIX)
  // Only a file no one but its owner (root; here the test's own user) could have written is read:
  // anything else might let another user send the app, and the tokens, to a backend of theirs.
  void trustedFileOnlyWhenOnlyItsOwnerCanWriteIt_data() {
    QTest::addColumn<QString>("setup");
    QTest::addColumn<bool>("read");
    QTest::addColumn<QString>("reason");  // of the diagnostics line, when it is refused
    // The wording names root whatever owner is passed in, so it stays the same when the test
    // passes its own user.
    const QString writable = "others than its owner, root, may change it";
    const QString folder = "others than root may change its folder";
    QTest::newRow("owner only, 0644 in 0755") << "ok" << true << QString();
    // Unlike load(), loadTrusted() takes a file without pairs as a valid, empty set: it is read,
    // with size 0.
    QTest::newRow("comments only") << "comments" << true << QString();
    QTest::newRow("missing") << "missing" << false << QString();
    QTest::newRow("another owner") << "other-owner" << false << writable;
    QTest::newRow("group-writable file") << "file-g+w" << false << writable;
    QTest::newRow("world-writable file") << "file-o+w" << false << writable;
    QTest::newRow("world-writable folder") << "folder-o+w" << false << folder;
    // The sticky bit keeps others from removing files they do not own, but they may still create
    // new ones in the folder, so the folder is refused all the same.
    QTest::newRow("sticky world-writable folder") << "folder-sticky" << false << folder;
    QTest::newRow("group-writable folder") << "folder-g+w" << false << folder;
    // The target is an ordinary file of the same user, which leaves the link itself as the reason
    // for refusal.
    QTest::newRow("link to a good file") << "link" << false << "it cannot be opened or is a link";
    QTest::newRow("a folder, not a file") << "directory" << false << "it is not a regular file";
  }

  void trustedFileOnlyWhenOnlyItsOwnerCanWriteIt() {
    QFETCH(QString, setup);
    QFETCH(bool, read);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    const QString folder = dir.filePath("tavrin-vpn");
    QVERIFY(QDir().mkdir(folder));
    const QString path = folder + "/environment";
    const QByteArray content =
        setup == "comments" ? "# BACKEND_BASE_URL=https://x\n" : "BACKEND_BASE_URL=https://x\n";
    const auto write = [&](const QString& target) {
      QFile file(target);
      QVERIFY(file.open(QIODevice::WriteOnly));
      file.write(content);
    };
    QCOMPARE(::chmod(QFile::encodeName(folder).constData(), 0755), 0);
    if (setup == "link") {
      write(dir.filePath("real"));
      QVERIFY(QFile::link(dir.filePath("real"), path));
    } else if (setup == "directory") {
      QVERIFY(QDir().mkdir(path));
    } else if (setup != "missing") {
      write(path);
      // chmod() is not subject to the umask, so 0664 and 0646 really carry the group and world
      // write bits, which a mode given at creation could lose.
      QCOMPARE(::chmod(QFile::encodeName(path).constData(), setup == "file-g+w"   ? 0664
                                                            : setup == "file-o+w" ? 0646
                                                                                  : 0644),
               0);
    }
    // Each mode differs from 0755 by what its row is about: 0757 lets others write, 0775 lets the
    // group write, and 01777 lets both write with the sticky bit set.
    const int folderMode = setup == "folder-o+w"      ? 0757
                           : setup == "folder-sticky" ? 01777
                           : setup == "folder-g+w"    ? 0775
                                                      : 0755;
    QCOMPARE(::chmod(QFile::encodeName(folder).constData(), folderMode), 0);
    // Giving a file to another user takes privileges a test run normally lacks, so the expected
    // owner is moved by one instead of the file's real one.
    const uint owner = setup == "other-owner" ? ::geteuid() + 1 : ::geteuid();
    // A missing file is the normal case and stays silent. Announcing a warning for it would fail
    // the row, because none is logged.
    if (!read && setup != "missing") {
      QTest::ignoreMessage(QtWarningMsg, QRegularExpression("ignoring .*environment"));
    }

    test::DiagnosticsCapture diagnostics;

    const auto loaded = EnvironmentFile::loadTrusted(path, owner);

    QCOMPARE(bool(loaded), read);
    if (loaded) QCOMPARE(loaded->size(), setup == "comments" ? 0 : 1);
    QCOMPARE(diagnostics.messages(),
             reason.isEmpty() ? QStringList{}
                              : QStringList{"Administrator settings file ignored: " + reason});
  }
#endif

  // An empty path means there is no such file on this system, which gives an empty result and not
  // an exception.
  void noTrustedFileWithoutAPath() { QVERIFY(!EnvironmentFile::loadTrusted(QString())); }
};

QTEST_APPLESS_MAIN(TestEnvironmentFile)
#include "tst_environment_file.moc"
