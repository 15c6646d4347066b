// The Linux tunnel driver behind the tunnel channel, driven through a real
// messenger as the app drives it: argument checks, result strings, the error
// shape and the simulator's failures.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <QtTest>
#include <memory>
#include <optional>
#include <string>

#include "tavrin/engine/method_channel.h"
#include "tavrin/engine/qt/qt_binary_messenger.h"
#include "tavrin/tunnel/simulated_tunnel_driver.h"
#include "tavrin/tunnel/tunnel_channel.h"

using namespace tavrin::engine;

// QTest::addColumn and QFETCH carry their values in a QVariant, which accepts this type only once
// it is declared as a metatype. The argument tables below depend on it.
Q_DECLARE_METATYPE(tavrin::engine::EncodableValue)
using namespace tavrin::tunnel;

namespace {

// What one call came back with. `kind` stays `none` until a callback replaces the whole struct, so
// `none` doubles as "still waiting". `value` is filled only for a success, `code` and `message`
// only for an error.
struct Answer {
  enum Kind { none, success, error, notImplemented } kind = none;
  EncodableValue value;
  QString code;
  QString message;
  bool onUiThread = false;
};

// A channel call whose answer the test can wait for.
class Call {
 public:
  // Sends the call at once. The callbacks share ownership of the Answer instead of pointing at
  // this object, so an answer that arrives after the Call is gone still writes to live memory.
  Call(MethodChannel &channel, const std::string &method, const EncodableValue &arguments)
      : answer_(std::make_shared<Answer>()) {
    // A local copy for the lambdas to capture: naming the member there would capture `this` and
    // lose the shared ownership.
    auto answer = answer_;
    // Runs inside the callbacks, so it records the thread that delivers the answer, not the one
    // that sent the call. The thread that owns the application object counts as the UI thread.
    const auto onUi = [] {
      return QThread::currentThread() == QCoreApplication::instance()->thread();
    };
    // Each callback assigns every field, so nothing of an earlier state survives. An error without
    // a message is stored with an empty one, and the error details are dropped.
    channel.InvokeMethod(
        method, arguments,
        std::make_unique<MethodResultFunctions>(
            [answer, onUi](const EncodableValue &value) {
              *answer = {Answer::success, value, {}, {}, onUi()};
            },
            [answer, onUi](const std::string &code, const std::optional<std::string> &message,
                           const EncodableValue &) {
              *answer = {Answer::error,
                         {},
                         QString::fromStdString(code),
                         QString::fromStdString(message.value_or("")),
                         onUi()};
            },
            [answer, onUi] {
              *answer = {Answer::notImplemented, {}, {}, {}, onUi()};
            }));
  }

  bool answered() const { return answer_->kind != Answer::none; }

  // Waits up to `ms` for the answer.
  const Answer &wait(int ms = 5000) {
    // Keeps the event loop of the calling thread running while it waits, because a plain sleep
    // would hold up answers delivered through that loop. When the time runs out it returns the
    // Answer with `kind` still `none`, so a caller comparing the kind fails instead of hanging.
    QElapsedTimer timer;
    timer.start();
    while (!answered() && timer.elapsed() < ms) {
      // Handles what is pending and returns without sleeping for more, so this loop polls. The 10
      // ms cap keeps a steady stream of events from hiding the deadline.
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return *answer_;
  }

 private:
  std::shared_ptr<Answer> answer_;
};

// The defaults form a valid set, so a test overrides just the field it is about and a rejection
// can only come from that field.
EncodableValue Credentials(const std::string &address = "vpn.example.net",
                           const std::string &username = "alice",
                           const std::string &password = "secret") {
  return EncodableMap{{"address", address}, {"username", username}, {"password", password}};
}

std::string Repeat(const std::string &piece, int times) {
  // `times` counts pieces, not bytes: a four-byte piece repeated 64 times gives 256 bytes.
  std::string text;
  for (int i = 0; i < times; ++i) text += piece;
  return text;
}

// One messenger with the simulator on the tunnel channel, and the app's end of
// that channel.
struct Tunnel {
  // Both members exist by the time this body runs, and the driver is registered before a test can
  // send its first call. The simulation text decides how the driver behaves for the life of this
  // object.
  explicit Tunnel(const std::string &simulation) {
    RegisterIkev2TunnelChannel(
        &messenger, std::make_shared<SimulatedTunnelDriver>(ParseSimulationConfig(simulation)));
  }

