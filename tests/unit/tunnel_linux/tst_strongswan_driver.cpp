// The strongSwan driver over the tunnel channel against a stand-in daemon on a real socket: what
// it asks the daemon for, how the daemon's answers and troubles become codes and trails, a hang-up
// during a dial, the bounded waits, the state mapping and the choice of driver.
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>

#include "fake_vici_daemon.h"
#include "tavrin/tunnel/strongswan_tunnel_driver.h"
#include "tavrin/tunnel/tunnel_channel.h"
#include "tunnel_channel_client.h"

using namespace tavrin;
using tavrin::test::ChannelAnswer;
using tavrin::test::FakeViciDaemon;
using tavrin::test::TunnelChannelClient;
using Reply = FakeViciDaemon::Reply;
using Request = FakeViciDaemon::Request;

namespace {

// An unusual phrase, so that finding it in a raw request can only mean that the password was sent.
constexpr const char* kPassword = "correct horse battery";

engine::EncodableValue Credentials() {
  return TunnelChannelClient::credentials("vpn.example.net", "alice", kPassword);
}

// A daemon on a socket in a temporary folder, and the driver on the channel pointed at it.
struct Rig {
  // Fills in what a test leaves open and then builds the driver and the channel on it. The socket
  // path, the two limits and the poll interval are overwritten whatever the caller set; other
  // settings, such as hangup_limit or dns, pass through.
  explicit Rig(tunnel::StrongSwanSettings settings = {}) {
    // The system's CAs are not the point here; a folder of our own keeps the requests small.
    if (settings.ca_folder.empty()) {
      settings.ca_folder = dir.filePath(QStringLiteral("ca")).toStdString();
      QDir().mkpath(dir.filePath(QStringLiteral("ca")));
      QFile file(dir.filePath(QStringLiteral("ca/ca.der")));
      file.open(QIODevice::WriteOnly);
      // The folder must hold a certificate file, or the dial would stop at profile/ca with code 2
      // before reaching what a test is about.
      file.write(QByteArray("\x30\x03\x02\x01\x01", 5));
    }
    settings.socket_path = socket;
    // Short enough that a test of a silent daemon ends in about half a second.
    settings.command_limit = std::chrono::milliseconds(500);
    settings.state_limit = std::chrono::milliseconds(500);
    settings.poll_interval = std::chrono::milliseconds(10);
    driver = std::make_shared<tunnel::StrongSwanTunnelDriver>(settings);
    channel = std::make_unique<TunnelChannelClient>(driver);
  }

  // The order of the members counts: the socket path is made from the folder and the daemon is
  // opened on that path. Destruction runs backwards, so the channel and this reference to the
  // driver go while the daemon and its folder still exist.
  QTemporaryDir dir;
  std::string socket = dir.filePath(QStringLiteral("charon.vici")).toStdString();
  FakeViciDaemon daemon{socket};
  std::shared_ptr<tunnel::StrongSwanTunnelDriver> driver;
  std::unique_ptr<TunnelChannelClient> channel;
};

bool Has(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// Used to drop list-sas, whose number and place depend on the timing of polls and of the watch, so
// that the remaining commands can be compared exactly. Their order is kept.
std::vector<Request> Without(const std::vector<Request>& requests, const std::string& command) {
  std::vector<Request> kept;
  for (const auto& request : requests) {
    if (request.command != command) kept.push_back(request);
  }
  return kept;
}

std::vector<std::string> Commands(const std::vector<Request>& requests) {
  std::vector<std::string> names;
  for (const auto& request : requests) names.push_back(request.command);
  return names;
}

// Takes what follows the first occurrence: from load-conn, initiate, terminate, asking for
// initiate leaves terminate. A name that is missing gives an empty list, so a Has on the result
// then fails too.
std::vector<std::string> After(const std::vector<std::string>& names, const std::string& name) {
  auto at = std::find(names.begin(), names.end(), name);
  return at == names.end() ? std::vector<std::string>{}
                           : std::vector<std::string>(at + 1, names.end());
}

// The text that belongs to code 691, as it ends the message of a failed dial.
const QString kDenied = QStringLiteral(
    "The remote connection was denied because the user name and password combination you "
    "provided is not recognized, or the selected authentication protocol is not permitted on the "
    "remote access server.");

// Tests run as root here, and root passes every file permission check. For its lifetime this takes
// that away from the calling thread and the threads it starts (the driver's workers), so a socket
// closed to the user refuses the connection as it would for an ordinary user.
class WithoutPermissionOverride {
 public:
  // An ordinary user is already bound by file permissions, so nothing is changed and applies() is
  // true. For root it becomes true only if both system calls succeed; otherwise the test has to
  // skip.
  WithoutPermissionOverride() {
    if (::geteuid() != 0) {
      applies_ = true;
      return;
    }
    // Pid 0 means the calling thread. Version 3 of the interface spreads each capability set over
    // two 32-bit words, which is why the data is an array of two.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    if (::syscall(SYS_capget, &header, saved_) != 0) return;
    __user_cap_data_struct reduced[2];
    // The edit is made on a copy, as the destructor needs the original sets to put back.
    std::memcpy(reduced, saved_, sizeof(reduced));
    for (const int capability : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH}) {
      // Picks the word and the bit: CAP_DAC_OVERRIDE is 1 and CAP_DAC_READ_SEARCH is 2, so bits 1
      // and 2 of word 0 are cleared. The permitted set is left alone; without it the thread could
      // not raise the capabilities again.
      reduced[capability / 32].effective &= ~(1u << (capability % 32));
    }
    changed_ = applies_ = ::syscall(SYS_capset, &header, reduced) == 0;
  }
  // Has to run on the thread that made the object, because capabilities belong to a thread.
  // Nothing is restored if nothing was taken away.
  ~WithoutPermissionOverride() {
    if (!changed_) return;
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    ::syscall(SYS_capset, &header, saved_);
  }
  bool applies() const { return applies_; }

 private:
  __user_cap_data_struct saved_[2]{};
  bool applies_ = false;
  // Kept apart from applies_, which is also true for an ordinary user, where there is nothing to
  // restore.
  bool changed_ = false;
};

}  // namespace

