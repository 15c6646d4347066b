/*
 * Turns the app's tunnel calls into D-Bus messages to the privileged helper and its answers into
 * outcomes. Connect and Disconnect go out asynchronously through Send, which maps the answer with
 * OutcomeOf; QueryState blocks for a short limit instead. WatchState installs a SignalListener,
 * which checks the sender before it reports a change. Shared holds the settings and the count of
 * unanswered dials, and a pending dial keeps it alive even when the driver is destroyed first.
 * Answers and signals arrive through Qt's event loop.
 */
#include "tavrin/tunnel/helper_tunnel_driver.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDBusReply>
#include <QUuid>
#include <atomic>
#include <cstdio>
#include <utility>

#include "tavrin/tunnel/helper_interface.h"
#include "tavrin/tunnel/strongswan_tunnel_driver.h"

namespace tavrin::tunnel {
namespace {

constexpr uint32_t kAccessDenied = 5;
constexpr uint32_t kInvalidData = 13;
constexpr uint32_t kServiceNotActive = 1062;
constexpr uint32_t kTimeout = 1460;

constexpr const char* kNotAllowed = "You are not allowed to control the VPN on this machine.";
constexpr const char* kNotAvailable = "The VPN service is not available on this machine.";

QDBusMessage HelperCall(const char* member) {
  return QDBusMessage::createMethodCall(
      QString::fromLatin1(kHelperService), QString::fromLatin1(kHelperPath),
      QString::fromLatin1(kHelperInterface), QString::fromLatin1(member));
}

// The outcome of a Connect or Disconnect from the helper's answer.
TunnelOutcome OutcomeOf(const QDBusMessage& reply, const char* task) {
  if (reply.type() == QDBusMessage::ReplyMessage) {
    const QList<QVariant> fields = reply.arguments();
    // Must precede the indexing below: "us" guarantees a uint and a string, so at(0) and at(1)
    // exist.
    if (reply.signature() != QLatin1String("us")) return {kInvalidData, "helper/call"};
    return {fields.at(0).toUInt(), fields.at(1).toString().toStdString()};
  }
  const QString name = reply.errorName();
  std::fprintf(stderr, "tavrin_vpn: helper: %s failed: %s\n", task, name.toUtf8().constData());
  if (name == QLatin1String(kHelperNotAuthorizedError)) {
    // The task names the step, so a refused "disconnect" gives code 5 at "disconnect/authorize".
    return {kAccessDenied, std::string(task) + "/authorize"};
  }
  if (name == QLatin1String(kHelperInvalidArgumentsError)) return {kInvalidData, "helper/call"};
  // Qt reports a call that ran past its limit as NoReply, which is told apart here from a helper
  // that is not there.
  if (reply.type() == QDBusMessage::ErrorMessage &&
      QDBusError(reply).type() == QDBusError::NoReply) {
    return {kTimeout, "helper/call"};
  }
  // No bus, no helper on it, a helper that cannot start or that went away.
  return {kServiceNotActive, "helper/call"};
}

}  // namespace

struct HelperTunnelDriver::Shared {
  HelperDriverSettings settings;
  QString connection_name;
  // Connect calls sent but not yet answered. While it is above zero, QueryState says connecting.
  std::atomic_int dials = 0;

  // Looks the private connection up by name on each use. If it failed to open, the result is
  // simply not connected, which callers test with isConnected.
  QDBusConnection Bus() const {
    if (settings.bus_address.empty()) return QDBusConnection::systemBus();
    return QDBusConnection(connection_name);
  }
};

HelperTunnelDriver::HelperTunnelDriver(HelperDriverSettings settings)
    : shared_(std::make_shared<Shared>()) {
  shared_->settings = std::move(settings);
  if (!shared_->settings.bus_address.empty()) {
    // The random part keeps each driver's connection separate, so that closing one in the
    // destructor cannot cut off another. With the system bus the name stays empty.
    shared_->connection_name = QStringLiteral("tavrin-helper-") + QUuid::createUuid().toString();
    QDBusConnection::connectToBus(QString::fromStdString(shared_->settings.bus_address),
                                  shared_->connection_name);
  }
}

namespace {

// Receives the helper's signals on the UI thread and passes on those that its bus name's owner
// sent. The bus already delivers only what matches the name; the owner is asked again, so that
// a signal from any other sender on the bus never counts.
class SignalListener : public QObject {
  Q_OBJECT

 public:
  SignalListener(QDBusConnection bus, TunnelDriver::StateMayHaveChanged changed)
      : bus_(std::move(bus)), changed_(std::move(changed)) {
    const QString service = QString::fromLatin1(kHelperService);
    const QString path = QString::fromLatin1(kHelperPath);
    const QString interface = QString::fromLatin1(kHelperInterface);
    // SLOT matches by text at run time, so a renamed slot or changed parameter only shows up as
    // false here. The trailing QDBusMessage makes Qt hand over the whole message, which pass needs
    // for the sender.
    const bool state = bus_.connect(service, path, interface, QStringLiteral("StateChanged"), this,
                                    SLOT(stateChanged(QString, QDBusMessage)));
    const bool down = bus_.connect(service, path, interface, QStringLiteral("TunnelDown"), this,
                                   SLOT(tunnelDown(QDBusMessage)));
    // Without them the app still polls.
    if (!state || !down) {
      std::fprintf(stderr, "tavrin_vpn: helper: not following the tunnel's signals: %s\n",
                   bus_.lastError().message().toUtf8().constData());
    }
  }

 private slots:
  // The signalled state is not forwarded, since the callback has no place for it; the receiver has
  // to query the state itself.
  void stateChanged(const QString& /*state*/, const QDBusMessage& message) { pass(message); }
  void tunnelDown(const QDBusMessage& message) { pass(message); }