  // Sends and waits. The Call is kept in `calls`, so the returned reference stays valid until the
  // Tunnel is destroyed, and tests may hold it across later calls.
  const Answer &call(const std::string &method, const EncodableValue &arguments = {}) {
    calls.push_back(std::make_unique<Call>(app, method, arguments));
    return calls.back()->wait();
  }
  // Sends without waiting, so a test can query the state or hang up while this call is still open.
  Call &start(const std::string &method, const EncodableValue &arguments = {}) {
    calls.push_back(std::make_unique<Call>(app, method, arguments));
    return *calls.back();
  }
  // Makes a full round trip over the channel each time. A failure is folded into the text, for
  // example "error 1460", so a failed comparison shows the code. QTRY_COMPARE evaluates it
  // repeatedly, and each evaluation sends a new query.
  QString state() {
    const Answer &answer = call("state");
    return answer.kind == Answer::success ? QString::fromStdString(answer.value.As<std::string>())
                                          : QStringLiteral("error ") + answer.code;
  }

  // Declared before `app`, which takes its address. Members are destroyed in reverse, so the calls
  // go first, then the channel, and the messenger last.
  QtBinaryMessenger messenger;
  MethodChannel app{&messenger, kTunnelChannelName};
  // Held by pointer because the vector may move its elements when it grows, while the references
  // from `call` and `start` must keep pointing at the same Call.
  std::vector<std::unique_ptr<Call>> calls;
};

// The text expected behind the "connect/dial: " prefix for code 691. The adjacent literals join
// into a single line, so the space at the end of each piece matters.
constexpr const char *kCredentialsDenied =
    "The remote connection was denied because the user name and password "
    "combination you "
    "provided is not recognized, or the selected authentication protocol is "
    "not permitted on the "
    "remote access server.";

}  // namespace

// Tests that use the channel build their own Tunnel, so neither the connection state nor a counted
// failure carries over to the next test or data row. A `_data` slot fills the table for the slot
// of the same name, which then runs once per row. The delays in the simulation texts are real
// time, which is why expected state changes are polled with QTRY_COMPARE.
class TestTunnelChannel : public QObject {
  Q_OBJECT

 private slots:
  void connectChecksItsArguments_data() {
    QTest::addColumn<EncodableValue>("arguments");
    QTest::addColumn<QString>("message");
    // Two messages for two kinds of mistake: an argument that is not a map at all is "missing",
    // while a map with an absent, mistyped or unacceptable entry is "invalid".
    const QString missing = QStringLiteral("Missing connection arguments");
    const QString invalid = QStringLiteral("Invalid VPN address or credentials");
    QTest::newRow("null") << EncodableValue() << missing;
    QTest::newRow("list") << EncodableValue(EncodableList{Credentials()}) << missing;
    QTest::newRow("string") << EncodableValue("vpn.example.net") << missing;
    // An absent key counts as an invalid entry, because the argument itself is a map.
    QTest::newRow("no password") << EncodableValue(EncodableMap{{"address", "vpn.example.net"},
                                                                {"username", "alice"}})
                                 << invalid;
    // A number is not converted to text; an entry of the wrong type is refused like an absent one.
    QTest::newRow("number as user name")
        << EncodableValue(EncodableMap{
               {"address", "vpn.example.net"}, {"username", int32_t{7}}, {"password", "secret"}})
        << invalid;
    QTest::newRow("empty address") << Credentials("") << invalid;
    // One over the limit: 127 units are accepted in the table of longest arguments below.
    QTest::newRow("address of 128 units") << Credentials(std::string(128, 'a')) << invalid;
    // Each piece is one character outside the basic plane: four UTF-8 bytes but two UTF-16 units.
    // 64 of them make 128 units, one too many, though a count of characters would give 64 and let
    // them pass.
    QTest::newRow("address of 64 surrogate pairs")
        << Credentials(Repeat("\xF0\x9F\x98\x80", 64)) << invalid;
    // The user name and the password may each have 255 units, so 256 is the first length refused.
    QTest::newRow("user name of 256 units") << Credentials("vpn", std::string(256, 'u')) << invalid;
    QTest::newRow("password of 256 units")
        << Credentials("vpn", "alice", std::string(256, 'p')) << invalid;
    // 0xC3 opens a two-byte sequence, but the "(" after it is not a continuation byte.
    QTest::newRow("password not UTF-8") << Credentials("vpn", "alice", "se\xC3(ret") << invalid;
    // 0xC0 0xAF spells "/" in two bytes, and UTF-8 allows only the shortest form.
    QTest::newRow("overlong slash") << Credentials("vpn", "al\xC0\xAFice") << invalid;
    // These three bytes would decode to U+D800, half of a surrogate pair, which UTF-8 may not
    // encode.
    QTest::newRow("surrogate code point") << Credentials("vpn", "\xED\xA0\x80") << invalid;
  }

