// The privileged helper as the system sees it: its real binary on a private system bus, a stand-in
// polkit authority on that bus that records what it is asked and answers as each test says, and a
// stand-in strongSwan daemon. Callers that may not control the VPN, and calls carrying anything
// beyond the fixed fields, change nothing; an allowed caller gets the one fixed connection; a drop
// the daemon reports is signalled; one user cannot take down another's tunnel. And the app's
// driver over the tunnel channel: plain errors without the helper or without permission, never
// "connected".
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCall>
#include <QDBusVirtualObject>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

#include "fake_vici_daemon.h"
#include "tavrin/tunnel/helper_interface.h"
#include "tavrin/tunnel/helper_tunnel_driver.h"
#include "tavrin/tunnel/strongswan_tunnel_driver.h"
#include "tunnel_channel_client.h"

using namespace tavrin;
using tavrin::test::ChannelAnswer;
using tavrin::test::FakeViciDaemon;
using tavrin::test::TunnelChannelClient;

namespace {

// The bus names, action ids and error names come from the shared tunnel headers instead of being
// spelled again, so a change there reaches these tests at compile time.
const QString kService = QString::fromLatin1(tunnel::kHelperService);
const QString kPath = QString::fromLatin1(tunnel::kHelperPath);
const QString kInterface = QString::fromLatin1(tunnel::kHelperInterface);
const QString kConnect = QString::fromLatin1(tunnel::kConnectAction);
const QString kDisconnectOther = QString::fromLatin1(tunnel::kDisconnectOtherAction);
const QString kNotAuthorized = QString::fromLatin1(tunnel::kHelperNotAuthorizedError);
const QString kInvalidArguments = QString::fromLatin1(tunnel::kHelperInvalidArgumentsError);

// Commands that change what the daemon holds.
const QStringList kChanges{"load-conn", "load-shared", "initiate",
                           "terminate", "unload-conn", "unload-shared"};

// The stand-in for polkit's authority: CheckAuthorization answered from a table of actions.
class StandInAuthority : public QDBusVirtualObject {
 public:
  // What one CheckAuthorization call asked. The subject's kind and name say who wants something,
  // the action says what, and the tests compare these with the caller's own bus name.
  struct Question {
    QString subjectKind;
    QString subjectName;
    QString action;
  };

  // The key is the action alone, so two callers asking about the same action get the same answer.
  // A test that needs different outcomes for two users relies on the helper asking about different
  // actions.
  QMap<QString, bool> allowed;  // by action; absent: refused
  // In the order asked. An entry is added before the reply goes out, so a test that has the
  // helper's answer finds the question already here.
  QList<Question> questions;

  QString introspect(const QString&) const override { return {}; }

  // Qt passes in the messages sent to the registered path. Returning false reports a message as
  // not handled; a CheckAuthorization call is recorded and answered here, and true tells Qt that a
  // reply has been sent.
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    if (message.member() != QLatin1String("CheckAuthorization")) return false;
    // The subject travels as the D-Bus structure (sa{sv}), which Qt hands over still packed. It
    // has to be read field by field in that order: the kind first, then the map of details.
    const auto subject = message.arguments().at(0).value<QDBusArgument>();
    Question question;
    QVariantMap details;
    subject.beginStructure();
    subject >> question.subjectKind >> details;
    subject.endStructure();
    // For a subject of kind "system-bus-name" the details hold the caller's unique bus name under
    // "name". If the key is absent this is an empty string, which the comparison with
    // baseService() would expose.
    question.subjectName = details.value(QStringLiteral("name")).toString();
    question.action = message.arguments().at(1).toString();
    questions << question;

    // polkit answers with one structure (bba{ss}): authorized, challenge, details. The second
    // value stays false, so a refusal is final and does not invite the helper to ask the user for
    // a password.
    QDBusArgument result;
    result.beginStructure();
    result << allowed.value(question.action, false) << false << QMap<QString, QString>();
    result.endStructure();
    connection.send(message.createReply(QVariant::fromValue(result)));
    return true;
  }
};

// Records the helper's signals.
class SignalLog : public QObject {
  Q_OBJECT

 public:
  // Kept in order of arrival with repeats, so comparing the whole list also catches a state
  // announced twice.
  QStringList states;
  int downs = 0;

 public slots:
  // The two slots are connected by their text signatures in Rig::follow, so renaming one or
  // changing its parameter breaks the connection at run time, not at compile time.
  void stateChanged(const QString& state) { states << state; }
  void tunnelDown() { ++downs; }
};

