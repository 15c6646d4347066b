/*
 * Exercises the diagnostics log on real files: choosing its folder, appending timestamped lines,
 * rotating at a size limit, and refusing links, pipes and folders that others can write to. Most
 * tests pass candidate folders inside a temporary directory to initWith, write a line and read the
 * file back through messages(), which also checks the line format. The logger keeps static state,
 * so it is reset before and after each test. The last tests call the real init with changed
 * environment variables, which they restore afterwards.
 */
#include <QCoreApplication>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>

#if defined(Q_OS_UNIX)
#include <sys/resource.h>
#include <sys/stat.h>
#endif

#include "core/utils/windows_diagnostics.h"

namespace fs = std::filesystem;
using namespace Qt::StringLiterals;
using tavrin::WindowsDiagnostics;
using tavrin::WindowsDiagnosticsTesting;
using namespace tavrin::windows_diagnostics_detail;

namespace {

// How a candidate folder is set up before init runs.
enum class Candidate {
  unset,               // LOCALAPPDATA not set: no second candidate
  usable,              // missing, created with its parents
  fileInTheWay,        // a regular file where the folder should be (chmod does not stop root)
  logPathIsDirectory,  // the folder is fine, but the log's name is taken by a directory
  underProc,           // a folder that can never be created
};

// Binary mode returns the bytes unchanged on each platform. A file that cannot be opened reads as
// empty.
QByteArray readAll(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return QByteArray::fromStdString(std::string(std::istreambuf_iterator<char>(in), {}));
}

void writeAll(const fs::path& file, const QByteArray& bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.constData(), bytes.size());
}

// The message parts of the file's lines; fails the test when a line is not timestamped.
QStringList messages(const fs::path& file) {
  // The fraction has three digits, or six when microseconds are present. The optional last three
  // are group 1, so the message is group 2.
  static const QRegularExpression line(
      QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}(\\d{3})?Z (.*)$"));
  const QByteArray content = readAll(file);
  if (!content.isEmpty() && !content.endsWith('\n')) {
    QTest::qFail("last line is not terminated", __FILE__, __LINE__);
    return {};
  }
  QStringList result;
  // split yields one piece more than there are newlines: "a\nb\n" gives "a", "b" and "", and
  // mid(0, 2) drops the empty tail. Empty content gives no lines.
  for (const QByteArray& raw : content.split('\n').mid(0, content.count('\n'))) {
    const auto match = line.match(QString::fromUtf8(raw));
    if (!match.hasMatch()) {
      // qFail records the failure but does not leave the function, hence the explicit return.
      QTest::qFail(qPrintable("not a log line: " + QString::fromUtf8(raw)), __FILE__, __LINE__);
      return {};
    }
    result << match.captured(2);
  }
  return result;
}

fs::path logIn(const fs::path& folder) { return joinPath(folder, kLogFileName); }

void prepare(Candidate kind, const fs::path& folder) {
  switch (kind) {
    case Candidate::fileInTheWay:
      // The parent must exist first, because opening an output stream does not create directories.
      fs::create_directories(folder.parent_path());
      writeAll(folder, "not a folder");
      break;
    case Candidate::logPathIsDirectory:
      // Creates a directory under the log's own name, so the folder exists but the log cannot be
      // opened as a file.
      fs::create_directories(logIn(folder));
      break;
    // The other kinds need no setup: a usable folder is left missing on purpose, so that init has
    // to create it.
    default:
      break;
  }
}

}  // namespace

Q_DECLARE_METATYPE(Candidate)

class TestWindowsDiagnostics : public QObject {
  Q_OBJECT

  std::unique_ptr<QTemporaryDir> _dir;
  fs::path _root;

 private slots:
  void init() {
    WindowsDiagnosticsTesting::reset();
    _dir = std::make_unique<QTemporaryDir>();
    QVERIFY(_dir->isValid());
    _root = fs::path(_dir->path().toStdString());
  }
  void cleanup() {
    // Forget the log file before its directory is deleted, so the logger does not keep a path into
    // a removed folder.
    WindowsDiagnosticsTesting::reset();
    _dir.reset();
  }