  void connectChecksItsArguments() {
    QFETCH(EncodableValue, arguments);
    QFETCH(QString, message);
    // With no dial delay, arguments that slipped through would connect at once, and both the kind
    // and the state below would give it away.
    Tunnel tunnel("dial=0ms");
    const Answer &answer = tunnel.call("connect", arguments);
    QCOMPARE(answer.kind, Answer::error);
    QCOMPARE(answer.code, QStringLiteral("arguments"));
    QCOMPARE(answer.message, message);
    QCOMPARE(tunnel.state(), QStringLiteral("disconnected"));
  }

  void connectAcceptsTheLongestArguments_data() {
    QTest::addColumn<EncodableValue>("arguments");
    // Every field sits exactly on its upper limit at the same time.
    QTest::newRow("127 + 255 + 255 units")
        << Credentials(std::string(127, 'a'), std::string(255, 'u'), std::string(255, 'p'));
    // Each letter takes two bytes but one unit, so the address has 254 bytes and the user name
    // 510. Both would be refused if bytes were counted.
    QTest::newRow("two-byte letters count once")
        << Credentials(Repeat("\xC3\xA9", 127), Repeat("\xC3\xA9", 255), "p");
    // 63 * 2 + 1 = 127 units, the longest address, which ends on a single-unit letter because a
    // pair cannot fill an odd limit.
    QTest::newRow("63 surrogate pairs and one letter")
        << Credentials(Repeat("\xF0\x9F\x98\x80", 63) + "a");
    // Neither a key that is not a string nor an unknown key with a list as its value may spoil the
    // map.
    QTest::newRow("other keys ignored") << EncodableValue(EncodableMap{{"address", "vpn"},
                                                                       {int32_t{1}, "x"},
                                                                       {"username", "alice"},
                                                                       {"password", "secret"},
                                                                       {"extra", EncodableList{}}});
  }

  void connectAcceptsTheLongestArguments() {
    QFETCH(EncodableValue, arguments);
    Tunnel tunnel("dial=0ms");
    QCOMPARE(tunnel.call("connect", arguments).kind, Answer::success);
    QCOMPARE(tunnel.state(), QStringLiteral("connected"));
  }

  void otherMethodsAreNotImplemented_data() {
    QTest::addColumn<QString>("method");
    // Method names are matched exactly, including case.
    QTest::newRow("capitalised") << "Connect";
    QTest::newRow("status") << "status";
    QTest::newRow("empty") << "";
  }

  void otherMethodsAreNotImplemented() {
    QFETCH(QString, method);
    Tunnel tunnel("dial=0ms");
    // The credentials are valid, so the method name is the only thing that can be refused.
    QCOMPARE(tunnel.call(method.toStdString(), Credentials()).kind, Answer::notImplemented);
  }