// Records what the driver asks of the system resolver; refuses when told to.
struct RecordingDns : tunnel::TunnelDns {
  bool Apply(const tunnel::TunnelLink& link, const std::vector<std::string>& servers,
             std::string* failure) override {
    std::string call = "apply " + link.name;
    for (const auto& server : servers) call += " " + server;
    std::lock_guard lock(mutex);
    calls << QString::fromStdString(call);
    if (refuse) *failure = "refused";
    return !refuse;
  }
  void Revert(const tunnel::TunnelLink& link) override {
    std::lock_guard lock(mutex);
    calls << QString::fromStdString("revert " + link.name);
  }
  // Returns a copy made under the lock, because the driver may record from a thread of its own
  // while the test compares.
  QStringList Calls() {
    std::lock_guard lock(mutex);
    return calls;
  }

  std::mutex mutex;
  QStringList calls;
  // Read under the lock but set without it, so it has to be set before a dial starts, as
  // ProtectedRig does.
  bool refuse = false;
};

// An established SA as list-sas shows it; its virtual addresses are the loopback link's, which
// plays the tunnel's own link here.
tunnel::ViciSection UpSa(const QStringList& remote_ts) {
  tunnel::ViciSection sa;
  sa.Add("uniqueid", "1").Add("state", "ESTABLISHED").AddList("local-vips", {"127.0.0.1", "::1"});
  std::vector<std::string> selectors;
  for (const auto& selector : remote_ts) selectors.push_back(selector.toStdString());
  // AddSection hands back the new section, so the chain goes down a level twice and the state and
  // selectors land in child-1, not in the SA.
  sa.AddSection("child-sas")
      .AddSection("child-1")
      .Add("state", "INSTALLED")
      .AddList("remote-ts", selectors);
  return sa;
}

// Lists what was asked after the first occurrence of the command, without the list-sas requests:
// version, initiate, list-sas, install gives just install for initiate.
QStringList CommandsAfter(const std::vector<Request>& requests, const std::string& command) {
  QStringList names;
  bool after = false;
  for (const auto& request : requests) {
    // Tested before the flag is raised on the next line, which keeps the matching command itself
    // out of the result.
    if (after && request.command != "list-sas") names << QString::fromStdString(request.command);
    after = after || request.command == command;
  }
  return names;
}

// A driver whose dial brings up `sa` with `log`, with a resolver that records.
struct ProtectedRig {
  // The last argument names who refuses: "resolver" for the DNS side, "install" for the daemon's
  // block, empty for nobody.
  explicit ProtectedRig(const tunnel::ViciSection& sa, std::vector<std::string> log = {},
                        const QString& refuse = {})
      : rig(Settings(dns)) {
    dns->refuse = refuse == QStringLiteral("resolver");
    rig.daemon.setScript([this, sa, log, refuse](const Request& request) -> std::optional<Reply> {
      Reply reply;
      if (request.command == "initiate") {
        // The SA appears with the initiate and not earlier; otherwise the driver would find an
        // existing connection and refuse to dial with 183.
        rig.daemon.setSas({sa});
        reply.log = log;
        reply.response = FakeViciDaemon::Success();
      } else if (request.command == "install" && refuse == QStringLiteral("install")) {
        reply.response = FakeViciDaemon::Failure("installing policy failed");
      } else {
        return std::nullopt;
      }
      return reply;
    });
  }
  // The script holds a pointer to this object, so it is taken out before the members go.
  ~ProtectedRig() { rig.daemon.setScript(nullptr); }

  static tunnel::StrongSwanSettings Settings(const std::shared_ptr<RecordingDns>& dns) {
    tunnel::StrongSwanSettings settings;
    settings.dns = dns;
    settings.watch_wake = std::chrono::milliseconds(20);
    return settings;
  }

  // Declared before the rig, whose initializer already passes this pointer to the driver. The test
  // keeps its own reference to read the calls.
  std::shared_ptr<RecordingDns> dns = std::make_shared<RecordingDns>();
  Rig rig;
};