  void choosesFirstUsableFolder_data() {
    QTest::addColumn<Candidate>("exe");
    QTest::addColumn<Candidate>("localAppData");
    QTest::addColumn<QString>("chosen");

    using C = Candidate;
    QTest::newRow("exe folder, no LOCALAPPDATA") << C::usable << C::unset << "exe";
    // Both would work, so this row proves the order; the test also checks that the second folder
    // was not created.
    QTest::newRow("exe folder wins, LOCALAPPDATA untouched") << C::usable << C::usable << "exe";
    QTest::newRow("exe folder blocked by a file") << C::fileInTheWay << C::usable << "local";
    QTest::newRow("exe log path is a directory") << C::logPathIsDirectory << C::usable << "local";
    QTest::newRow("exe folder cannot exist") << C::underProc << C::usable << "local";
    QTest::newRow("exe fails, no LOCALAPPDATA") << C::fileInTheWay << C::unset << "none";
    QTest::newRow("both cannot exist") << C::underProc << C::underProc << "none";
    QTest::newRow("both blocked") << C::logPathIsDirectory << C::fileInTheWay << "none";
    QTest::newRow("both log paths are directories")
        << C::logPathIsDirectory << C::logPathIsDirectory << "none";
  }

  void choosesFirstUsableFolder() {
    QFETCH(Candidate, exe);
    QFETCH(Candidate, localAppData);
    QFETCH(QString, chosen);
#if !defined(Q_OS_LINUX)
    // Only the rows that rely on procfs are skipped elsewhere; the others still run.
    if (exe == Candidate::underProc || localAppData == Candidate::underProc) {
      QSKIP("needs /proc");
    }
#endif

    // procfs accepts no new directories, not even from root, so this folder can never be made.
    const fs::path exeFolder =
        exe == Candidate::underProc ? fs::path("/proc/self/tavrin-exe") : _root / "app";
    std::optional<fs::path> localAppDataDir;
    if (localAppData == Candidate::underProc) {
      localAppDataDir = "/proc/self";
    } else if (localAppData != Candidate::unset) {
      // None of these parents exist yet, so a usable second candidate also tests creating several
      // levels at once.
      localAppDataDir = _root / "home" / "AppData" / "Local";
    }
    const std::vector<fs::path> candidates = candidateFolders(exeFolder, localAppDataDir);
    QCOMPARE(candidates.size(), localAppData == Candidate::unset ? 1u : 2u);
    prepare(exe, candidates[0]);
    if (candidates.size() > 1) prepare(localAppData, candidates[1]);

    WindowsDiagnosticsTesting::initWith(candidates);
    // Also runs in the "none" rows, where a write without a log file has to be harmless.
    WindowsDiagnostics::write(QStringLiteral("after init"));

    if (chosen == "none") {
      QVERIFY(!WindowsDiagnosticsTesting::logFile());
      return;
    }
    const fs::path folder = chosen == "exe" ? candidates[0] : candidates[1];
    QCOMPARE(WindowsDiagnosticsTesting::logFile(), std::optional(logIn(folder)));
    // The first line comes from initialisation itself, the second from the write above.
    QCOMPARE(messages(logIn(folder)), QStringList({"Application started", "after init"}));
    if (chosen == "exe" && localAppData == Candidate::usable) {
      QVERIFY(!fs::exists(candidates[1]));
    }
  }

  void writeBeforeInitDoesNothing() {
    WindowsDiagnostics::write(QStringLiteral("too early"));
    QVERIFY(!WindowsDiagnosticsTesting::logFile());
  }

  void rotatesAtOneMebibyte_data() {
    QTest::addColumn<qint64>("sizeBefore");
    QTest::addColumn<bool>("olderOldExists");
    QTest::addColumn<bool>("rotated");

    // The limit is 1024 * 1024 = 1,048,576 bytes, compared with the size before the append:
    // 1,048,575 still appends, even though the new line takes the file past the limit.
    QTest::newRow("one byte short") << qint64(1'048'575) << false << false;
    QTest::newRow("one byte short, old kept") << qint64(1'048'575) << true << false;
    QTest::newRow("exactly 1 MiB") << qint64(1'048'576) << false << true;
    QTest::newRow("exactly 1 MiB, older old replaced") << qint64(1'048'576) << true << true;
    QTest::newRow("well over") << qint64(3'000'000) << true << true;
  }