  void dialsHangsUpAndReportsTheState() {
    // The dial has to last long enough for a state query to catch it in progress; with 0 ms the
    // "connecting" state could pass unseen.
    Tunnel tunnel("dial=150ms,hangup=20ms");
    QCOMPARE(tunnel.state(), QStringLiteral("disconnected"));

    Call &dial = tunnel.start("connect", Credentials());
    QTRY_COMPARE(tunnel.state(), QStringLiteral("connecting"));
    // The state query was answered while the dial was still open, so queries do not queue up
    // behind it.
    QVERIFY(!dial.answered());
    const Answer &dialed = dial.wait();
    QCOMPARE(dialed.kind, Answer::success);
    QVERIFY(dialed.value.IsNull());
    QVERIFY(dialed.onUiThread);
    QCOMPARE(tunnel.state(), QStringLiteral("connected"));

    // Connecting while a tunnel is up is refused at the step that looks for an existing
    // connection, and the tunnel that is up stays untouched.
    const Answer &again = tunnel.call("connect", Credentials());
    QCOMPARE(again.kind, Answer::error);
    QCOMPARE(again.code, QStringLiteral("183"));
    QCOMPARE(again.message, QStringLiteral("connect/find-existing: Cannot create a file when that "
                                           "file already exists."));
    QCOMPARE(tunnel.state(), QStringLiteral("connected"));

    const Answer &hungUp = tunnel.call("disconnect");
    QCOMPARE(hungUp.kind, Answer::success);
    QVERIFY(hungUp.onUiThread);
    QCOMPARE(tunnel.state(), QStringLiteral("disconnected"));
    // Nothing left to hang up still succeeds.
    QCOMPARE(tunnel.call("disconnect").kind, Answer::success);
  }

  void injectedFailuresArriveInTheNativeShape_data() {
    QTest::addColumn<QString>("simulation");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("message");
    // A failure is written as code@step. The code comes back as the error code, and the message
    // starts with the step.
    QTest::newRow("wrong credentials")
        << "fail=691@connect/dial"
        << "691" << QStringLiteral("connect/dial: ") + kCredentialsDenied;
    // Extra details sit between the step and the colon, each as "; name=value".
    QTest::newRow("628 with a connection state")
        << "fail=628@connect/dial"
        << "628"
        << "connect/dial; connection-state=8193; connection-error=628: The "
           "connection was "
           "terminated by the remote computer before it could be completed.";
    QTest::newRow("EAP script") << "fail=1610@profile/configure-eap"
                                << "1610"
                                << "profile/configure-eap; powershell-exit=1: Windows could not "
                                   "configure EAP-MSCHAPv2 for the Tavrin VPN profile.";
    // The step name itself contains "=", so only the first "=" of the item separates the setting
    // from its value.
    QTest::newRow("tunnel strategy") << "fail=13@profile/strategy=5"
                                     << "13"
                                     << "profile/strategy=5: Existing Tavrin VPN profile has an "
                                        "incompatible tunnel strategy";
    QTest::newRow("no IKEv2 device") << "fail=50@profile/list-devices"
                                     << "50"
                                     << "profile/list-devices: The request is not supported.";
    // A code without a text of its own gets a generic message with the number. The row also puts
    // spaces around its items, which the parser has to ignore.
    QTest::newRow("unknown code") << " dial=0ms , fail=4242@connect/dial"
                                  << "4242"
                                  << "connect/dial: Windows RAS error 4242";
  }

  void injectedFailuresArriveInTheNativeShape() {
    QFETCH(QString, simulation);
    QFETCH(QString, code);
    QFETCH(QString, message);
    Tunnel tunnel("dial=10ms," + simulation.toStdString());
    const Answer &answer = tunnel.call("connect", Credentials());
    QCOMPARE(answer.kind, Answer::error);
    QCOMPARE(answer.code, code);
    QCOMPARE(answer.message, message);
    QVERIFY(answer.onUiThread);
    QCOMPARE(tunnel.state(), QStringLiteral("disconnected"));
  }

  void aCountedFailureRunsOut() {
    // "*1" limits the failure to one dial: the first connect gets 691, the second goes through on
    // the same driver.
    Tunnel tunnel("dial=0ms,fail=691@connect/dial*1");
    QCOMPARE(tunnel.call("connect", Credentials()).code, QStringLiteral("691"));
    QCOMPARE(tunnel.call("connect", Credentials()).kind, Answer::success);
  }

  void aStalledDialEndsOnlyWithAHangUp() {
    Tunnel tunnel("stall,hangup=10ms");
    Call &dial = tunnel.start("connect", Credentials());
    QTRY_COMPARE(tunnel.state(), QStringLiteral("connecting"));
    // Keeps handling events for 50 ms, so a dial that wrongly ended by itself would have its
    // answer delivered before the next check.
    QTest::qWait(50);
    QVERIFY(!dial.answered());
    QCOMPARE(tunnel.state(), QStringLiteral("connecting"));

    // The hang-up and the dial it ends are separate calls with separate answers: success for this
    // one, error 631 for the dial.
    const Answer &hungUp = tunnel.call("disconnect");
    QCOMPARE(hungUp.kind, Answer::success);
    const Answer &dialed = dial.wait();
    QCOMPARE(dialed.code, QStringLiteral("631"));
    QCOMPARE(dialed.message,
             QStringLiteral("connect/dial: The port was disconnected by the user."));
    QCOMPARE(tunnel.state(), QStringLiteral("disconnected"));
  }