// No state is shared between the tests: each that needs a daemon builds its own rig, so they can
// run alone or in another order.
class TestStrongSwanDriver : public QObject {
  Q_OBJECT

 private slots:
  // Follows one full dial and hang-up and compares the requests field by field, so a changed
  // connection setting shows up here first.
  void aDialLoadsTheConnectionAndSecretAndAHangUpRemovesThem() {
    tunnel::StrongSwanSettings settings;
    QTemporaryDir cas;
    // A bundle of two, the same again in another file, one DER file and something else.
    const QByteArray first("\x30\x03\x02\x01\x01", 5), second("\x30\x03\x02\x01\x02", 5);
    const QByteArray bundle = "-----BEGIN CERTIFICATE-----\n" + first.toBase64() +
                              "\n-----END CERTIFICATE-----\nnoise\n-----BEGIN CERTIFICATE-----\n" +
                              second.toBase64() + "\n-----END CERTIFICATE-----\n";
    const QByteArray third("\x30\x03\x02\x01\x03", 5);
    // Four files should yield three certificates: two from the bundle, none from its copy since
    // both are known, one from the DER file and none from the README. The text between the two PEM
    // blocks has to be skipped as well.
    for (const auto& [name, content] :
         {std::pair{"bundle.pem", bundle}, std::pair{"copy.crt", bundle},
          std::pair{"third.der", third}, std::pair{"README", QByteArray("not a certificate")}}) {
      QFile file(cas.filePath(QString::fromLatin1(name)));
      QVERIFY(file.open(QIODevice::WriteOnly));
      file.write(content);
    }
    settings.ca_folder = cas.path().toStdString();
    Rig rig(settings);
    QCOMPARE(rig.channel->state(), QStringLiteral("disconnected"));

    const ChannelAnswer connected = rig.channel->call("connect", Credentials());
    // The message is compared before the kind, so a failing dial prints the driver's trail and not
    // just a wrong kind.
    QCOMPARE(connected.message, QString());
    QCOMPARE(connected.kind, ChannelAnswer::success);
    QCOMPARE(rig.channel->state(), QStringLiteral("connected"));

    // The watch for a drop looks at the SAs when it likes; the rest comes in this order.
    const auto requests = Without(rig.daemon.requests(), "list-sas");
    // A block an earlier process may have left goes first.
    QCOMPARE(Commands(requests), (std::vector<std::string>{"version", "uninstall", "load-conn",
                                                           "load-shared", "initiate", "install"}));
    // The indexes below follow the order just checked: 1 uninstall, 2 load-conn, 3 load-shared, 4
    // initiate, 5 install.
    const auto& conn = requests[2].message.Section(tunnel::kTunnelConnectionName);
    QVERIFY(conn != nullptr);
    QCOMPARE(*conn->Value("version"), "2");
    QCOMPARE(*conn->List("remote_addrs"), std::vector<std::string>{"vpn.example.net"});
    // The unspecified address of each family asks the server to assign one of its choice.
    QCOMPARE(*conn->List("vips"), (std::vector<std::string>{"0.0.0.0", "::"}));
    QCOMPARE(*conn->Section("local")->Value("auth"), "eap-mschapv2");
    // The prefix fixes the type of the identity, so the daemon does not guess it from the look of
    // the user name. The secret's owner further down has to be the same string, or the daemon
    // would not find the password for this identity.
    QCOMPARE(*conn->Section("local")->Value("eap_id"), "fqdn:alice");
    QCOMPARE(*conn->Section("remote")->Value("auth"), "pubkey");
    QCOMPARE(*conn->Section("remote")->Value("id"), "vpn.example.net");
    QCOMPARE(
        *conn->Section("remote")->List("cacerts"),
        (std::vector<std::string>{first.toStdString(), second.toStdString(), third.toStdString()}));
    const auto* child = conn->Section("children")->Section(tunnel::kTunnelConnectionName);
    QVERIFY(child != nullptr);
    QCOMPARE(*child->List("remote_ts"), (std::vector<std::string>{"0.0.0.0/0", "::/0"}));
    // The server gave no IPv6 address, so the block for all IPv6 went in.
    const auto* block = conn->Section("children")->Section(tunnel::kIpv6BlockChildName);
    QVERIFY(block != nullptr);
    // The block is a child of the same connection, loaded along with it but put in force by an
    // install request that names it.
    QCOMPARE(*block->Value("mode"), "drop");
    QCOMPARE(*block->List("local_ts"), std::vector<std::string>{"::/0"});
    QCOMPARE(*block->List("remote_ts"), std::vector<std::string>{"::/0"});
    QCOMPARE(*requests[1].message.Value("child"), tunnel::kIpv6BlockChildName);
    QCOMPARE(*requests[5].message.Value("child"), tunnel::kIpv6BlockChildName);
    const auto& secret = requests[3].message;
    QCOMPARE(*secret.Value("type"), "EAP");
    QCOMPARE(*secret.Value("data"), kPassword);
    QCOMPARE(*secret.List("owners"), std::vector<std::string>{"fqdn:alice"});
    QCOMPARE(*requests[4].message.Value("child"), tunnel::kTunnelConnectionName);

    const ChannelAnswer disconnected = rig.channel->call("disconnect");
    QCOMPARE(disconnected.message, QString());
    QCOMPARE(disconnected.kind, ChannelAnswer::success);
    QCOMPARE(rig.channel->state(), QStringLiteral("disconnected"));
    const auto hangup = Without(rig.daemon.requests(), "list-sas");
    // The list still holds the dial's requests, so the last four are the hang-up. Unloading comes
    // after the terminate and the uninstall, which refer to the loaded connection.
    QCOMPARE(Commands({hangup.end() - 4, hangup.end()}),
             (std::vector<std::string>{"terminate", "uninstall", "unload-conn", "unload-shared"}));
    // Third from the end of those four is the uninstall.
    QCOMPARE(*hangup[hangup.size() - 3].message.Value("child"), tunnel::kIpv6BlockChildName);
    // The secret is removed by the id it was loaded under; another id would leave the password in
    // the daemon.
    QCOMPARE(*hangup.back().message.Value("id"), *secret.Value("id"));

    // The password went to the daemon once, in the secret, and nowhere else.
    int carrying = 0;
    // Searches the raw bytes of all requests, list-sas included, so the password is found whatever
    // field it might be in.
    for (const auto& request : rig.daemon.requests()) {
      if (request.raw.find(kPassword) != std::string::npos) {
        QCOMPARE(request.command, std::string("load-shared"));
        ++carrying;
      }
    }
    QCOMPARE(carrying, 1);
  }