  void rotatesAtOneMebibyte() {
    QFETCH(qint64, sizeBefore);
    QFETCH(bool, olderOldExists);
    QFETCH(bool, rotated);

    // Initialise first and replace the file afterwards, so the size has to be checked at the write
    // and not only at startup.
    WindowsDiagnosticsTesting::initWith({_root});
    const fs::path log = logIn(_root);
    fs::path old = log;
    old += ".old";
    // The newline counts as the last byte, so the file is exactly sizeBefore bytes long.
    const QByteArray previous = QByteArray(sizeBefore - 1, 'p') + '\n';
    writeAll(log, previous);
    const QByteArray olderOld = "older generation\n";
    if (olderOldExists) writeAll(old, olderOld);

    WindowsDiagnostics::write(QStringLiteral("next"));

    QCOMPARE(WindowsDiagnosticsTesting::logFile(), std::optional(log));
    if (rotated) {
      QCOMPARE(readAll(old), previous);
      // The fresh log is small, so a second write must append to it and leave the old generation
      // alone.
      WindowsDiagnostics::write(QStringLiteral("and another"));
      QCOMPARE(messages(log), QStringList({"next", "and another"}));
      QCOMPARE(readAll(old), previous);
    } else {
      const QByteArray content = readAll(log);
      QVERIFY(content.startsWith(previous));
      // The filler has no timestamp and messages() would reject it, so it is cut off and only the
      // new bytes are parsed.
      writeAll(log, content.mid(previous.size()));
      QCOMPARE(messages(log), QStringList({"next"}));
      // Without rotation an old file is neither created nor removed.
      QCOMPARE(fs::exists(old), olderOldExists);
      if (olderOldExists) QCOMPARE(readAll(old), olderOld);
    }
  }

  void restartAppendsToTheSameFile() {
    WindowsDiagnosticsTesting::initWith({_root});
    WindowsDiagnostics::write(u"VPN state VPNStatus.disconnected -> VPNStatus.connecting"_s);
    // Stands in for the end of the process: the state is forgotten, the file stays.
    WindowsDiagnosticsTesting::reset();
    WindowsDiagnosticsTesting::initWith({_root});
    // messages() decodes UTF-8, so this line matches only if the text was written in that
    // encoding.
    WindowsDiagnostics::write(QStringLiteral("Ünïcødé ✓"));

    QCOMPARE(messages(logIn(_root)),
             QStringList({"Application started",
                          "VPN state VPNStatus.disconnected -> VPNStatus.connecting",
                          "Application started", "Ünïcødé ✓"}));
  }

