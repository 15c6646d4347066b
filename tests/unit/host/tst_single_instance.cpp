// The one-copy rendezvous: which folder is trusted, who becomes the running copy, and the
// request a later start sends to it.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <QtTest>
#include <future>

#include "linux/single_instance.h"

using tavrin::host::AskRunningInstanceToShow;
using tavrin::host::InstanceDirectory;
using tavrin::host::InstanceKey;
using tavrin::host::InstanceListener;
using tavrin::host::InstanceLock;
using namespace std::chrono_literals;

// The tests that touch the disk use real folders, locks and Unix sockets inside a temporary
// folder, so they meet neither each other nor a copy running in the session.
class TestSingleInstance : public QObject {
  Q_OBJECT

  static std::string Path(const QTemporaryDir& dir, const char* name) {
    return dir.filePath(name).toStdString();
  }

 private slots:
  // The words are read by prepare() in the test: an octal mode makes a folder with that mode,
  // "none" and "unset" make nothing. Where the fallback is expected it was never created
  // beforehand, so InstanceDirectory has to make it.
  void directoryIsTrustedOnlyWhenPrivate_data() {
    QTest::addColumn<QString>("runtime");   // how the runtime folder is prepared
    QTest::addColumn<QString>("fallback");  // how the fallback folder is prepared
    QTest::addColumn<QString>("expected");  // "runtime", "fallback" or "" (refused)
    QTest::newRow("private runtime folder") << "0700"
                                            << "none"
                                            << "runtime";
    QTest::newRow("no runtime folder") << "unset"
                                       << "none"
                                       << "fallback";
    QTest::newRow("relative runtime folder") << "relative"
                                             << "none"
                                             << "fallback";
    // Mode 0755 gives others no right to write, yet it is refused: the folder must be closed to
    // them altogether.
    QTest::newRow("runtime folder open to others") << "0755"
                                                   << "none"
                                                   << "fallback";
    QTest::newRow("runtime folder is a link") << "link"
                                              << "none"
                                              << "fallback";
    QTest::newRow("runtime folder of another user") << "other-user"
                                                    << "none"
                                                    << "fallback";
    // There is no third choice after the fallback, so a bad one means an empty path and an error
    // text.
    QTest::newRow("fallback open to others") << "unset"
                                             << "0777"
                                             << "";
    QTest::newRow("fallback is a link") << "unset"
                                        << "link"
                                        << "";
    QTest::newRow("fallback of another user") << "unset"
                                              << "other-user"
                                              << "";
    QTest::newRow("fallback is a file") << "unset"
                                        << "file"
                                        << "";
  }

  void directoryIsTrustedOnlyWhenPrivate() {
    QFETCH(QString, runtime);
    QFETCH(QString, fallback);
    QFETCH(QString, expected);
    // Changing a folder's owner takes root, so these rows are skipped before anything is created.
    if ((runtime == "other-user" || fallback == "other-user") && ::getuid() != 0) {
      QSKIP("giving a folder to another user needs root");
    }
    QTemporaryDir base;
    const uid_t uid = ::getuid();
    // The target is private and belongs to the current user, so a link to it can be refused only
    // for being a link.
    const std::string target = Path(base, "target");
    QVERIFY(::mkdir(target.c_str(), 0700) == 0);
    // InstanceDirectory builds this name itself from the base folder and the user id; the two must
    // agree, or the prepared fallback would never be looked at.
    const std::string fallback_path =
        base.path().toStdString() + "/tavrin-vpn-" + std::to_string(uid);
    auto prepare = [&](const QString& how, const std::string& path) {
      if (how == "none" || how == "unset" || how == "relative") return;
      if (how == "link") {
        QVERIFY(::symlink(target.c_str(), path.c_str()) == 0);
      } else if (how == "file") {
        QFile file(QString::fromStdString(path));
        QVERIFY(file.open(QIODevice::WriteOnly));
      } else {
        QVERIFY(::mkdir(path.c_str(), 0700) == 0);
        if (how == "other-user") {
          QVERIFY(::chown(path.c_str(), 65534, 65534) == 0);
        } else {
          // The mode is set by chmod because mkdir's mode is cut by the umask, which commonly
          // turns 0777 into 0755.
          QVERIFY(::chmod(path.c_str(), how.toUInt(nullptr, 8)) == 0);
        }
      }
    };
    const std::string runtime_path = Path(base, "runtime");
    prepare(runtime, runtime_path);
    prepare(fallback, fallback_path);
    // An unset variable is passed as null. The relative case passes a bare name, which would
    // depend on the working directory.
    const char* runtime_env = runtime == "unset"      ? nullptr
                              : runtime == "relative" ? "runtime"
                                                      : runtime_path.c_str();

    std::string error;
    const std::string chosen =
        InstanceDirectory(runtime_env, uid, base.path().toStdString(), &error);
    if (expected == "runtime") {
      QCOMPARE(chosen, runtime_path);
    } else if (expected == "fallback") {
      QCOMPARE(chosen, fallback_path);
      struct stat info = {};
      // lstat looks at the path itself, so a link in its place would not pass for the folder
      // behind it.
      QVERIFY(::lstat(chosen.c_str(), &info) == 0);
      // The mask drops the file-type bits and leaves the permissions to compare.
      QCOMPARE(info.st_mode & 0777, 0700u);
    } else {
      QVERIFY2(chosen.empty(), chosen.c_str());
      QVERIFY(!error.empty());
    }
  }