  // Each row pairs the daemon's log during the dial and its final error text with the code
  // expected. Most rows share one error text, so there it is the log that has to tell the causes
  // apart.
  void initiateFailuresAreTold_data() {
    QTest::addColumn<QStringList>("log");
    QTest::addColumn<QString>("errmsg");
    QTest::addColumn<uint>("code");
    const QString failed = QStringLiteral("establishing CHILD_SA 'x' failed");
    QTest::newRow("wrong password")
        << QStringList{"EAP-MS-CHAPv2 failed with error ERROR_AUTHENTICATION_FAILURE: '(null)'",
                       "EAP_MSCHAPV2 method failed",
                       "generating INFORMATIONAL request 4 [ N(AUTH_FAILED) ]"}
        << failed << 691u;
    QTest::newRow("server refuses us")
        << QStringList{"received AUTHENTICATION_FAILED notify error"} << failed << 691u;
    // The AUTH_FAILED line we generate is also in the wrong password row, which gives 691. It
    // cannot decide by itself; the line about the public key makes this 13801.
    QTest::newRow("server certificate not trusted")
        << QStringList{"no trusted ECDSA public key found for '198.18.0.1'",
                       "generating INFORMATIONAL request 2 [ N(AUTH_FAILED) ]"}
        << failed << 13801u;
    QTest::newRow("server certificate from another CA")
        << QStringList{"constraint check failed: peer not authenticated by CA 'CN=x'"} << failed
        << 13801u;
    QTest::newRow("name does not resolve")
        << QStringList{"unable to resolve vpn.invalid, initiate aborted"} << failed << 868u;
    QTest::newRow("server silent")
        << QStringList{"giving up after 5 retransmits"} << failed << 809u;
    // Here the error text decides: a retransmit alone does not mean that the server is silent, and
    // the daemon's own time limit gives 1460, not 809.
    QTest::newRow("daemon's own limit") << QStringList{"retransmit 1 of request with message ID 0"}
                                        << "CHILD_SA 'x' not established after 30000ms" << 1460u;
    // A log without a known cause falls back to the general 800.
    QTest::newRow("anything else") << QStringList{"NO_PROPOSAL_CHOSEN"} << failed << 800u;
  }

  // Calls the classification directly, without a daemon or a channel.
  void initiateFailuresAreTold() {
    QFETCH(QStringList, log);
    QFETCH(QString, errmsg);
    QFETCH(uint, code);
    std::vector<std::string> lines;
    for (const auto& line : log) lines.push_back(line.toStdString());
    QCOMPARE(tunnel::ClassifyInitiateFailure(lines, errmsg.toStdString()), code);
  }

  // Besides the code and the message, this checks that the driver cleans up after itself although
  // nobody hangs up.
  void aFailedDialAnswersWithItsTrailAndLeavesNothing() {
    Rig rig;
    rig.daemon.setScript([&rig](const Request& request) -> std::optional<Reply> {
      if (request.command != "initiate") return std::nullopt;
      // The daemon keeps the half-open SA until it is terminated.
      rig.daemon.setSas({FakeViciDaemon::Sa("CONNECTING", "CREATED")});
      Reply reply;
      reply.log = {"EAP_MSCHAPV2 method failed"};
      reply.response = FakeViciDaemon::Failure("establishing CHILD_SA 'x' failed");
      return reply;
    });
    const ChannelAnswer answer = rig.channel->call("connect", Credentials());
    QCOMPARE(answer.code, QStringLiteral("691"));
    QCOMPARE(answer.message, QStringLiteral("connect/initiate: ") + kDenied);
    // If the half-open SA had not been terminated, the state would still read "connecting".
    QCOMPARE(rig.channel->state(), QStringLiteral("disconnected"));
    // Only requests after the initiate count, and their order is left open here.
    const auto cleanup = After(rig.daemon.commands(), "initiate");
    QVERIFY(Has(cleanup, "terminate"));
    QVERIFY(Has(cleanup, "unload-conn"));
    QVERIFY(Has(cleanup, "unload-shared"));
  }