  void logRemovedWhileRunningIsStartedAgain() {
    WindowsDiagnosticsTesting::initWith({_root});
    fs::remove(logIn(_root));

    WindowsDiagnostics::write(QStringLiteral("again"));

    // The start line went with the deleted file and is not written again; only the new message is
    // there.
    QCOMPARE(messages(logIn(_root)), QStringList({"again"}));
  }

#if defined(Q_OS_UNIX)
  // A file-size limit fails the append exactly like a full disk does.
  void failedAppendLosesOnlyThatLine() {
    WindowsDiagnosticsTesting::initWith({_root});
    const fs::path log = logIn(_root);
    const QByteArray before = readAll(log);

    rlimit original{};
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &original), 0);
    // By default SIGXFSZ ends the process. When it is ignored, the write beyond the limit fails
    // with an error instead.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit full = original;
    // With the soft limit at the current size, even one more byte is refused. The hard limit stays
    // as it was, so the soft one can be raised again.
    full.rlim_cur = rlim_t(before.size());
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &full), 0);
    WindowsDiagnostics::write(QStringLiteral("lost"));
    // Restored before the comparisons below, because a failing QCOMPARE returns at once and would
    // leave the limit in force for later tests.
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &original), 0);
    std::signal(SIGXFSZ, previousHandler);

    // The failed append must not leave a partial line behind, or the next message would be glued
    // to it.
    QCOMPARE(readAll(log), before);
    WindowsDiagnostics::write(QStringLiteral("kept"));
    QCOMPARE(messages(log), QStringList({"Application started", "kept"}));
  }

  // The log is the user's alone, and no one who can write beside it can make the application
  // write through a link into a file of their choosing.
  void logIsPrivateAndNeverFollowsALink_data() {
    QTest::addColumn<QString>("setup");
    QTest::addColumn<bool>("logged");
    QTest::newRow("new log") << "new" << true;
    QTest::newRow("log of an earlier build, 0644") << "0644" << true;
    QTest::newRow("log is a link") << "link" << false;
    QTest::newRow("log is a pipe") << "fifo" << false;
    QTest::newRow("folder writable by others") << "folder-o+w" << false;
    QTest::newRow("folder writable by its group") << "folder-g+w" << false;
    QTest::newRow("log replaced by a link while running") << "link-later" << false;
    QTest::newRow("old generation is a link") << "old-link" << true;
  }

  void logIsPrivateAndNeverFollowsALink() {
    QFETCH(QString, setup);
    QFETCH(bool, logged);
    const fs::path folder = _root / "tavrin-vpn";
    fs::create_directory(folder);
    // create_directory follows the umask, so the mode is set explicitly; otherwise the folder
    // itself could be refused in rows that test something else.
    fs::permissions(folder, fs::perms::owner_all);
    const fs::path log = logIn(folder);
    fs::path old = log;
    old += ".old";
    const fs::path target = _root / "someone-elses-file";
    writeAll(target, "theirs\n");
    if (setup == "0644") {
      writeAll(log, "");
      // Starts readable by others; the check at the end expects 0600, so the logger has to tighten
      // an existing file.
      fs::permissions(log, fs::perms(0644));
    } else if (setup == "link") {
      fs::create_symlink(target, log);
    } else if (setup == "fifo") {
      // Nobody reads from this pipe, so a plain blocking open for writing would hang the test.
      QCOMPARE(::mkfifo(log.c_str(), 0600), 0);
    } else if (setup == "folder-o+w" || setup == "folder-g+w") {
      // 0707 adds write access for others, 0770 for the group; either one is enough for the folder
      // to be refused.
      fs::permissions(folder, fs::perms(setup == "folder-o+w" ? 0707 : 0770));
      // Also an expectation: QTest fails the test if no such warning is emitted.
      QTest::ignoreMessage(QtWarningMsg, QRegularExpression("no diagnostics log"));
    } else if (setup == "old-link") {
      // Already at the limit, so the start line written by initWith triggers the rotation onto the
      // link.
      writeAll(log, QByteArray(kRotationSize, 'p'));
      fs::create_symlink(target, old);
    }

    WindowsDiagnosticsTesting::initWith({folder});
    // The swap comes after a successful start, so checking for links only at initialisation would
    // not be enough.
    if (setup == "link-later") {
      fs::remove(log);
      fs::create_symlink(target, log);
    }
    WindowsDiagnostics::write(QStringLiteral("line"));

    // Holds for each setup: whatever happened to the log, the file behind a link keeps its
    // content.
    QCOMPARE(readAll(target), QByteArray("theirs\n"));
    if (setup == "link-later") {
      // The path was accepted at startup and stays selected; only the write through the link is
      // refused.
      QVERIFY(WindowsDiagnosticsTesting::logFile());
    } else {
      QCOMPARE(bool(WindowsDiagnosticsTesting::logFile()), logged);
    }
    if (!logged) return;
    QVERIFY(messages(log).endsWith("line"));
    QCOMPARE(int(fs::status(log).permissions() & fs::perms::all), 0600);
    if (setup == "old-link") {
      // Rotation replaced the link by the full log, not the file it pointed at.
      QVERIFY(fs::is_regular_file(fs::symlink_status(old)));
      // Exactly the filler: the start line went to the new log, not to the rotated one.
      QCOMPARE(fs::file_size(old), kRotationSize);
    }
  }
