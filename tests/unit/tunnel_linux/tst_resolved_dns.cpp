// The tunnel's DNS servers through systemd-resolved, against a stand-in for resolved's D-Bus API on
// a private bus of the test's own: what is asked of it, a refusal, and a machine without resolved.
#include <arpa/inet.h>
#include <signal.h>
#include <sys/socket.h>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <atomic>
#include <thread>

#include "tavrin/tunnel/resolved_dns.h"

using namespace tavrin;

namespace {

// Answers resolved's link methods, writing each call down as text; refuses the method it is told
// to refuse as resolved does when polkit says no.
class ResolvedStandIn : public QDBusVirtualObject {
 public:
  QString introspect(const QString&) const override { return {}; }

  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    QString call = message.member();
    const QList<QVariant> arguments = message.arguments();
    if (!arguments.isEmpty()) call += " " + QString::number(arguments[0].toInt());
    if (arguments.size() > 1) call += " " + Describe(message.member(), arguments[1]);
    // Noted before the refusal is decided, so a refused call is in the list as well.
    calls << call;
    if (message.member() == refuse) {
      connection.send(message.createErrorReply(
          QStringLiteral("org.freedesktop.PolicyKit1.Error.NotAuthorized"), QStringLiteral("no")));
    } else {
      connection.send(message.createReply());
    }
    // True in both cases, since a reply has been sent; false would make QtDBus answer the caller
    // with an error of its own.
    return true;
  }

  // Needs no lock: the object belongs to the test's thread, and the tests read the list after
  // OnWorker has joined the worker.
  QStringList calls;
  QString refuse;

 private:
  // The array arrives still marshalled and is taken apart by hand: family and address bytes for
  // SetLinkDNS, domain and flag for another method with a second argument. The reads have to
  // follow the field order of the structure.
  static QString Describe(const QString& member, const QVariant& value) {
    const auto argument = value.value<QDBusArgument>();
    QStringList items;
    argument.beginArray();
    while (!argument.atEnd()) {
      argument.beginStructure();
      if (member == QStringLiteral("SetLinkDNS")) {
        int family = 0;
        QByteArray bytes;
        argument >> family >> bytes;
        char text[INET6_ADDRSTRLEN] = {};
        ::inet_ntop(family, bytes.constData(), text, sizeof(text));
        items << QString::number(family) + ":" + QString::fromLatin1(text);
      } else {
        QString domain;
        bool routingOnly = false;
        argument >> domain >> routingOnly;
        // The tilde is resolved's mark for a routing-only domain: "." with the flag set becomes
        // "~.", which routes lookups for all names to the link.
        items << (routingOnly ? "~" : "") + domain;
      }
      argument.endStructure();
    }
    argument.endArray();
    return items.join(QLatin1Char(' '));
  }
};

}  // namespace

class TestResolvedDns : public QObject {
  Q_OBJECT

  QTemporaryDir dir_;
  QString address_;
  qint64 busPid_ = 0;
  ResolvedStandIn standIn_;

  // Runs `work` on a thread of its own, as the driver's workers do, while this thread serves the
  // stand-in.
  template <typename Work>
  void OnWorker(Work work) {
    std::atomic_bool done = false;
    std::thread worker([&] {
      work();
      done = true;
    });
    QTRY_VERIFY_WITH_TIMEOUT(done.load(), 10000);
    worker.join();
  }

 private slots:
  void initTestCase() {
    const QString config = dir_.filePath(QStringLiteral("bus.conf"));
    QFile file(config);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QStringLiteral("<busconfig><type>session</type><listen>unix:path=%1</listen>"
                              "<auth>EXTERNAL</auth><policy context=\"default\">"
                              "<allow send_destination=\"*\" eavesdrop=\"true\"/>"
                              "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>")
                   .arg(dir_.filePath(QStringLiteral("bus")))
                   .toUtf8());
    file.close();
    QProcess bus;
    // With --fork the started process prints and exits while the bus lives on, so waiting for it
    // to finish is right and the printed pid is that of the bus itself.
    bus.start(QStringLiteral("dbus-daemon"),
              {"--config-file=" + config, QStringLiteral("--fork"), QStringLiteral("--print-pid"),
               QStringLiteral("--print-address")});
    if (!bus.waitForStarted(5000)) QSKIP("dbus-daemon is not installed");
    QVERIFY(bus.waitForFinished(10000));
    const QStringList printed =
        QString::fromUtf8(bus.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    // One line for the address, then one for the pid; the indexes below rely on that order.
    QCOMPARE(printed.size(), 2);
    address_ = printed[0].trimmed();
    busPid_ = printed[1].trimmed().toLongLong();
    QVERIFY(busPid_ > 0);
  }