  // A message starts with the step that failed, which shows how far the dial got. Then may come
  // "vici=" for trouble in talking to the daemon or "daemon=" for a refusal in the daemon's own
  // words, and after the colon the text for the code.
  void daemonTroublesGiveTheirCodes_data() {
    QTest::addColumn<QString>("trouble");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("message");
    QTest::newRow("no daemon")
        << "no daemon"
        << "1062"
        << "vici/connect; vici=No such file or directory: The strongSwan daemon is not running or "
           "its control socket cannot be reached.";
    QTest::newRow("garbage")
        << "garbage"
        << "13"
        << "connect/find-existing; vici=an unknown packet type: The strongSwan daemon's answer "
           "could not be read.";
    QTest::newRow("silence")
        << "silence"
        << "1460"
        << "connect/find-existing; vici=no answer from the daemon: This operation returned "
           "because the timeout period expired.";
    QTest::newRow("unknown command")
        << "unknown load-shared"
        << "50"
        << "profile/secret; vici=the daemon does not know the command load-shared: The strongSwan "
           "daemon does not support a command the tunnel needs.";
    QTest::newRow("connection refused")
        << "refuse load-conn"
        << "1610"
        << "profile/load; daemon=invalid value for: remote_addrs: The strongSwan daemon refused "
           "the Tavrin VPN connection settings.";
    QTest::newRow("already connected")
        << "connected"
        << "183"
        << "connect/find-existing: A Tavrin VPN connection already exists.";
    QTest::newRow("empty CA folder")
        << "empty CA folder"
        << "2"
        << "profile/ca: The configured CA folder holds no certificate to check the server against.";
  }

  void daemonTroublesGiveTheirCodes() {
    QFETCH(QString, trouble);
    QFETCH(QString, code);
    QFETCH(QString, message);
    tunnel::StrongSwanSettings settings;
    QTemporaryDir empty;
    if (trouble == "empty CA folder") settings.ca_folder = empty.path().toStdString();
    Rig rig(settings);
    if (trouble == "no daemon") {
      // This driver looks for a socket that does not exist, while the rig's daemon goes on unused
      // at its own path. The channel is made anew because the first one was built on the former
      // driver.
      rig.driver = std::make_shared<tunnel::StrongSwanTunnelDriver>(
          tunnel::StrongSwanSettings{rig.socket + ".absent"});
      rig.channel = std::make_unique<TunnelChannelClient>(rig.driver);
    }
    if (trouble == "connected") rig.daemon.setSas({FakeViciDaemon::Sa("ESTABLISHED", "INSTALLED")});
    rig.daemon.setScript([trouble](const Request& request) -> std::optional<Reply> {
      Reply reply;
      if (request.command == "list-sas" && trouble == "garbage") {
        // The length is given because the bytes begin with zeros, and a plain C string would end
        // at the first.
        reply.raw = std::string("\0\0\0\x01\x09", 5);
      } else if (request.command == "list-sas" && trouble == "silence") {
        // The request is taken but not answered, so the driver's own time limit has to end the
        // dial.
        reply.silent = true;
      } else if (request.command == "load-shared" && trouble == "unknown load-shared") {
        reply.unknown = true;
      } else if (request.command == "load-conn" && trouble == "refuse load-conn") {
        reply.response = FakeViciDaemon::Failure("invalid value for: remote_addrs");
      } else {
        return std::nullopt;
      }
      return reply;
    });
    const ChannelAnswer answer = rig.channel->call("connect", Credentials());
    QCOMPARE(answer.code, code);
    QCOMPARE(answer.message, message);
    // A refused profile does not stay loaded.
    if (trouble == "refuse load-conn" || trouble == "unknown load-shared") {
      // The unloads are expected even when load-conn itself was refused, and the unload of the
      // secret even when load-shared was not understood.
      QVERIFY(Has(After(rig.daemon.commands(), "load-conn"), "unload-conn"));
      QVERIFY(Has(After(rig.daemon.commands(), "load-conn"), "unload-shared"));
    }
    // Without a daemon there is no tunnel, which is no error.
    if (trouble == "no daemon") QCOMPARE(rig.channel->state(), QStringLiteral("disconnected"));
  }