  void keyFollowsTheConfigurationFolder() {
    const auto by_home = InstanceKey(nullptr, "/home/ana");
    // The same folder as the default under that home, but spelled with a trailing slash and with
    // no home given: the key must not change with the spelling.
    QCOMPARE(InstanceKey("/home/ana/.config/", nullptr), by_home);
    // A relative setting is not a valid configuration folder: the home decides.
    QCOMPARE(InstanceKey("config", "/home/ana"), by_home);
    // Another home or another configuration folder gives another key, so these do not count as the
    // same copy.
    QVERIFY(InstanceKey(nullptr, "/home/bo") != by_home);
    QVERIFY(InstanceKey("/tmp/other-config", "/home/ana") != by_home);
    QVERIFY(QByteArray::fromStdString(by_home).startsWith("tavrin-vpn-"));
  }

  // The first holder listens; a second is told so; once the first ends, the next start takes
  // over although the first left its socket file behind.
  void lockPassesToTheNextStartOnlyWhenReleased() {
    QTemporaryDir dir;
    std::string error;
    auto first = InstanceLock::Acquire(dir.path().toStdString(), "k", &error);
    QCOMPARE(first.role(), InstanceLock::Role::kPrimary);
    QVERIFY(first.listen_fd() >= 0);
    // Both holders live in this one process, so the lock must clash even there, which classic
    // fcntl record locks do not.
    auto second = InstanceLock::Acquire(dir.path().toStdString(), "k", &error);
    QCOMPARE(second.role(), InstanceLock::Role::kSecondary);
    // A second copy gets no socket to listen on; -1 stands for none.
    QCOMPARE(second.listen_fd(), -1);
    // Another key in the same folder is free although "k" is held. This lock is a temporary and is
    // released at the end of the statement.
    QCOMPARE(InstanceLock::Acquire(dir.path().toStdString(), "other", &error).role(),
             InstanceLock::Role::kPrimary);

    // A crashed copy leaves its socket: simulate by dropping the lock but keeping the file.
    const std::string socket_path = first.socket_path();
    { InstanceLock moved = std::move(first); }
    // Ending the holder in an orderly way removes the socket file too, so the leftover of a crash
    // is made by hand below.
    QVERIFY(!QFile::exists(QString::fromStdString(socket_path)));
    const int stale = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, socket_path.c_str());
    // bind() creates the file and closing the descriptor leaves it there. A later bind to the same
    // path fails while it exists, so the next holder has to remove it first.
    QVERIFY(::bind(stale, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0);
    ::close(stale);
    auto third = InstanceLock::Acquire(dir.path().toStdString(), "k", &error);
    // The held lock decides the role, not the presence of a socket file.
    QCOMPARE(third.role(), InstanceLock::Role::kPrimary);
    struct stat info = {};
    QVERIFY(::stat(socket_path.c_str(), &info) == 0);
    // The new socket may be used by its owner alone.
    QCOMPARE(info.st_mode & 0777, 0600u);
  }

  void laterStartReachesTheRunningCopy_data() {
    QTest::addColumn<QByteArray>("token");
    QTest::addColumn<QByteArray>("delivered");
    QTest::newRow("no token") << QByteArray() << QByteArray();
    QTest::newRow("activation token") << QByteArray("gnome-shell/tavrin/4-TIME1234")
                                      << QByteArray("gnome-shell/tavrin/4-TIME1234");
    // A bad token is dropped but the request is not: the window is still shown, with an empty
    // token.
    QTest::newRow("token with a space is dropped") << QByteArray("a b") << QByteArray();
    QTest::newRow("token with a newline is dropped") << QByteArray("a\nshow") << QByteArray();
  }