#endif

  void timestampIsUtcIso8601_data() {
    QTest::addColumn<qint64>("nanosSinceEpoch");
    QTest::addColumn<QString>("text");

    using namespace std::chrono;
    // Adds the time of day to midnight UTC and returns nanoseconds since the epoch, an integer
    // that fits a data column.
    const auto at = [](sys_days day, nanoseconds time) {
      return qint64(duration_cast<nanoseconds>(day.time_since_epoch() + time).count());
    };
    const auto day = sys_days{2026y / 12 / 14};
    const auto clock = 12h + 28min + 17s;
    QTest::newRow("milliseconds only") << at(day, clock + 123ms) << "2026-12-14T12:28:17.123Z";
    QTest::newRow("with microseconds")
        << at(day, clock + 123456us) << "2026-12-14T12:28:17.123456Z";
    QTest::newRow("whole second") << at(day, clock) << "2026-12-14T12:28:17.000Z";
    // Microseconds that are not zero switch to six digits, so one microsecond gives .000001 while
    // a whole second gives .000.
    QTest::newRow("only a microsecond") << at(day, 1us) << "2026-12-14T00:00:00.000001Z";
    // The 999 ns are cut, not rounded; that leaves no microseconds, so the short form .123 is
    // used.
    QTest::newRow("below a microsecond dropped")
        << at(day, clock + 123ms + 999ns) << "2026-12-14T12:28:17.123Z";
    QTest::newRow("epoch") << qint64(0) << "1970-01-01T00:00:00.000Z";
    QTest::newRow("end of a leap day") << at(sys_days{2024y / 2 / 29}, 23h + 59min + 59s + 999999us)
                                       << "2024-02-29T23:59:59.999999Z";
    // One microsecond before 1970 must round down to the previous second; truncating towards zero
    // would leave a negative fraction.
    QTest::newRow("before the epoch") << qint64(-1000) << "1969-12-31T23:59:59.999999Z";
  }

  void timestampIsUtcIso8601() {
    QFETCH(qint64, nanosSinceEpoch);
    QFETCH(QString, text);
    // The clock's tick differs between platforms. With 100 ns ticks, 999 ns becomes 900 ns, still
    // below a microsecond, so the expected texts hold.
    const std::chrono::system_clock::time_point moment(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::nanoseconds(nanosSinceEpoch)));
    QCOMPARE(QString::fromStdString(formatTimestamp(moment)), text);
  }

  void candidatesAreExeFolderThenLocalAppData_data() {
    QTest::addColumn<QString>("localAppData");
    QTest::addColumn<QString>("second");

    // A null QString stands for an unset variable, which is different from an empty one.
    QTest::newRow("LOCALAPPDATA unset") << QString() << QString();
#if defined(_WIN32)
    QTest::newRow("backslash joined") << "C:\\Users\\u\\AppData\\Local"
                                      << "C:\\Users\\u\\AppData\\Local\\MorvekVPN";
#else
    QTest::newRow("native separator") << "/home/u/AppData"
                                      << "/home/u/AppData/MorvekVPN";
    // Outside Windows a backslash is an ordinary character, so it must not be taken for a
    // separator.
    QTest::newRow("backslash is part of the name") << "/home/u\\x"
                                                   << "/home/u\\x/MorvekVPN";
#endif
  }

  void candidatesAreExeFolderThenLocalAppData() {
    QFETCH(QString, localAppData);
    QFETCH(QString, second);

    std::optional<fs::path> local;
    if (!localAppData.isNull()) local = fs::path(localAppData.toStdString());
    const auto folders = candidateFolders(fs::path("/opt/tavrin"), local);

    std::vector<fs::path> expected{fs::path("/opt/tavrin")};
    if (!second.isNull()) expected.emplace_back(second.toStdString());
    QCOMPARE(folders, expected);
  }

#if defined(_WIN32)
  // The real entry point: the executable's folder comes first and LOCALAPPDATA is left alone.
  void initUsesTheExecutableFolder() {
    const fs::path exeLog = logIn(fs::path(QCoreApplication::applicationDirPath().toStdString()));
    // Removes what an earlier run left, so the lines read below come from this init alone.
    fs::remove(exeLog);
    const QByteArray savedLocalAppData = qgetenv("LOCALAPPDATA");
    // qgetenv returns an empty array both for unset and for empty, so whether it was set is
    // remembered separately.
    const bool hadLocalAppData = qEnvironmentVariableIsSet("LOCALAPPDATA");
    qputenv("LOCALAPPDATA", QByteArray::fromStdString(_root.string()));

    WindowsDiagnostics::init();

    const auto chosen = WindowsDiagnosticsTesting::logFile();
    const QStringList lines = messages(exeLog);
    // Clean up before the comparisons, which return early when they fail. Chosen path and lines
    // were copied above for that reason.
    fs::remove(exeLog);
    hadLocalAppData ? void(qputenv("LOCALAPPDATA", savedLocalAppData))
                    : void(qunsetenv("LOCALAPPDATA"));
    QCOMPARE(chosen, std::optional(exeLog));
    QCOMPARE(lines, QStringList({"Application started"}));
    QVERIFY(!fs::exists(_root / kLocalAppDataFolderName));
  }