  // What the tunnel does not carry is kept from leaving beside it: IPv6 is blocked unless the
  // tunnel carries it, and the assigned DNS servers go to the resolver for the tunnel's link. A
  // tunnel that cannot be protected does not stay up.
  void theTunnelIsProtectedWhileItIsUp_data() {
    // The commands column holds what follows the initiate, without list-sas; for a refused
    // protection that includes the cleanup.
    QTest::addColumn<QStringList>("remoteTs");
    QTest::addColumn<QStringList>("log");
    QTest::addColumn<QString>("refuse");
    QTest::addColumn<QStringList>("commands");
    QTest::addColumn<QStringList>("dnsCalls");
    QTest::addColumn<QString>("failure");
    // Two endings of the daemon's log line, one for each way it may install a server; the driver
    // has to take the address from both.
    const QStringList assigned{"installing DNS server 10.9.8.7 to /etc/resolv.conf",
                               "installing DNS server fd00::53 via resolvconf"};
    const QStringList cleanup{"terminate", "uninstall", "unload-conn", "unload-shared"};
    QTest::newRow("no IPv6 from the server")
        << QStringList{"0.0.0.0/0"} << assigned << QString() << QStringList{"install"}
        << QStringList{"apply lo 10.9.8.7 fd00::53"} << QString();
    // With "::/0" among the selectors there is nothing to block, and without a DNS line in the log
    // the resolver is not asked.
    QTest::newRow("IPv6 carried, no DNS assigned")
        << QStringList{"0.0.0.0/0", "::/0"} << QStringList{} << QString() << QStringList{}
        << QStringList{} << QString();
    // The block comes before the DNS servers, so when it is refused the resolver has not been
    // called. The cleanup still asks for the uninstall.
    QTest::newRow("the daemon refuses the block")
        << QStringList{"0.0.0.0/0"} << assigned << "install" << QStringList{"install"} + cleanup
        << QStringList{} << "; daemon=installing policy failed";
    // The block is already in force at this point and has to be taken out again. No revert is
    // expected, as a refused Apply is not followed by one.
    QTest::newRow("the resolver refuses")
        << QStringList{"0.0.0.0/0"} << assigned << "resolver" << QStringList{"install"} + cleanup
        << QStringList{"apply lo 10.9.8.7 fd00::53"} << "; resolver=refused";
  }

  void theTunnelIsProtectedWhileItIsUp() {
    QFETCH(QStringList, remoteTs);
    QFETCH(QStringList, log);
    QFETCH(QString, refuse);
    QFETCH(QStringList, commands);
    QFETCH(QStringList, dnsCalls);
    QFETCH(QString, failure);
    std::vector<std::string> lines;
    for (const auto& line : log) lines.push_back(line.toStdString());
    ProtectedRig protectedRig(UpSa(remoteTs), lines, refuse);
    Rig& rig = protectedRig.rig;

    const ChannelAnswer connected = rig.channel->call("connect", Credentials());
    // Checked before the hang-up, so the requests are those of the dial and, where it failed, of
    // its cleanup.
    QCOMPARE(CommandsAfter(rig.daemon.requests(), "initiate"), commands);
    QCOMPARE(protectedRig.dns->Calls(), dnsCalls);
    if (!failure.isEmpty()) {
      QCOMPARE(connected.code, QStringLiteral("800"));
      // For the refused block this reads "connect/protect; daemon=installing policy failed: " and
      // then the text for 800.
      QCOMPARE(connected.message, "connect/protect" + failure + ": " +
                                      QString::fromStdString(rig.driver->DescribeError(800)));
      QCOMPARE(rig.channel->state(), QStringLiteral("disconnected"));
      return;
    }
    QCOMPARE(connected.kind, ChannelAnswer::success);
    QCOMPARE(rig.channel->state(), QStringLiteral("connected"));

    const ChannelAnswer disconnected = rig.channel->call("disconnect");
    QCOMPARE(disconnected.kind, ChannelAnswer::success);
    // A normal hang-up asks for the uninstall only if the dial had installed the block, unlike the
    // cleanup of a failed dial.
    const QStringList blocked =
        commands.contains("install") ? QStringList{"uninstall"} : QStringList{};
    const QStringList hangUp =
        QStringList{"terminate"} + blocked + QStringList{"unload-conn", "unload-shared"};
    QCOMPARE(CommandsAfter(rig.daemon.requests(), "initiate"), commands + hangUp);
    if (!dnsCalls.isEmpty())
      QCOMPARE(protectedRig.dns->Calls().last(), QStringLiteral("revert lo"));
  }

