/*
 * Serves the helper's D-Bus calls and turns them into work for the tunnel driver. A message is
 * checked for interface, member and signature first; Connect and Disconnect then pass a polkit
 * check, while State goes straight to the driver. The driver's outcomes come back through the
 * mailbox to the service's thread, where the cached state, the owner and the counts of running
 * dials and disconnects are updated and the delayed reply is sent. Those counts let a tunnel event
 * from outside be told apart from the effect of the helper's own work.
 */
#include "helper_service.h"

#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QMetaObject>
#include <QPointer>
#include <cstdio>
#include <mutex>
#include <utility>

#include "tavrin/engine/method_channel.h"
#include "tavrin/tunnel/connect_arguments.h"
#include "tavrin/tunnel/helper_interface.h"

namespace tavrin::helper {
namespace {

using tunnel::TunnelOutcome;
using tunnel::TunnelState;

constexpr const char* kIntrospectable = "org.freedesktop.DBus.Introspectable";

// These words go out both in the State reply and in the StateChanged signal. A value outside the
// enum also ends up as "disconnected".
QString stateText(TunnelState state) {
  switch (state) {
    case TunnelState::connected:
      return QStringLiteral("connected");
    case TunnelState::connecting:
      return QStringLiteral("connecting");
    case TunnelState::disconnected:
      break;
  }
  return QStringLiteral("disconnected");
}

// The channel's checks of the three fields, so the helper accepts exactly what the app sends.
bool fieldsFit(const QString& address, const QString& username, const QString& password) {
  engine::EncodableMap map{{engine::EncodableValue("address"), address.toStdString()},
                           {engine::EncodableValue("username"), username.toStdString()},
                           {engine::EncodableValue("password"), password.toStdString()}};
  std::string checked_address;
  std::string checked_username;
  std::string checked_password;
  // Set by the error callback below, and the verdict rests on this flag, not on the return value
  // of ReadConnectArguments. The inner block ends the life of the result object before the flag is
  // read.
  bool refused = false;
  {
    engine::MethodResultFunctions result(
        nullptr, [&refused](const auto&, const auto&, const auto&) { refused = true; }, nullptr);
    const bool fits =
        tunnel::ReadConnectArguments(engine::EncodableValue(std::move(map)), checked_address,
                                     checked_username, checked_password, result);
    if (fits) result.Discard();
  }
  tunnel::WipeString(checked_password);
  return !refused;
}

void log(const QString& line) {
  std::fprintf(stderr, "tavrin-vpn-helper: %s\n", line.toUtf8().constData());
}

}  // namespace

// Shared by the service and by callbacks that may outlive it. The mutex guards the pointer, which
// is null once the service has been destroyed.
struct HelperService::Mailbox {
  std::mutex mutex;
  HelperService* service = nullptr;
};

HelperService::HelperService(QDBusConnection bus, std::shared_ptr<tunnel::TunnelDriver> driver,
                             QObject* parent)
    : QDBusVirtualObject(parent),
      _bus(std::move(bus)),
      _driver(std::move(driver)),
      _authority(_bus),
      _mailbox(std::make_shared<Mailbox>()) {
  _mailbox->service = this;
  // A tunnel left up by an earlier run of the helper is the state to start from; its owner is not
  // known, so only an administrator takes it down.
  const tunnel::TunnelStateReport report = _driver->QueryState();
  // If the query fails, the state stays at its default, disconnected. The field is set directly,
  // so no StateChanged signal goes out at start.
  if (report.code == 0) _state = report.state;
}

// Taking the lock waits for a post that is under way on another thread; later posts find null and
// drop their work. Work already queued is discarded by Qt along with the object.
HelperService::~HelperService() {
  std::lock_guard lock(_mailbox->mutex);
  _mailbox->service = nullptr;
}

void HelperService::post(const std::shared_ptr<Mailbox>& mailbox,
                         std::function<void(HelperService&)> work) {
  // Held until the work is queued, so the service can't be destroyed between the null check and
  // invokeMethod. The work itself runs later, outside this lock, and may therefore call post
  // again.
  std::lock_guard lock(mailbox->mutex);
  HelperService* service = mailbox->service;
  if (service == nullptr) return;
  // Queued on the service itself, so it runs only while the service exists.
  QMetaObject::invokeMethod(
      service, [service, work = std::move(work)] { work(*service); }, Qt::QueuedConnection);
}

// Written by hand, so it has to be kept in step with the members and signatures that handleMessage
// accepts and with the order of values in the replies.
QString HelperService::introspect(const QString& /*path*/) const {
  return QStringLiteral(
      "<interface name=\"com.tavrinvpn.TavrinVpn.Helper\">"
      "<method name=\"Connect\">"
      "<arg name=\"address\" type=\"s\" direction=\"in\"/>"
      "<arg name=\"username\" type=\"s\" direction=\"in\"/>"
      "<arg name=\"password\" type=\"s\" direction=\"in\"/>"
      "<arg name=\"code\" type=\"u\" direction=\"out\"/>"
      "<arg name=\"step\" type=\"s\" direction=\"out\"/>"
      "</method>"
      "<method name=\"Disconnect\">"
      "<arg name=\"code\" type=\"u\" direction=\"out\"/>"
      "<arg name=\"step\" type=\"s\" direction=\"out\"/>"
      "</method>"
      "<method name=\"State\">"
      "<arg name=\"code\" type=\"u\" direction=\"out\"/>"
      "<arg name=\"state\" type=\"s\" direction=\"out\"/>"
      "</method>"
      "<signal name=\"StateChanged\"><arg name=\"state\" type=\"s\"/></signal>"
      "<signal name=\"TunnelDown\"/>"
      "</interface>");
}

// Returning true means the message has been dealt with here, including when it was answered with
// an error; false leaves it to QtDBus.
bool HelperService::handleMessage(const QDBusMessage& message, const QDBusConnection& connection) {
  Q_UNUSED(connection);
  if (message.type() != QDBusMessage::MethodCallMessage) return false;
  const QString interface = message.interface();
  const QString member = message.member();
  const QString signature = message.signature();
  if (interface == QLatin1String(kIntrospectable)) return false;  // QtDBus answers it
  // D-Bus lets a call leave out the interface; the member then decides alone.
  if (!interface.isEmpty() && interface != QLatin1String(tunnel::kHelperInterface)) {
    _bus.send(message.createErrorReply(QDBusError::UnknownInterface,
                                       QStringLiteral("No such interface")));
    return true;
  }
  // The dispatch at the end treats whatever is neither Connect nor Disconnect as State, so a new
  // member needs a branch there as well as a place in this list.
  const bool known = member == QLatin1String("Connect") || member == QLatin1String("Disconnect") ||
                     member == QLatin1String("State");
  if (!known) {
    _bus.send(
        message.createErrorReply(QDBusError::UnknownMethod, QStringLiteral("No such method")));
    return true;
  }
  // This check is what lets connectCall index fields 0 to 2 without looking at the count. Connect
  // with signature "ss" is refused here, and so is State with any argument.
  const QString expected = member == QLatin1String("Connect") ? QStringLiteral("sss") : QString();
  if (signature != expected) {
    log(QStringLiteral("refused %1 with fields other than its own").arg(member));
    _bus.send(message.createErrorReply(
        QString::fromLatin1(tunnel::kHelperInvalidArgumentsError),
        QStringLiteral("%1 takes the fields (%2) only").arg(member, expected)));
    return true;
  }
  // The reply may be sent long after this function returns, from a polkit or driver callback that
  // keeps its own copy of the message.
  message.setDelayedReply(true);
  if (member == QLatin1String("Connect")) {
    connectCall(message);
  } else if (member == QLatin1String("Disconnect")) {
    disconnectCall(message);
  } else {
    stateCall(message);
  }
  return true;
}

// Asks the bus which user owns the sender's connection name, so the uid never comes from the
// call's own fields. Empty when the bus can't tell, for instance because the caller has
// disconnected.
std::optional<uint> HelperService::callerUid(const QDBusMessage& message) {
  const QDBusReply<uint> uid = _bus.interface()->serviceUid(message.service());
  if (!uid.isValid()) return std::nullopt;
  return uid.value();
}

// The detailed reason goes to the log only; the caller gets the fixed text in `what`.
void HelperService::refuse(const QDBusMessage& message, const QString& why, const char* what) {
  const std::optional<uint> uid = callerUid(message);
  log(QStringLiteral("refused %1 from uid %2: %3")
          .arg(message.member(), uid ? QString::number(*uid) : QStringLiteral("(unknown)"), why));
  _bus.send(message.createErrorReply(QString::fromLatin1(tunnel::kHelperNotAuthorizedError),
                                     QString::fromLatin1(what)));
}

// A failed outcome is sent as an ordinary reply too, with its code and step, not as a D-Bus error.
void HelperService::replyOutcome(const QDBusMessage& message, const TunnelOutcome& outcome) {
  _bus.send(message.createReply(
      {QVariant::fromValue(outcome.code), QString::fromStdString(outcome.step)}));
}

// Signals real changes only: a second dial that sets connecting while the state is already
// connecting sends nothing.
void HelperService::setState(TunnelState state) {
  if (state == _state) return;
  _state = state;
  QDBusMessage signal = QDBusMessage::createSignal(QString::fromLatin1(tunnel::kHelperPath),
                                                   QString::fromLatin1(tunnel::kHelperInterface),
                                                   QStringLiteral("StateChanged"));
  signal << stateText(state);
  _bus.send(signal);
}

// The fields are checked before polkit is asked, so a call with unusable fields ends without an
// authorization check.
void HelperService::connectCall(const QDBusMessage& message) {
  const QList<QVariant> fields = message.arguments();
  const QString address = fields.at(0).toString();
  const QString username = fields.at(1).toString();
  if (!fieldsFit(address, username, fields.at(2).toString())) {
    log(QStringLiteral("refused Connect: %1")
            .arg(QString::fromLatin1(tunnel::kInvalidArgumentsMessage)));
    _bus.send(message.createErrorReply(QString::fromLatin1(tunnel::kHelperInvalidArgumentsError),
                                       QString::fromLatin1(tunnel::kInvalidArgumentsMessage)));
    return;
  }
  // Runs once polkit has allowed the call, with its own copy of the message. The owner changes
  // only when nothing is up or being dialled: if uid 1000 is dialling and uid 1001 also connects,
  // _dials is 1 and 1000 stays the owner.
  whenAllowed(message, [this, message](uint uid) {
    const QList<QVariant> fields = message.arguments();
    auto credentials = std::make_shared<tunnel::TunnelCredentials>();
    credentials->address = fields.at(0).toString().toStdString();
    credentials->username = fields.at(1).toString().toStdString();
    credentials->password = fields.at(2).toString().toStdString();
    log(QStringLiteral("uid %1 connects").arg(uid));
    // The dial's user owns the tunnel from now on, also while it is being dialled.
    if (_dials == 0 && _state == TunnelState::disconnected) _owner = uid;
    // Counted before the driver starts, so that tunnelWent leaves events during the dial to the
    // completion below.
    ++_dials;
    setState(TunnelState::connecting);
    // The callback holds the mailbox instead of `this`; a dial that ends after the service is gone
    // is dropped by post.
    _driver->Connect(std::move(credentials), [mailbox = _mailbox, message](TunnelOutcome outcome) {
      post(mailbox, [message, outcome = std::move(outcome)](HelperService& service) {
        HelperService* self = &service;
        --self->_dials;
        const tunnel::TunnelStateReport report = self->_driver->QueryState();
        // A failed dial doesn't prove that no tunnel is up. If one was already connected and a
        // second dial fails, the driver still reports connected, so state and owner are kept. Only
        // when that query fails as well is disconnected assumed.
        const TunnelState state = outcome.code == 0  ? TunnelState::connected
                                  : report.code == 0 ? report.state
                                                     : TunnelState::disconnected;
        if (state == TunnelState::disconnected) self->_owner.reset();
        self->setState(state);
        self->replyOutcome(message, outcome);
      });
    });
  });
}

void HelperService::disconnectCall(const QDBusMessage& message) {
  whenAllowed(message, [this, message](uint uid) {
    // Evaluated after the polkit answer, so it reflects the state at that moment, not when the
    // call arrived. With owner 1000, uid 1000 and root go straight on, while uid 1001 needs the
    // second check. An empty owner matches nobody but root.
    const bool nothing_up = _state == TunnelState::disconnected && _dials == 0;
    if (uid == 0 || nothing_up || (_owner && *_owner == uid)) {
      startDisconnect(message);
      return;
    }
    // Another user's tunnel, or one whose owner is unknown: an administrator's
    // call.
    _authority.check(message.service(), QString::fromLatin1(tunnel::kDisconnectOtherAction), this,
                     [this, message](bool admin, const QString& why) {
                       if (!admin) {
                         refuse(message, QStringLiteral("another user's tunnel; ") + why,
                                "not allowed to take down another user's VPN tunnel");
                         return;
                       }
                       startDisconnect(message);
                     });
  });
}

void HelperService::whenAllowed(const QDBusMessage& message, std::function<void(uint uid)> then) {
  _authority.check(message.service(), QString::fromLatin1(tunnel::kConnectAction), this,
                   [this, message, then = std::move(then)](bool allowed, const QString& reason) {
                     if (!allowed) {
                       refuse(message, reason, "not allowed to control the VPN on this machine");
                       return;
                     }
                     // Looked up after the polkit answer, which may take a while; a caller that
                     // has left the bus meanwhile is refused and `then` never runs.
                     const std::optional<uint> uid = callerUid(message);
                     if (!uid) {
                       refuse(message, QStringLiteral("the caller left"), "the caller is unknown");
                       return;
                     }
                     then(*uid);
                   });
}

void HelperService::startDisconnect(const QDBusMessage& message) {
  // The uid is needed for the log line only; the disconnect goes ahead without it.
  if (const std::optional<uint> uid = callerUid(message)) {
    log(QStringLiteral("uid %1 disconnects").arg(*uid));
  }
  // Raised before the driver is called, so the down event caused by this disconnect isn't
  // announced as a drop.
  ++_hangups;
  _driver->Disconnect([mailbox = _mailbox, message](TunnelOutcome outcome) {
    post(mailbox, [message, outcome = std::move(outcome)](HelperService& service) {
      HelperService* self = &service;
      --self->_hangups;
      // On failure the state and the owner stay as they were, so the same user may try again.
      if (outcome.code == 0) {
        self->_owner.reset();
        self->setState(TunnelState::disconnected);
      }
      self->replyOutcome(message, outcome);
    });
  });
}

// Asks the driver afresh instead of using _state, and leaves _state unchanged. No polkit check is
// made for this call.
void HelperService::stateCall(const QDBusMessage& message) {
  const tunnel::TunnelStateReport report = _driver->QueryState();
  _bus.send(message.createReply({QVariant::fromValue(report.code), stateText(report.state)}));
}

// While a dial runs, an up event is ignored, since the dial's completion sets the state.
void HelperService::tunnelWent(bool up) {
  if (up) {
    if (_dials == 0) setState(TunnelState::connected);
    return;
  }
  // A drop is what neither a dial (which reports its own failure) nor a hang-up explains.
  if (_dials > 0 || _hangups > 0) return;
  // Read before setState overwrites it. A late down event after a finished disconnect finds the
  // state already disconnected, so TunnelDown isn't sent; a real drop sends StateChanged first and
  // then TunnelDown.
  const bool dropped = _state == TunnelState::connected;
  _owner.reset();
  setState(TunnelState::disconnected);
  if (!dropped) return;
  log(QStringLiteral("the tunnel went down"));
  _bus.send(QDBusMessage::createSignal(QString::fromLatin1(tunnel::kHelperPath),
                                       QString::fromLatin1(tunnel::kHelperInterface),
                                       QStringLiteral("TunnelDown")));
}

}  // namespace tavrin::helper