  void theSystemDropsTheTunnel() {
    // The 100 ms leave room to see the tunnel connected before it drops.
    Tunnel tunnel("dial=0ms,drop=100ms");
    QCOMPARE(tunnel.call("connect", Credentials()).kind, Answer::success);
    QCOMPARE(tunnel.state(), QStringLiteral("connected"));
    // No disconnect is sent here, so the change shows only in the polled state.
    QTRY_COMPARE(tunnel.state(), QStringLiteral("disconnected"));
  }

  // A counted drop hits only the next tunnels up; the one after stays.
  void aCountedDropRunsOut() {
    Tunnel tunnel("dial=0ms,hangup=0ms,drop=50ms*1");
    QCOMPARE(tunnel.call("connect", Credentials()).kind, Answer::success);
    QTRY_COMPARE(tunnel.state(), QStringLiteral("disconnected"));
    QCOMPARE(tunnel.call("connect", Credentials()).kind, Answer::success);
    // Four times the drop delay: a second drop would have happened by now.
    QTest::qWait(200);
    QCOMPARE(tunnel.state(), QStringLiteral("connected"));
  }

  // A counted stall hangs only the next dial; a hang-up ends it and the next dial goes through.
  void aCountedStallRunsOut() {
    Tunnel tunnel("dial=0ms,hangup=0ms,stall*1");
    Call &dial = tunnel.start("connect", Credentials());
    QTRY_COMPARE(tunnel.state(), QStringLiteral("connecting"));
    QCOMPARE(tunnel.call("disconnect").kind, Answer::success);
    QCOMPARE(dial.wait().code, QStringLiteral("631"));
    QCOMPARE(tunnel.call("connect", Credentials()).kind, Answer::success);
    QCOMPARE(tunnel.state(), QStringLiteral("connected"));
  }

  void aTunnelLeftUpIsConnectedFromTheStart() {
    // "up" starts the simulator with a tunnel already in place, though the app never dialed. A
    // connect then gets the same 183 as a second connect would, and a disconnect takes the tunnel
    // down.
    Tunnel tunnel("up,hangup=0ms");
    QCOMPARE(tunnel.state(), QStringLiteral("connected"));
    QCOMPARE(tunnel.call("connect", Credentials()).code, QStringLiteral("183"));
    QCOMPARE(tunnel.call("disconnect").kind, Answer::success);
    QCOMPARE(tunnel.state(), QStringLiteral("disconnected"));
  }

  void failedHangUpsLeaveTheTunnelUp_data() {
    QTest::addColumn<QString>("simulation");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("message");
    QTest::newRow("still listed") << "fail=1460@disconnect/wait"
                                  << "1460"
                                  << "disconnect/wait: This operation returned because the "
                                     "timeout period expired.";
    // Code 668 has no text of its own here and gets the generic message, as 4242 does for a dial.
    QTest::newRow("hang-up refused") << "fail=668@disconnect/hangup"
                                     << "668"
                                     << "disconnect/hangup: Windows RAS error 668";
  }

  void failedHangUpsLeaveTheTunnelUp() {
    QFETCH(QString, simulation);
    QFETCH(QString, code);
    QFETCH(QString, message);
    Tunnel tunnel("dial=0ms,hangup=10ms," + simulation.toStdString());
    QCOMPARE(tunnel.call("connect", Credentials()).kind, Answer::success);
    const Answer &answer = tunnel.call("disconnect");
    QCOMPARE(answer.code, code);
    QCOMPARE(answer.message, message);
    // A refused hang-up must not be reported as a disconnect: the state still says the tunnel is
    // up.
    QCOMPARE(tunnel.state(), QStringLiteral("connected"));
  }