  // A tunnel that goes without a hang-up of ours takes its protection with it; a child SA that
  // is only replaced (a rekeying) does not.
  void aDropTakesTheProtectionBack() {
    ProtectedRig protectedRig(UpSa({"0.0.0.0/0"}),
                              {"installing DNS server 10.9.8.7 to /etc/resolv.conf"});
    Rig& rig = protectedRig.rig;
    QCOMPARE(rig.channel->call("connect", Credentials()).kind, ChannelAnswer::success);
    // Counts the list-sas requests, the visible sign that the watch has looked at the SAs.
    const auto looks = [&rig] {
      const auto commands = rig.daemon.commands();
      return std::count(commands.begin(), commands.end(), "list-sas");
    };
    tunnel::ViciSection event;
    event.AddSection(tunnel::kTunnelConnectionName) = UpSa({"0.0.0.0/0"});

    // The watch registers after the dial and looks once; then it looks again at each event.
    QTRY_VERIFY_WITH_TIMEOUT(rig.daemon.hasListener("child-updown"), 5000);
    // The count is taken before the event, and the test waits for it to grow. Otherwise the two
    // checks that nothing was taken back could pass before the watch had looked.
    const auto before = looks();
    rig.daemon.emitEvent("child-updown", event);
    QTRY_VERIFY_WITH_TIMEOUT(looks() > before, 5000);
    QCOMPARE(CommandsAfter(rig.daemon.requests(), "initiate"), QStringList{"install"});
    QCOMPARE(protectedRig.dns->Calls(), QStringList{"apply lo 10.9.8.7"});

    // The SAs are emptied before the event is sent, because the watch goes by what list-sas then
    // shows. The event itself still carries the same SA as before.
    rig.daemon.setSas({});
    rig.daemon.emitEvent("ike-updown", event);
    QTRY_COMPARE_WITH_TIMEOUT(CommandsAfter(rig.daemon.requests(), "initiate"),
                              (QStringList{"install", "uninstall"}), 5000);
    QCOMPARE(protectedRig.dns->Calls(), (QStringList{"apply lo 10.9.8.7", "revert lo"}));
    QCOMPARE(rig.channel->state(), QStringLiteral("disconnected"));
  }

  void assignedDnsServersAreReadFromTheDialsLog() {
    QCOMPARE(tunnel::AssignedDnsServers({"installing DNS server 10.9.8.7 to /etc/resolv.conf",
                                         "installing new virtual IP 198.19.0.1",
                                         "installing DNS server fd00::53 via resolvconf",
                                         "installing DNS server 10.9.8.7 to /etc/resolv.conf",
                                         "installing DNS server 10.9.8.700 to /etc/resolv.conf",
                                         "installing DNS server "}),
             (std::vector<std::string>{"10.9.8.7", "fd00::53"}));
  }

  void aHangUpDuringTheDialEndsIt() {
    Rig rig;
    // Guards the two flags below, which let the script and the test wait for each other: the
    // initiate is held until the terminate has arrived.
    std::mutex mutex;
    std::condition_variable changed;
    bool dialing = false, terminated = false;
    rig.daemon.setScript([&](const Request& request) -> std::optional<Reply> {
      if (request.command == "initiate") {
        // This SA is what makes the state read "connecting" while the dial is held.
        rig.daemon.setSas({FakeViciDaemon::Sa("CONNECTING", "CREATED")});
        std::unique_lock lock(mutex);
        dialing = true;
        changed.notify_all();
        // Waiting releases the mutex, so the terminate can be handled meanwhile. The five seconds
        // keep the test from hanging if it does not come.
        changed.wait_for(lock, std::chrono::seconds(5), [&] { return terminated; });
        Reply reply;
        reply.response = FakeViciDaemon::Failure("establishing CHILD_SA 'x' failed");
        return reply;
      }
      if (request.command == "terminate") {
        // The SA goes before the held initiate is released, so the dial finds nothing left when it
        // fails.
        rig.daemon.setSas({});
        std::lock_guard lock(mutex);
        terminated = true;
        changed.notify_all();
      }
      return std::nullopt;
    });
    // Starts the dial without waiting for its answer, which is collected after the hang-up.
    const auto dial = rig.channel->start("connect", Credentials());
    // The call reaches the driver through the event loop.
    QTRY_VERIFY_WITH_TIMEOUT(([&] {
                               std::lock_guard lock(mutex);
                               return dialing;
                             }()),
                             5000);
    QCOMPARE(rig.channel->state(), QStringLiteral("connecting"));
    const ChannelAnswer hangup = rig.channel->call("disconnect");
    QCOMPARE(hangup.message, QString());
    QCOMPARE(hangup.kind, ChannelAnswer::success);
    const ChannelAnswer answer = TunnelChannelClient::wait(dial);
    // The daemon reported an ordinary failure; the driver has to know that its own hang-up caused
    // it and answer 631.
    QCOMPARE(answer.code, QStringLiteral("631"));
    QCOMPARE(answer.message,
             QStringLiteral("connect/initiate: The port was disconnected by the user."));
    QCOMPARE(rig.channel->state(), QStringLiteral("disconnected"));
    rig.daemon.setScript(nullptr);  // it refers to this function's locals
  }

  void aHangUpGivesUpAfterItsLimit() {
    tunnel::StrongSwanSettings settings;
    // One of the settings the rig leaves as given.
    settings.hangup_limit = std::chrono::milliseconds(300);
    Rig rig(settings);
    rig.daemon.setSas({FakeViciDaemon::Sa("ESTABLISHED", "INSTALLED")});
    rig.daemon.setScript([](const Request& request) -> std::optional<Reply> {
      if (request.command != "terminate") return std::nullopt;
      Reply reply;
      // The script refuses the terminate and the SA stays listed, so the hang-up waits for
      // something that does not happen.
      reply.response = FakeViciDaemon::Failure("terminate timed out");
      return reply;
    });
    const ChannelAnswer answer = rig.channel->call("disconnect");
    // The answer is the expired wait, not the daemon's refusal, and the state stays "connected"
    // because the SA is still there.
    QCOMPARE(answer.code, QStringLiteral("1460"));
    QCOMPARE(answer.message, QStringLiteral("disconnect/wait: This operation returned because the "
                                            "timeout period expired."));
    QCOMPARE(rig.channel->state(), QStringLiteral("connected"));
  }