#else
  void stateFolderFollowsTheXdgRules_data() {
    QTest::addColumn<QString>("xdgStateHome");
    QTest::addColumn<QString>("home");
    QTest::addColumn<QString>("folder");

    QTest::newRow("XDG_STATE_HOME set") << "/x/state"
                                        << "/home/u"
                                        << "/x/state/tavrin-vpn";
    QTest::newRow("unset: under HOME") << QString() << "/home/u"
                                       << "/home/u/.local/state/tavrin-vpn";
    // The XDG rules accept only absolute paths, so a relative value counts as unset and HOME
    // decides.
    QTest::newRow("relative is ignored") << "state"
                                         << "/home/u"
                                         << "/home/u/.local/state/tavrin-vpn";
    QTest::newRow("no HOME needed when set") << "/x/state" << QString() << "/x/state/tavrin-vpn";
    QTest::newRow("neither") << QString() << QString() << QString();
    // A relative HOME is no base either, so there is no folder at all.
    QTest::newRow("relative HOME") << QString() << "home/u" << QString();
  }

  void stateFolderFollowsTheXdgRules() {
    QFETCH(QString, xdgStateHome);
    QFETCH(QString, home);
    QFETCH(QString, folder);
    const auto path = [](const QString& text) {
      return text.isNull() ? std::nullopt : std::optional(fs::path(text.toStdString()));
    };
    QCOMPARE(xdgStateFolder(path(xdgStateHome), path(home)), path(folder));
  }

  // The real entry point on Linux: the log goes to the user's state folder, which is created
  // private to the user, and never beside the executable (root's folder once installed).
  void initUsesTheUserStateFolder_data() {
    QTest::addColumn<bool>("viaXdgStateHome");
    QTest::newRow("XDG_STATE_HOME") << true;
    QTest::newRow("HOME/.local/state") << false;
  }

  void initUsesTheUserStateFolder() {
    QFETCH(bool, viaXdgStateHome);
    const fs::path exeLog = logIn(fs::path(QCoreApplication::applicationDirPath().toStdString()));
    fs::remove(exeLog);
    // Neither variant exists yet, so init has to create the state folder as well as the
    // application's folder in it.
    const fs::path stateHome =
        viaXdgStateHome ? _root / "not-yet" / "state" : _root / ".local" / "state";
    const QByteArray savedHome = qgetenv("HOME");
    const QByteArray savedState = qgetenv("XDG_STATE_HOME");
    const bool hadState = qEnvironmentVariableIsSet("XDG_STATE_HOME");
    // Points into the temporary directory in both rows, so falling back to HOME by mistake cannot
    // touch the user's real files.
    qputenv("HOME", QByteArray::fromStdString(_root.string()));
    viaXdgStateHome ? void(qputenv("XDG_STATE_HOME", QByteArray::fromStdString(stateHome.string())))
                    : void(qunsetenv("XDG_STATE_HOME"));

    WindowsDiagnostics::init();

    // Put back before the comparisons, because a failing one would leave the changed environment
    // to later tests.
    qputenv("HOME", savedHome);
    hadState ? void(qputenv("XDG_STATE_HOME", savedState)) : void(qunsetenv("XDG_STATE_HOME"));
    const fs::path folder = stateHome / "tavrin-vpn";
    QCOMPARE(WindowsDiagnosticsTesting::logFile(), std::optional(folder / kLogFileName));
    QCOMPARE(messages(folder / kLogFileName), QStringList({"Application started"}));
    // Both levels were made by init, so both must be open to the owner only, whatever the umask
    // is.
    for (const fs::path& made : {folder, stateHome}) {
      QCOMPARE(int(fs::status(made).permissions() & fs::perms::all), 0700);
    }
    QVERIFY(!fs::exists(exeLog));
  }
#endif
};

// Creates a QCoreApplication, which applicationDirPath() needs, but no GUI.
QTEST_GUILESS_MAIN(TestWindowsDiagnostics)
#include "tst_windows_diagnostics.moc"