  void cleanupTestCase() {
    QDBusConnection::disconnectFromBus(QStringLiteral("stand-in"));
    QDBusConnection::disconnectFromBus(QStringLiteral("driver"));
    // The pid stays 0 if the bus did not start, and kill with 0 would signal the test's own
    // process group.
    if (busPid_ > 0) ::kill(static_cast<pid_t>(busPid_), SIGTERM);
  }

  void init() {
    standIn_.calls.clear();
    standIn_.refuse.clear();
  }

  // Before resolved is on the bus nothing is asked of it and nothing fails: the daemon's
  // resolv.conf handling is what there is.
  void withoutResolvedNothingIsAsked() {
    // A connection name already in use gives back the existing connection, so the later rows share
    // the one opened here.
    tunnel::ResolvedDns dns(QDBusConnection::connectToBus(address_, QStringLiteral("driver")));
    bool applied = false;
    std::string failure;
    OnWorker([&] {
      applied = dns.Apply({7, "ipsec0", true}, {"10.9.8.7"}, &failure);
      dns.Revert({7, "ipsec0", true});
    });
    QVERIFY(applied);
    QCOMPARE(failure, std::string());
    QCOMPARE(standIn_.calls, QStringList());

    // Registered at the end, after the checks, because the next test needs resolved on the bus and
    // this one needs it absent.
    QDBusConnection standIn = QDBusConnection::connectToBus(address_, QStringLiteral("stand-in"));
    QVERIFY(standIn.registerService(QStringLiteral("org.freedesktop.resolve1")));
    QVERIFY(standIn.registerVirtualObject(QStringLiteral("/org/freedesktop/resolve1"), &standIn_));
  }

  void theTunnelLinkGetsTheServersAndEveryName_data() {
    QTest::addColumn<QString>("refuse");
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<QString>("failure");
    const QString dns = QStringLiteral("SetLinkDNS 7 2:10.9.8.7 10:fd00::53");
    const QString domains = QStringLiteral("SetLinkDomains 7 ~.");
    // Here the RevertLink comes from the test's own Revert; in the refused rows it has to come
    // from within Apply, as the test reverts only what was applied.
    QTest::newRow("accepted") << QString() << QStringList{dns, domains, "RevertLink 7"}
                              << QString();
    // Nothing half done stays: a refusal takes the link back at once.
    QTest::newRow("servers refused")
        << "SetLinkDNS" << QStringList{dns, "RevertLink 7"}
        << "SetLinkDNS: org.freedesktop.PolicyKit1.Error.NotAuthorized";
    QTest::newRow("routing domain refused")
        << "SetLinkDomains" << QStringList{dns, domains, "RevertLink 7"}
        << "SetLinkDomains: org.freedesktop.PolicyKit1.Error.NotAuthorized";
  }

  void theTunnelLinkGetsTheServersAndEveryName() {
    QFETCH(QString, refuse);
    QFETCH(QStringList, calls);
    QFETCH(QString, failure);
    standIn_.refuse = refuse;
    tunnel::ResolvedDns dns(QDBusConnection::connectToBus(address_, QStringLiteral("driver")));
    bool applied = false;
    std::string reason;
    OnWorker([&] {
      applied = dns.Apply({7, "ipsec0", true}, {"10.9.8.7", "fd00::53"}, &reason);
      if (applied) dns.Revert({7, "ipsec0", true});
    });
    QCOMPARE(applied, failure.isEmpty());
    QCOMPARE(QString::fromStdString(reason), failure);
    QCOMPARE(standIn_.calls, calls);
  }
};

QTEST_GUILESS_MAIN(TestResolvedDns)
#include "tst_resolved_dns.moc"