  // A daemon whose socket this process may not use: the dial says that access was refused and asks
  // the daemon nothing.
  void aRefusedSocketSaysSo() {
    Rig rig;
    // Connecting to a Unix socket needs write permission on it. The mode is changed after the rig
    // has created the socket.
    QCOMPARE(::chmod(rig.socket.c_str(), 0), 0);
    // Has to be in place before the dial, so that threads started for it inherit the reduced
    // capabilities.
    WithoutPermissionOverride asUser;
    if (!asUser.applies()) QSKIP("cannot give up root's permission override here");

    const ChannelAnswer answer = rig.channel->call("connect", Credentials());
    QCOMPARE(answer.code, QStringLiteral("5"));
    QCOMPARE(answer.message,
             QStringLiteral("vici/connect; vici=Permission denied: Access to the strongSwan "
                            "daemon's control socket was refused."));
    // Unlike a missing daemon, which reads as "disconnected", a refused socket says nothing about
    // whether a tunnel is up, so the state is an error.
    QCOMPARE(rig.channel->state(), QStringLiteral("error 5"));
    QVERIFY(rig.daemon.commands().empty());
  }

  void theStateFollowsTheSas_data() {
    QTest::addColumn<QStringList>("sas");  // "IKE state/child state" each
    QTest::addColumn<QString>("state");
    QTest::newRow("none") << QStringList{} << "disconnected";
    QTest::newRow("dialling") << QStringList{"CONNECTING/"} << "connecting";
    QTest::newRow("up") << QStringList{"ESTABLISHED/INSTALLED"} << "connected";
    // An established IKE SA is not enough: until its child is installed no traffic passes, so this
    // is still "connecting".
    QTest::newRow("child being installed") << QStringList{"ESTABLISHED/INSTALLING"} << "connecting";
    // During a rekeying the old child goes on carrying traffic.
    QTest::newRow("child rekeying") << QStringList{"ESTABLISHED/REKEYING"} << "connected";
    QTest::newRow("no child left") << QStringList{"ESTABLISHED/"} << "disconnected";
    QTest::newRow("going away") << QStringList{"DELETING/INSTALLED"} << "disconnected";
    // One usable SA is enough, even when one that is going away is listed before it.
    QTest::newRow("old and new during reauthentication")
        << QStringList{"DELETING/INSTALLED", "ESTABLISHED/INSTALLED"} << "connected";
  }

  void theStateFollowsTheSas() {
    QFETCH(QStringList, sas);
    QFETCH(QString, state);
    std::vector<tunnel::ViciSection> sections;
    for (const auto& sa : sas) {
      // The split keeps empty parts, so "CONNECTING/" gives an empty child state and parts[1]
      // exists in each row.
      const QStringList parts = sa.split(QLatin1Char('/'));
      sections.push_back(FakeViciDaemon::Sa(parts[0].toStdString(), parts[1].toStdString()));
    }
    Rig rig;
    rig.daemon.setSas(sections);
    // No dial was made: the state comes from what the daemon lists, not from what the driver
    // remembers.
    QCOMPARE(rig.channel->state(), state);
  }

  // Only an explicit "simulator" runs the simulator; a simulation configured without it, a name
  // the host does not know or nothing at all mean the real tunnel through the helper.
  void theDriverIsChosenFromTheEnvironment_data() {
    QTest::addColumn<QString>("driver");  // "-" for unset
    QTest::addColumn<bool>("simulator");
    QTest::newRow("simulator asked for") << "simulator" << true;
    QTest::newRow("unset") << "-" << false;
    QTest::newRow("the former direct driver") << "strongswan" << false;
    QTest::newRow("unknown name") << "wireguard" << false;
  }

  void theDriverIsChosenFromTheEnvironment() {
    QFETCH(QString, driver);
    QFETCH(bool, simulator);
    const std::string name = driver.toStdString();
    // The "-" becomes a null pointer, which is what getenv returns for an unset variable. The
    // string is a local because its characters have to live through the call.
    const auto choice = tunnel::ChooseTunnelDriver(driver == "-" ? nullptr : name.c_str());
    QCOMPARE(choice.kind == tunnel::TunnelDriverKind::simulator, simulator);
    // The reason is for the log, which never repeats a variable's value.
    QVERIFY(!choice.reason.empty());
    // This has its effect in the row with that name, where the value must not find its way into
    // the reason.
    QVERIFY(choice.reason.find("wireguard") == std::string::npos);
  }
};

QTEST_GUILESS_MAIN(TestStrongSwanDriver)
#include "tst_strongswan_driver.moc"