  void aFailedStateQueryIsAnError() {
    // The count of 1 uses the failure up on the first query, so the second one at the end can show
    // that the state itself did not change.
    Tunnel tunnel("fail=1460@state/query*1");
    // Asked through `call` because `state` would fold the error into a text and lose the message.
    const Answer &answer = tunnel.call("state");
    QCOMPARE(answer.kind, Answer::error);
    QCOMPARE(answer.code, QStringLiteral("1460"));
    QCOMPARE(answer.message,
             QStringLiteral("state/query: This operation returned because the timeout period "
                            "expired."));
    QCOMPARE(tunnel.state(), QStringLiteral("disconnected"));
  }

  void theConfigurationTextIsRead() {
    // The parser adds one entry for each item it cannot read, so an empty list means the whole
    // text was understood.
    std::vector<std::string> problems;
    const auto config = ParseSimulationConfig(
        "dial=2s, "
        "hangup=250ms,stall,drop=30s,fail=691@connect/dial*2,fail=1610@"
        "profile/configure-eap",
        &problems);
    QVERIFY(problems.empty());
    // Durations are stored in milliseconds, so "2s" becomes 2000.
    QCOMPARE(config.dial_time.count(), 2000);
    QCOMPARE(config.hangup_time.count(), 250);
    QVERIFY(config.stall_dial);
    QCOMPARE(config.drop_after->count(), 30000);
    QCOMPARE(config.failures.size(), size_t{2});
    QCOMPARE(config.failures[0].code, 691u);
    QCOMPARE(config.failures[0].step, std::string("connect/dial"));
    // "*2" is stored as the count; an item without "*" leaves the count unset, as the second
    // failure shows.
    QCOMPARE(*config.failures[0].times, 2);
    QVERIFY(!config.failures[1].times);
    QVERIFY(!config.stall_times && !config.drop_times);

    const auto counted = ParseSimulationConfig("stall*2,drop=0ms*3", &problems);
    QVERIFY(problems.empty());
    QVERIFY(counted.stall_dial);
    QCOMPARE(*counted.stall_times, 2);
    // A drop after 0 ms is not the same as no drop: here the value is set to zero, while in the
    // defaults below it is unset.
    QCOMPARE(counted.drop_after->count(), 0);
    QCOMPARE(*counted.drop_times, 3);

    const auto defaults = ParseSimulationConfig("");
    QCOMPARE(defaults.dial_time.count(), 1500);
    QVERIFY(!defaults.stall_dial && !defaults.drop_after && defaults.failures.empty());
  }

  void unreadableItemsAreSkippedWithoutEchoingThem_data() {
    QTest::addColumn<QString>("item");
    QTest::newRow("duration without unit") << "dial=1500";
    QTest::newRow("word as duration") << "dial=fastish";
    QTest::newRow("unknown step") << "fail=691@nowhere";
    QTest::newRow("no step") << "fail=691";
    // Zero is refused both as an error code and as a count.
    QTest::newRow("code zero") << "fail=0@connect/dial";
    QTest::newRow("count zero") << "fail=691@connect/dial*0";
    QTest::newRow("unknown setting") << "boom=1";
    QTest::newRow("stall with a value") << "stall=yes";
    QTest::newRow("stall counted zero times") << "stall*0";
    QTest::newRow("drop with a bad count") << "drop=1s*x";
  }

  void unreadableItemsAreSkippedWithoutEchoingThem() {
    QFETCH(QString, item);
    std::vector<std::string> problems;
    // The bad item comes second, behind a good one, so the report has to say "item 2" and the good
    // item must still take effect.
    const auto config = ParseSimulationConfig("hangup=5ms," + item.toStdString(), &problems);
    QCOMPARE(problems.size(), size_t{1});
    // The report gives only the position, not the text of the item.
    QCOMPARE(problems[0], std::string("item 2 is not understood; skipped"));
    QCOMPARE(config.hangup_time.count(), 5);
    // The default stays in place, so the refused dial items leave no half-read value behind.
    QCOMPARE(config.dial_time.count(), 1500);
    QVERIFY(config.failures.empty() && !config.stall_dial);
  }
};

// Creates the QCoreApplication that `Call` needs for its event loop and its thread check, without
// a GUI. The include below it brings in the moc output, needed because the Q_OBJECT class is
// defined in a .cpp file.
QTEST_GUILESS_MAIN(TestTunnelChannel)
#include "tst_tunnel_channel.moc"