// Searches depth first and returns at the first match. The name is compared before the kind, so a
// value, a list or a whole section of that name counts. Items inside a list are not looked at.
bool HasKeyAnywhere(const tunnel::ViciSection& section, const std::string& key) {
  for (const auto& entry : section.entries) {
    if (entry.name == key) return true;
    if (entry.kind == tunnel::ViciSection::Entry::Kind::section &&
        HasKeyAnywhere(entry.section, key)) {
      return true;
    }
  }
  return false;
}

// A private system bus, the stand-ins and the helper, all gone with the rig.
class Rig {
 public:
  // Brings up the bus, then the authority and an ordinary client on it. The helper is left to
  // startHelper(), so a test can first set what polkit allows and what the daemon holds. If
  // dbus-daemon does not start, the constructor returns early with caller still null, which
  // ready() reports.
  Rig() {
    // Other users' clients must reach the bus's socket.
    ::chmod(dir.path().toUtf8().constData(), 0755);
    QDir().mkpath(dir.filePath(QStringLiteral("ca")));
    QFile ca(dir.filePath(QStringLiteral("ca/ca.der")));
    ca.open(QIODevice::WriteOnly);
    ca.write(QByteArray("\x30\x03\x02\x01\x01", 5));
    ca.close();

    // The same path is used twice: as a file whose appearance is awaited, and inside the address
    // that the bus listens on and that the clients and the helper connect to.
    const QString socket = dir.filePath(QStringLiteral("system_bus_socket"));
    address = QStringLiteral("unix:path=") + socket;
    QFile config(dir.filePath(QStringLiteral("bus.conf")));
    config.open(QIODevice::WriteOnly);
    // Everyone may own and call anything: the helper's own checks are what is tested here.
    config.write(
        QStringLiteral("<busconfig>\n"
                       "  <type>system</type>\n"
                       "  <listen>%1</listen>\n"
                       "  <auth>EXTERNAL</auth>\n"
                       "  <policy context=\"default\">\n"
                       "    <allow user=\"*\"/>\n"
                       "    <allow own=\"*\"/>\n"
                       "    <allow send_type=\"method_call\"/>\n"
                       "    <allow send_type=\"signal\"/>\n"
                       "    <allow send_requested_reply=\"true\" send_type=\"method_return\"/>\n"
                       "    <allow send_requested_reply=\"true\" send_type=\"error\"/>\n"
                       "    <allow receive_type=\"method_call\"/>\n"
                       "    <allow receive_type=\"method_return\"/>\n"
                       "    <allow receive_type=\"error\"/>\n"
                       "    <allow receive_type=\"signal\"/>\n"
                       "  </policy>\n"
                       "</busconfig>\n")
            .arg(address)
            .toUtf8());
    // Closing writes out what is still buffered; dbus-daemon reads the file as soon as it starts.
    config.close();
    // With --nofork the daemon stays the direct child of this QProcess, so state(), terminate()
    // and kill() act on the bus itself and not on a parent that has already exited.
    bus.start(QStringLiteral("dbus-daemon"),
              {QStringLiteral("--nofork"), QStringLiteral("--config-file=") + config.fileName()});
    if (!bus.waitForStarted(5000)) return;
    // One deadline covers both waits below. If the socket takes 9 s to appear, the probing has
    // about 1 s left. When it runs out the constructor goes on, and a caller that could not
    // connect makes ready() answer false.
    QDeadlineTimer deadline(10000);
    while (!QFile::exists(socket) && !deadline.hasExpired()) QTest::qWait(20);
    ::chmod(socket.toUtf8().constData(), 0777);
    // The socket's file appears a moment before the bus takes connections on it.
    while (!deadline.hasExpired()) {
      const bool accepts =
          QDBusConnection::connectToBus(address, QStringLiteral("probe")).isConnected();
      // Qt keeps connections by name, so a failed probe has to be dropped before the next try;
      // otherwise connectToBus would hand back the same dead connection.
      QDBusConnection::disconnectFromBus(QStringLiteral("probe"));
      if (accepts) break;
      QTest::qWait(20);
    }

    // The authority and the caller are separate connections and so have different unique names on
    // the bus. That lets a test check that the helper asked about the caller and about nobody
    // else.
    authorityBus = std::make_unique<QDBusConnection>(
        QDBusConnection::connectToBus(address, QStringLiteral("authority")));
    // The object is registered before the service name is claimed, so whoever sees the name on the
    // bus also finds something behind it.
    authorityBus->registerVirtualObject(QStringLiteral("/org/freedesktop/PolicyKit1/Authority"),
                                        &authority);
    authorityBus->registerService(QStringLiteral("org.freedesktop.PolicyKit1"));
    caller = std::make_unique<QDBusConnection>(
        QDBusConnection::connectToBus(address, QStringLiteral("caller")));
  }