  void laterStartReachesTheRunningCopy() {
    QFETCH(QByteArray, token);
    QFETCH(QByteArray, delivered);
    QTemporaryDir dir;
    std::string error;
    auto lock = InstanceLock::Acquire(dir.path().toStdString(), "k", &error);
    QCOMPARE(lock.role(), InstanceLock::Role::kPrimary);
    QStringList shown;
    // The listener is served by this thread's event loop, so it does nothing until the QTRY wait
    // below runs events.
    InstanceListener listener(lock.listen_fd(), [&shown](const std::string& received) {
      shown << QString::fromStdString(received);
    });

    // The asking side blocks until it is answered or its limit passes. Called on this thread it
    // would keep the listener from running and wait out the full 10 seconds.
    auto asked = std::async(std::launch::async, [&] {
      std::string ask_error;
      return AskRunningInstanceToShow(lock.socket_path(), token.toStdString(), 10s, &ask_error);
    });
    QTRY_COMPARE_WITH_TIMEOUT(shown.size(), 1, 10000);
    QCOMPARE(shown.first().toUtf8(), delivered);
    // get() blocks without running events, so the listener's answer must not need another turn of
    // the loop after the window was shown.
    QVERIFY(asked.get());
  }

  // A start that finds nobody answering gives up at its limit instead of hanging.
  void askingNobodyFailsAtTheLimit() {
    QTemporaryDir dir;
    std::string error;
    // No socket file exists at this path, so there is nothing to connect to.
    QVERIFY(!AskRunningInstanceToShow(Path(dir, "absent.sock"), {}, 200ms, &error));
    QVERIFY(!error.empty());

    // Listening but never served (the running copy is stuck before its event loop).
    auto lock = InstanceLock::Acquire(dir.path().toStdString(), "k", &error);
    error.clear();
    // The kernel completes a connection to a listening socket even when nobody accepts it, so
    // connecting succeeds and it is the wait for an answer that has to end at the limit.
    QVERIFY(!AskRunningInstanceToShow(lock.socket_path(), {}, 300ms, &error));
    QVERIFY(!error.empty());
  }

  // Anything but the one request line is closed without showing the window.
  void otherRequestsAreRefused_data() {
    QTest::addColumn<QByteArray>("request");
    QTest::newRow("unknown command") << QByteArray("quit\n");
    // Starts like the command but goes on, so comparing the beginning of the line is not enough.
    QTest::newRow("prefix of the command") << QByteArray("showing\n");
    // No newline ever comes, so the listener cannot wait for the end of the line; it has to stop
    // at some length.
    QTest::newRow("endless line") << QByteArray(4096, 'x');
  }

  void otherRequestsAreRefused() {
    QFETCH(QByteArray, request);
    QTemporaryDir dir;
    std::string error;
    auto lock = InstanceLock::Acquire(dir.path().toStdString(), "k", &error);
    int shown = 0;
    InstanceListener listener(lock.listen_fd(), [&shown](const std::string&) { ++shown; });

    // A plain socket is used because AskRunningInstanceToShow cannot send a malformed request.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, lock.socket_path().c_str());
    QVERIFY(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0);
    // MSG_NOSIGNAL makes a closed peer show up as an error here instead of a SIGPIPE that ends the
    // test program.
    QCOMPARE(::send(fd, request.constData(), request.size(), MSG_NOSIGNAL),
             static_cast<ssize_t>(request.size()));
    // The copy closes the connection without a reply.
    QByteArray reply;
    // Polled without blocking, since a blocking recv would stop the event loop the listener runs
    // on. Received bytes are kept so that an unwanted reply is noticed later.
    auto closed = [&] {
      char buffer[64];
      const ssize_t got = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
      if (got > 0) reply.append(buffer, got);
      // 0 is an orderly close and EAGAIN means still open. Other errors count as closed too, such
      // as the reset seen when a peer closes with unread data.
      return got == 0 || (got < 0 && errno != EAGAIN);
    };
    QTRY_VERIFY_WITH_TIMEOUT(closed(), 10000);
    ::close(fd);
    QCOMPARE(reply, QByteArray());
    QCOMPARE(shown, 0);
  }
};

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "tst_single_instance.moc"