 private:
  void pass(const QDBusMessage& message) {
    QDBusConnectionInterface* names = bus_.interface();
    if (names == nullptr) return;
    // Both sides of the comparison are unique bus names, such as ":1.42". If the helper has
    // already left the bus there is no owner, and its last signal is dropped.
    const QDBusReply<QString> owner = names->serviceOwner(QString::fromLatin1(kHelperService));
    if (!owner.isValid() || owner.value() != message.service()) {
      std::fprintf(stderr, "tavrin_vpn: helper: ignored a %s signal from %s\n",
                   message.member().toUtf8().constData(), message.service().toUtf8().constData());
      return;
    }
    changed_();
  }

  QDBusConnection bus_;
  TunnelDriver::StateMayHaveChanged changed_;
};

}  // namespace

HelperTunnelDriver::~HelperTunnelDriver() {
  // Stops the signals before the private bus goes.
  listener_.reset();
  // The system bus connection is shared by the whole process, so only a private one is closed.
  if (!shared_->connection_name.isEmpty()) {
    QDBusConnection::disconnectFromBus(shared_->connection_name);
  }
}

TunnelStateReport HelperTunnelDriver::QueryState() {
  // Answers from the local count, so no blocking call is made while a dial waits, perhaps for
  // minutes, on the person's authentication.
  if (shared_->dials > 0) return {0, TunnelState::connecting};
  QDBusConnection bus = shared_->Bus();
  if (!bus.isConnected()) return {0, TunnelState::disconnected};
  QDBusMessage call = HelperCall("State");
  // Reading the state must not start the helper.
  call.setAutoStartService(false);
  const QDBusMessage reply =
      bus.call(call, QDBus::Block, static_cast<int>(shared_->settings.state_limit.count()));
  if (reply.type() != QDBusMessage::ReplyMessage) {
    // Only a missed time limit is an error. Other failures, such as no helper running, mean there
    // is no tunnel and give disconnected with code 0.
    const QDBusError::ErrorType error = QDBusError(reply).type();
    if (error == QDBusError::NoReply || error == QDBusError::Timeout) return {kTimeout};
    return {0, TunnelState::disconnected};
  }
  if (reply.signature() != QLatin1String("us")) return {kInvalidData};
  const uint32_t code = reply.arguments().at(0).toUInt();
  if (code != 0) return {code};
  const QString state = reply.arguments().at(1).toString();
  if (state == QLatin1String("connected")) return {0, TunnelState::connected};
  if (state == QLatin1String("connecting")) return {0, TunnelState::connecting};
  // Text other than the two above also counts as disconnected.
  return {0, TunnelState::disconnected};
}

namespace {

// Sends the call and hands its outcome to `done` once, when the answer comes.
void Send(const QDBusConnection& bus, const QDBusMessage& call, int limit, const char* task,
          std::function<void(TunnelOutcome)> done) {
  // The watcher has no parent and is its own connection context, so the answer is still delivered
  // after the driver is gone. The task pointer is kept until then and must outlive the call, as a
  // string literal does.
  auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, limit));
  QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                   [watcher, task, done = std::move(done)] {
                     // Deletion is deferred because the watcher is still emitting and its reply is
                     // read next.
                     watcher->deleteLater();
                     done(OutcomeOf(watcher->reply(), task));
                   });
}

}  // namespace

void HelperTunnelDriver::Connect(std::shared_ptr<const TunnelCredentials> credentials, Done done) {
  const QDBusConnection bus = shared_->Bus();
  if (!bus.isConnected()) {
    std::fprintf(stderr, "tavrin_vpn: helper: no system bus\n");
    // Here the callback runs before Connect returns, while otherwise it runs later from the event
    // loop; callers must cope with both.
    done({kServiceNotActive, "helper/call"});
    return;
  }
  QDBusMessage call = HelperCall("Connect");
  // The order is fixed by the helper's interface: address, username, password.
  call << QString::fromStdString(credentials->address)
       << QString::fromStdString(credentials->username)
       << QString::fromStdString(credentials->password);
  ++shared_->dials;
  Send(bus, call, static_cast<int>(shared_->settings.call_limit.count()), "connect",
       [shared = shared_, done = std::move(done)](TunnelOutcome outcome) {
         // Lowered before the callback, so a QueryState made inside it asks the helper. With two
         // dials pending, the first answer takes the count from 2 to 1 and the state stays
         // connecting.
         --shared->dials;
         done(std::move(outcome));
       });
}

// Leaves the dial count alone: a dial still pending reads as connecting until its own answer
// comes.
void HelperTunnelDriver::Disconnect(Done done) {
  const QDBusConnection bus = shared_->Bus();
  if (!bus.isConnected()) {
    done({kServiceNotActive, "helper/call"});
    return;
  }
  Send(bus, HelperCall("Disconnect"), static_cast<int>(shared_->settings.call_limit.count()),
       "disconnect", std::move(done));
}

void HelperTunnelDriver::WatchState(StateMayHaveChanged changed) {
  // Watching again replaces the earlier listener, and with it the earlier callback.
  listener_ = std::make_unique<SignalListener>(shared_->Bus(), std::move(changed));
}

std::string HelperTunnelDriver::DescribeError(uint32_t code) const {
  switch (code) {
    case kAccessDenied:
      return kNotAllowed;
    case kServiceNotActive:
      return kNotAvailable;
    // Includes 13 and 1460, which have no text of their own here.
    default:
      return DescribeStrongSwanError(code);
  }
}

}  // namespace tavrin::tunnel

#include "helper_tunnel_driver.moc"