  // Takes things down in the reverse order of use: the helper while its bus is still up, then this
  // process's clients, then the bus. A process that ignores terminate() for 5 s is killed. For a
  // helper that was never started these calls do nothing.
  ~Rig() {
    helper.terminate();
    if (!helper.waitForFinished(5000)) helper.kill();
    // The handles go before disconnectFromBus, because Qt closes a named connection once its last
    // handle is gone. The names are the same in each rig, so a connection left behind would be
    // given to the next rig although it belongs to a bus that no longer runs.
    caller.reset();
    authorityBus.reset();
    QDBusConnection::disconnectFromBus(QStringLiteral("caller"));
    QDBusConnection::disconnectFromBus(QStringLiteral("authority"));
    bus.terminate();
    if (!bus.waitForFinished(5000)) bus.kill();
  }

  // Says why not in the test's output.
  bool ready() const {
    // caller is null if dbus-daemon did not start, and set but unconnected if the bus did not take
    // connections in time. Both end a test here instead of in a crash further on.
    if (caller && caller->isConnected()) return true;
    qWarning() << "no private bus:" << bus.state()
               << (caller ? caller->lastError().message() : QString());
    return false;
  }

  // Starts the helper and waits until it can be used. Call it after setting up the authority and
  // the daemon's associations, and only with the daemon in place, since the wait needs the helper
  // to follow its events.
  bool startHelper() {
    auto env = QProcessEnvironment::systemEnvironment();
    // The D-Bus libraries take this address for the system bus, so the helper runs unchanged and
    // still stays away from the machine's real bus.
    env.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), address);
    helper.setProcessEnvironment(env);
    helper.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    helper.start(QStringLiteral(HELPER_PROGRAM),
                 {QStringLiteral("--vici-socket"), QString::fromStdString(viciSocket),
                  QStringLiteral("--ca-dir"), dir.filePath(QStringLiteral("ca"))});
    if (!helper.waitForStarted(5000)) return false;
    // The helper follows the daemon's events before it can report a drop.
    return QTest::qWaitFor(
        [this] {
          // Both conditions are needed. The name alone would let a test emit "ike-updown" before
          // the helper listens, and the event would be lost.
          return caller->interface()->isServiceRegistered(kService).value() &&
                 daemon.hasListener("ike-updown");
        },
        20000);
  }

  // Makes a call without blocking. The authority that the helper asks before answering is served
  // by this thread's event loop, so a blocking call would hold up the very answer it waits for.
  QDBusMessage call(const QString& member, const QVariantList& arguments = {}) {
    QDBusMessage message = QDBusMessage::createMethodCall(kService, kPath, kInterface, member);
    message.setArguments(arguments);
    // The call's own limit of 20 s is shorter than the 25 s wait below, so a silent helper
    // normally ends as an ordinary D-Bus timeout error that the test can print.
    QDBusPendingCall pending = caller->asyncCall(message, 20000);
    if (!QTest::qWaitFor([&pending] { return pending.isFinished(); }, 25000)) {
      return QDBusMessage();  // no answer: an invalid message, which no check accepts
    }
    return pending.reply();
  }

  // Subscribes the log to both signals as sent by the helper's service name. Call it before the
  // action under test, since signals sent earlier are not delivered afterwards.
  void follow(SignalLog* log) {
    caller->connect(kService, kPath, kInterface, QStringLiteral("StateChanged"), log,
                    SLOT(stateChanged(QString)));
    caller->connect(kService, kPath, kInterface, QStringLiteral("TunnelDown"), log,
                    SLOT(tunnelDown()));
  }

  // Runs dbus-send on the private bus as another user; its output, or the error it printed.
  QString callAs(uid_t uid, const QString& member, const QStringList& arguments = {}) {
    QProcess process;
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), address);
    process.setProcessEnvironment(env);
    // A refusal is printed on standard error and a reply on standard output. Merging them lets the
    // test search one string for either.
    process.setProcessChannelMode(QProcess::MergedChannels);
    // The group comes from the user's own entry. getpwuid returns null for an unknown uid, and
    // then the uid's number serves as the group too.
    const passwd* user = ::getpwuid(uid);
    QStringList command{QStringLiteral("--reuid=%1").arg(uid),
                        QStringLiteral("--regid=%1").arg(user != nullptr ? user->pw_gid : uid),
                        QStringLiteral("--clear-groups"),
                        QStringLiteral("dbus-send"),
                        QStringLiteral("--system"),
                        QStringLiteral("--print-reply"),
                        QStringLiteral("--dest=") + kService,
                        kPath,
                        kInterface + QLatin1Char('.') + member};
    // dbus-send needs a type in front of each value, so this way of calling can pass strings and
    // nothing else.
    for (const QString& argument : arguments) command << QStringLiteral("string:") + argument;
    process.start(QStringLiteral("setpriv"), command);
    // Started from the event loop's thread, so the stand-in authority answers while it waits.
    if (!QTest::qWaitFor([&process] { return process.state() == QProcess::NotRunning; }, 25000)) {
      process.kill();
      process.waitForFinished();
      return QStringLiteral("(dbus-send did not finish)");
    }
    return QString::fromUtf8(process.readAll());
  }

  // The daemon's commands narrowed to those in kChanges, in the order received. An empty list is
  // how the tests show that a refused call left the daemon as it was.
  QStringList changes() {
    QStringList made;
    for (const auto& command : daemon.commands()) {
      if (kChanges.contains(QString::fromStdString(command)))
        made << QString::fromStdString(command);
    }
    return made;
  }

  // The order of these members matters: they are built from top to bottom and destroyed from
  // bottom to top. The directory comes first because viciSocket is made from it and the daemon
  // from viciSocket, and it goes last, after whatever used its files.
  QTemporaryDir dir;
  QString address;
  std::string viciSocket = dir.filePath(QStringLiteral("charon.vici")).toStdString();
  FakeViciDaemon daemon{viciSocket};
  QProcess bus;
  // Declared before the connections, since authorityBus keeps a pointer to it and must be gone
  // first.
  StandInAuthority authority;
  std::unique_ptr<QDBusConnection> authorityBus;
  std::unique_ptr<QDBusConnection> caller;
  QProcess helper;
};

// The fields Connect takes, in order: address, user name, password. The refusal rows are made from
// this valid set by adding, cutting or replacing one thing, so each row is wrong in a single way.
QVariantList Fields(const QString& address = QStringLiteral("vpn.example.net")) {
  return {address, QStringLiteral("alice"), QStringLiteral("correct horse battery")};
}

}  // namespace

// Each test builds its own Rig and so has a fresh bus, daemon and helper, with no state carried
// over. The usual order is ready(), then the authority's answers, then startHelper(), then calls,
// and last a look at what the authority and the daemon recorded.
class TestHelperBus : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    // Makes the string map, the a{ss} of the authority's answer, known to Qt's D-Bus type system
    // before any rig exists.
    qDBusRegisterMetaType<QMap<QString, QString>>();
    // A skip in initTestCase skips the whole class, so a machine without dbus-daemon reports a
    // skip instead of a failure in each test.
    if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty()) {
      QSKIP("dbus-daemon is not installed");
    }
  }

  void callsBeyondTheFixedFieldsAreRefused_data() {
    QTest::addColumn<QString>("member");
    QTest::addColumn<QVariantList>("arguments");
    QTest::addColumn<QString>("error");
    const QString unknownMethod = QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod");
    // Four strings instead of three: the types are right, so the refusal has to come from the
    // count.
    QTest::newRow("a fourth field")
        << "Connect" << (Fields() << QStringLiteral("/tmp/updown")) << kInvalidArguments;
    QTest::newRow("options") << "Connect"
                             << (Fields() << QVariant(QVariantMap{
                                     {QStringLiteral("updown"), QStringLiteral("/tmp/x")}}))
                             << kInvalidArguments;
    QTest::newRow("a field missing") << "Connect" << Fields().mid(0, 2) << kInvalidArguments;
    // The count is right here, but 5u travels as a uint32 where a string belongs, so the helper
    // has to look at types as well.
    QTest::newRow("a number for the password")
        << "Connect" << (Fields().mid(0, 2) << QVariant::fromValue(5u)) << kInvalidArguments;
    QTest::newRow("an empty address") << "Connect" << Fields(QString()) << kInvalidArguments;
    // A string in the right place, refused for its length alone: 128 characters.
    QTest::newRow("an address too long")
        << "Connect" << Fields(QString(128, QLatin1Char('a'))) << kInvalidArguments;
    QTest::newRow("a connection named to disconnect")
        << "Disconnect" << QVariantList{QStringLiteral("other")} << kInvalidArguments;
    QTest::newRow("a method it does not have")
        << "LoadConn" << QVariantList{QStringLiteral("x")} << unknownMethod;
  }

  void callsBeyondTheFixedFieldsAreRefused() {
    QFETCH(QString, member);
    QFETCH(QVariantList, arguments);
    QFETCH(QString, error);
    Rig rig;
    QVERIFY(rig.ready());
    // polkit would say yes, so the refusal can only come from the helper's check of the call
    // itself.
    rig.authority.allowed[kConnect] = true;
    QVERIFY(rig.startHelper());

    const QDBusMessage reply = rig.call(member, arguments);
    QCOMPARE(reply.type(), QDBusMessage::ErrorMessage);
    QCOMPARE(reply.errorName(), error);
    // Refused before anyone is asked, and nothing reached the daemon.
    QVERIFY(rig.authority.questions.isEmpty());
    QCOMPARE(rig.changes(), QStringList());
  }

  void aRefusedCallerChangesNothing_data() {
    QTest::addColumn<QString>("member");
    QTest::addColumn<QVariantList>("arguments");
    QTest::newRow("connect") << "Connect" << Fields();
    QTest::newRow("disconnect") << "Disconnect" << QVariantList{};
  }

  void aRefusedCallerChangesNothing() {
    QFETCH(QString, member);
    QFETCH(QVariantList, arguments);
    Rig rig;
    QVERIFY(rig.ready());
    // A tunnel is already up before the helper starts, so the refused Disconnect has something to
    // lose, and State can show at the end that it is still there.
    rig.daemon.setSas({FakeViciDaemon::Sa("ESTABLISHED", "INSTALLED")});
    QVERIFY(rig.startHelper());

    const QDBusMessage reply = rig.call(member, arguments);
    QCOMPARE(reply.type(), QDBusMessage::ErrorMessage);
    // No action was put in allowed, so the authority answers false to whatever it is asked.
    QCOMPARE(reply.errorName(), kNotAuthorized);
    QCOMPARE(reply.errorMessage(),
             QStringLiteral("not allowed to control the VPN on this machine"));
    // polkit was asked about the caller by the name the bus gave it.
    QCOMPARE(rig.authority.questions.size(), 1);
    QCOMPARE(rig.authority.questions[0].subjectKind, QStringLiteral("system-bus-name"));
    QCOMPARE(rig.authority.questions[0].subjectName, rig.caller->baseService());
    // Both rows expect the connect action, Disconnect too: nobody has dialled through this helper,
    // so there is no other user whose tunnel it would be.
    QCOMPARE(rig.authority.questions[0].action, kConnect);
    QCOMPARE(rig.changes(), QStringList());
    // State is answered although the authority allows nothing: reading needs no permission,
    // changing does.
    QCOMPARE(rig.call(QStringLiteral("State")).arguments(),
             (QVariantList{0u, QStringLiteral("connected")}));
  }

  void withoutAnAuthorityNothingIsAllowed() {
    Rig rig;
    QVERIFY(rig.ready());
    // The connection stays up and only the name is given back, so the helper's question finds no
    // one to answer it. Failing to ask has to count as a refusal.
    rig.authorityBus->unregisterService(QStringLiteral("org.freedesktop.PolicyKit1"));
    QVERIFY(rig.startHelper());
    const QDBusMessage reply = rig.call(QStringLiteral("Connect"), Fields());
    QCOMPARE(reply.errorName(), kNotAuthorized);
    QCOMPARE(rig.changes(), QStringList());
  }

  void anAllowedCallerGetsTheOneFixedConnection() {
    Rig rig;
    QVERIFY(rig.ready());
    rig.authority.allowed[kConnect] = true;
    QVERIFY(rig.startHelper());
    SignalLog log;
    rig.follow(&log);

    // Success is code 0 with an empty message. A refusal comes as a D-Bus error instead, as the
    // tests above check.
    QCOMPARE(rig.call(QStringLiteral("Connect"), Fields()).arguments(),
             (QVariantList{0u, QString()}));
    // Signals and the reply are separate messages, so the list is awaited. Comparing it whole also
    // shows that neither state was announced twice.
    QTRY_COMPARE(log.states, (QStringList{"connecting", "connected"}));
    const auto requests = rig.daemon.requests();
    const auto load = std::find_if(requests.begin(), requests.end(), [](const auto& request) {
      return request.command == "load-conn";
    });
    QVERIFY(load != requests.end());
    // Checked before entries[0] is read: a failed QCOMPARE leaves the test, so an empty message
    // cannot lead to an access past the end.
    QCOMPARE(load->message.entries.size(), size_t{1});
    QCOMPARE(load->message.entries[0].name, std::string(tunnel::kTunnelConnectionName));
    const tunnel::ViciSection& connection = load->message.entries[0].section;
    QCOMPARE(*connection.List("remote_addrs"), std::vector<std::string>{"vpn.example.net"});
    // A dead server is asked after 10 s of silence; a new local network moves the tunnel.
    const auto value = [&connection](const char* key) {
      const std::string* found = connection.Value(key);
      return found != nullptr ? QString::fromStdString(*found) : QStringLiteral("(none)");
    };
    QCOMPARE(value("dpd_delay"), QStringLiteral("10s"));
    QCOMPARE(value("mobike"), QStringLiteral("yes"));
    // In strongSwan, updown names a script the daemon runs when a tunnel comes up or goes down. It
    // can sit in a nested child section, hence the search through all levels.
    QVERIFY(!HasKeyAnywhere(connection, "updown"));
    QCOMPARE(rig.call(QStringLiteral("State")).arguments(),
             (QVariantList{0u, QStringLiteral("connected")}));

    QCOMPARE(rig.call(QStringLiteral("Disconnect")).arguments(), (QVariantList{0u, QString()}));
    // The credentials are the last thing removed. This is looked at before the next call, which
    // could add commands of its own.
    QVERIFY(rig.daemon.commands().back() == "unload-shared");
    QCOMPARE(rig.call(QStringLiteral("State")).arguments(),
             (QVariantList{0u, QStringLiteral("disconnected")}));
    QTRY_COMPARE(log.states.last(), QStringLiteral("disconnected"));
    // Hanging up on request changes the state but is not a drop.
    QCOMPARE(log.downs, 0);
  }

  void aDropTheDaemonReportsIsSignalledOnce() {
    Rig rig;
    QVERIFY(rig.ready());
    rig.authority.allowed[kConnect] = true;
    QVERIFY(rig.startHelper());
    SignalLog log;
    rig.follow(&log);
    tunnel::ViciSection down;
    down.AddSection(tunnel::kTunnelConnectionName).Add("state", "DELETING");
    // An event of the same shape for a connection the helper does not own. It is sent first, so if
    // it were counted the total would go past 1.
    tunnel::ViciSection otherDown;
    otherDown.AddSection("someone else's").Add("state", "DELETING");

    QCOMPARE(rig.call(QStringLiteral("Connect"), Fields()).arguments(),
             (QVariantList{0u, QString()}));
    rig.daemon.emitEvent("ike-updown", otherDown);
    rig.daemon.emitEvent("child-updown", down);
    rig.daemon.emitEvent("ike-updown", down);
    // Three events lead to one signal: the first names another connection, and the other two
    // report the same drop at the child and the IKE level. Counting each would give 3.
    QTRY_COMPARE(log.downs, 1);
    QTRY_COMPARE(log.states.last(), QStringLiteral("disconnected"));

    // A hang-up asked for is no drop, even when the daemon's word of it comes late.
    rig.daemon.setSas({});
    QCOMPARE(rig.call(QStringLiteral("Connect"), Fields()).arguments(),
             (QVariantList{0u, QString()}));
    QCOMPARE(rig.call(QStringLiteral("Disconnect")).arguments(), (QVariantList{0u, QString()}));
    rig.daemon.emitEvent("ike-updown", down);
    // Something that must not happen cannot be awaited, so the test gives a wrong signal 300 ms to
    // arrive. The count still being 1 also rules out a late second signal for the first drop.
    QTest::qWait(300);
    QCOMPARE(log.downs, 1);
  }

  // The app's end: the channel's answers through the helper, and without one.
  void theAppSaysPlainlyWhatStopsTheTunnel_data() {
    // The setup column picks the obstacle, and the test body turns the word into a rig. In the
    // expected message, the part before the last colon names the step that failed and the rest is
    // the sentence for the user.
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("message");
    QTest::newRow("no system bus") << "no bus"
                                   << "1062"
                                   << "helper/call: The VPN service is not available on this "
                                      "machine.";
    QTest::newRow("no helper on the bus") << "no helper"
                                          << "1062"
                                          << "helper/call: The VPN service is not available on "
                                             "this machine.";
    // Here the helper answers, so the failing step is its own connection to the daemon. The
    // system's text for a missing file appears because the socket path does not exist.
    QTest::newRow("no daemon behind the helper") << "no daemon"
                                                 << "1062"
                                                 << "vici/connect; vici=No such file or directory: "
                                                    "The VPN service is not available on this "
                                                    "machine.";
    QTest::newRow("not allowed") << "refused"
                                 << "5"
                                 << "connect/authorize: You are not allowed to control the VPN on "
                                    "this machine.";
  }

  void theAppSaysPlainlyWhatStopsTheTunnel() {
    QFETCH(QString, setup);
    QFETCH(QString, code);
    QFETCH(QString, message);
    Rig rig;
    QVERIFY(rig.ready());
    // The other rows are allowed, so a missing service cannot be mistaken for a missing
    // permission.
    rig.authority.allowed[kConnect] = setup != QLatin1String("refused");
    if (setup == QLatin1String("refused")) QVERIFY(rig.startHelper());
    if (setup == QLatin1String("no daemon")) {
      // The helper is sent to a path with no socket. startHelper() cannot serve here, since it
      // waits for a listener on the rig's daemon; this setup waits for the bus name alone.
      rig.viciSocket = rig.dir.filePath(QStringLiteral("nothing-here.vici")).toStdString();
      auto env = QProcessEnvironment::systemEnvironment();
      env.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), rig.address);
      rig.helper.setProcessEnvironment(env);
      rig.helper.setProcessChannelMode(QProcess::ForwardedErrorChannel);
      rig.helper.start(QStringLiteral(HELPER_PROGRAM),
                       {QStringLiteral("--vici-socket"), QString::fromStdString(rig.viciSocket)});
      QVERIFY(QTest::qWaitFor(
          [&rig] { return rig.caller->interface()->isServiceRegistered(kService).value(); },
          20000));
    }
    tunnel::HelperDriverSettings settings;
    // The "no bus" row points the driver at a socket that does not exist, while the rig's own bus
    // keeps running beside it. The other rows use the real address, and "no helper" simply has
    // nothing owning the service name.
    settings.bus_address =
        setup == QLatin1String("no bus")
            ? "unix:path=" + rig.dir.filePath(QStringLiteral("no-bus")).toStdString()
            : rig.address.toStdString();
    TunnelChannelClient channel(std::make_shared<tunnel::HelperTunnelDriver>(settings));

    const ChannelAnswer answer = channel.call(
        "connect", TunnelChannelClient::credentials("vpn.example.net", "alice", "pw"), 25000);
    QCOMPARE(answer.kind, ChannelAnswer::error);
    QCOMPARE(answer.code, code);
    QCOMPARE(answer.message, message);
    // A failed connect must leave the app reading "disconnected", even when there is no helper to
    // ask.
    QCOMPARE(channel.state(), QStringLiteral("disconnected"));
    QCOMPARE(rig.changes(), QStringList());
  }

  void theAppConnectsAndDisconnectsThroughTheHelper() {
    Rig rig;
    QVERIFY(rig.ready());
    rig.authority.allowed[kConnect] = true;
    QVERIFY(rig.startHelper());
    tunnel::HelperDriverSettings settings;
    settings.bus_address = rig.address.toStdString();
    TunnelChannelClient channel(std::make_shared<tunnel::HelperTunnelDriver>(settings));

    QCOMPARE(
        channel.call("connect", TunnelChannelClient::credentials("vpn.example.net", "alice", "pw"))
            .kind,
        ChannelAnswer::success);
    QCOMPARE(channel.state(), QStringLiteral("connected"));
    QCOMPARE(channel.call("disconnect").kind, ChannelAnswer::success);
    QCOMPARE(channel.state(), QStringLiteral("disconnected"));
    // The same last step as in the direct call: after the app hangs up, the credentials are the
    // last thing taken out of the daemon.
    QCOMPARE(rig.changes().last(), QStringLiteral("unload-shared"));
  }

  // A drop the helper signals reaches the app as the host's "stateChanged" on the tunnel channel,
  // at once and with the state already read as gone; the same signal sent by anyone but the
  // helper's name owner does not count.
  void theHelpersSignalsReachTheAppAsStateChanged() {
    Rig rig;
    QVERIFY(rig.ready());
    rig.authority.allowed[kConnect] = true;
    QVERIFY(rig.startHelper());
    tunnel::HelperDriverSettings settings;
    settings.bus_address = rig.address.toStdString();
    engine::QtBinaryMessenger hostEnd;
    engine::QtBinaryMessenger appEnd;
    // Joins the two messengers, so what one end sends the other receives. The driver's channel is
    // registered on the host end, and this test plays the app on the other.
    engine::QtBinaryMessenger::Link(hostEnd, appEnd);
    tunnel::RegisterIkev2TunnelChannel(&hostEnd,
                                       std::make_shared<tunnel::HelperTunnelDriver>(settings));
    engine::MethodChannel app(&appEnd, tunnel::kTunnelChannelName);
    QStringList heard;
    app.SetMethodCallHandler(
        [&heard](const engine::MethodCall& call, std::unique_ptr<engine::MethodResult> result) {
          heard << QString::fromStdString(call.method);
          // The call is answered so that the host's side of it is completed and not left pending.
          result->Success();
        });
    // The app's calls, from its own end.
    const auto ask = [&app](const std::string& method, const engine::EncodableValue& arguments) {
      // Shared by the callbacks and the wait, so an answer that arrives after the wait has ended
      // still has somewhere to be written.
      auto answer = std::make_shared<ChannelAnswer>();
      app.InvokeMethod(method, arguments,
                       std::make_unique<engine::MethodResultFunctions>(
                           [answer](const engine::EncodableValue& value) {
                             answer->kind = ChannelAnswer::success;
                             answer->value = value;
                           },
                           [answer](const auto&, const auto&, const auto&) {
                             answer->kind = ChannelAnswer::error;
                           },
                           nullptr));
      return TunnelChannelClient::wait(answer);
    };
    QCOMPARE(
        ask("connect", TunnelChannelClient::credentials("vpn.example.net", "alice", "pw")).kind,
        ChannelAnswer::success);
    // The dial's own state changes are announced too; they only make the app read again.
    QTRY_VERIFY(!heard.isEmpty());
    // The count equals the size only if nothing but "stateChanged" was heard.
    QCOMPARE(heard.count(QStringLiteral("stateChanged")), heard.size());
    // Lets late announcements from the dial arrive before the list is cleared, so that whatever is
    // heard afterwards belongs to the steps below.
    QTest::qWait(300);
    heard.clear();

    // Someone else on the bus sends the helper's signals under its own name.
    QDBusMessage forged =
        QDBusMessage::createSignal(kPath, kInterface, QStringLiteral("TunnelDown"));
    QVERIFY(rig.caller->send(forged));
    forged = QDBusMessage::createSignal(kPath, kInterface, QStringLiteral("StateChanged"));
    // The state string gives the copy the same signature as the real StateChanged, so it cannot be
    // passed over merely for its shape.
    forged << QStringLiteral("disconnected");
    QVERIFY(rig.caller->send(forged));
    QTest::qWait(300);
    QCOMPARE(heard, QStringList());

    tunnel::ViciSection down;
    down.AddSection(tunnel::kTunnelConnectionName).Add("state", "DELETING");
    // The daemon's list is emptied before the event, so an app that reads the state as soon as it
    // is told finds the tunnel gone.
    rig.daemon.setSas({});
    rig.daemon.emitEvent("ike-updown", down);
    QTRY_VERIFY(!heard.isEmpty());
    QCOMPARE(heard.first(), QStringLiteral("stateChanged"));
    QCOMPARE(ask("state", {}).value, engine::EncodableValue("disconnected"));
  }

  void oneUserCannotTakeDownAnothersTunnel() {
    // setpriv can switch to another user's ids only with root's rights.
    if (::geteuid() != 0) QSKIP("running callers as other users needs root");
    if (QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty() ||
        QStandardPaths::findExecutable(QStringLiteral("dbus-send")).isEmpty()) {
      QSKIP("needs setpriv and dbus-send");
    }
    Rig rig;
    QVERIFY(rig.ready());
    rig.authority.allowed[kConnect] = true;
    QVERIFY(rig.startHelper());
    // Two ordinary users the system knows, so the bus accepts them.
    const passwd* entry = ::getpwnam("nobody");
    if (entry == nullptr) QSKIP("needs the user nobody");
    // The uid is copied out at once, because the next getpwnam may overwrite the entry it
    // returned.
    const uid_t kFirst = entry->pw_uid;
    entry = ::getpwnam("daemon");
    if (entry == nullptr) QSKIP("needs the user daemon");
    const uid_t kSecond = entry->pw_uid;

    const QString dialled = rig.callAs(kFirst, QStringLiteral("Connect"),
                                       {"vpn.example.net", "alice", "correct horse battery"});
    // dbus-send prints the reply's first value as "uint32 0" when the call succeeded.
    QVERIFY2(dialled.contains(QStringLiteral("uint32 0")), qPrintable(dialled));

    const QString refused = rig.callAs(kSecond, QStringLiteral("Disconnect"));
    // The second user may connect, since kConnect is allowed, but taking down a tunnel someone
    // else dialled is asked under kDisconnectOther. That action is absent from the table and so
    // refused.
    QVERIFY2(refused.contains(kNotAuthorized), qPrintable(refused));
    QVERIFY(!rig.changes().contains(QStringLiteral("terminate")));
    QCOMPARE(rig.authority.questions.last().action, kDisconnectOther);

    // The one who brought it up takes it down.
    const QString hungUp = rig.callAs(kFirst, QStringLiteral("Disconnect"));
    // kDisconnectOther is still refused at this point, so this success shows that the user who
    // dialled needs no such permission.
    QVERIFY2(hungUp.contains(QStringLiteral("uint32 0")), qPrintable(hungUp));
    QVERIFY(rig.changes().contains(QStringLiteral("terminate")));
  }
};

// Runs the tests on a QCoreApplication: they need an event loop for the bus and the processes, but
// no display. The moc file is included below because the Q_OBJECT classes are defined in this
// source file.
QTEST_GUILESS_MAIN(TestHelperBus)
#include "tst_helper_bus.moc"
