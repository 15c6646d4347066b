/*
 * Gives systemd-resolved the tunnel link's DNS servers over D-Bus and takes them back. Apply turns
 * address text into the wire structures declared at the top, then makes two blocking calls,
 * servers first and the catch-all domain second; if either is refused, it undoes both through
 * Revert. Both methods first ask the bus whether resolved is there and do nothing without it. The
 * structures must be registered with Qt before a message can carry them, so the constructor does
 * that.
 */
#include "tavrin/tunnel/resolved_dns.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QList>
#include <QVariant>
#include <cstdio>
#include <mutex>
#include <utility>

namespace {

// resolved's "a(iay)": an address family and the address's bytes.
struct ResolvedAddress {
  // The D-Bus signature follows from these C++ types: qint32 gives "i" and QByteArray gives "ay".
  qint32 family = 0;
  QByteArray address;
};

// resolved's "a(sb)": a domain and whether it only routes lookups.
struct ResolvedDomain {
  QString domain;
  bool routing_only = false;
};

// Qt runs this operator at registration to learn the type's signature, so the order of the fields
// and the structure calls is part of the wire format.
QDBusArgument& operator<<(QDBusArgument& argument, const ResolvedAddress& value) {
  argument.beginStructure();
  argument << value.family << value.address;
  argument.endStructure();
  return argument;
}

// qDBusRegisterMetaType needs this reading half too, although this code only sends the type; it
// must mirror the order of the writer.
const QDBusArgument& operator>>(const QDBusArgument& argument, ResolvedAddress& value) {
  argument.beginStructure();
  argument >> value.family >> value.address;
  argument.endStructure();
  return argument;
}

QDBusArgument& operator<<(QDBusArgument& argument, const ResolvedDomain& value) {
  argument.beginStructure();
  argument << value.domain << value.routing_only;
  argument.endStructure();
  return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, ResolvedDomain& value) {
  argument.beginStructure();
  argument >> value.domain >> value.routing_only;
  argument.endStructure();
  return argument;
}

}  // namespace

// Has to stand at global scope, outside the namespaces; QVariant::fromValue relies on the type
// being known to Qt.
Q_DECLARE_METATYPE(ResolvedAddress)
Q_DECLARE_METATYPE(ResolvedDomain)

namespace tavrin::tunnel {
namespace {

constexpr const char* kService = "org.freedesktop.resolve1";
constexpr const char* kPath = "/org/freedesktop/resolve1";
constexpr const char* kManager = "org.freedesktop.resolve1.Manager";

// Each element type is registered along with its list, since the lists are what Apply sends.
// Without registration Qt cannot marshal them.
void RegisterTypes() {
  static std::once_flag once;
  std::call_once(once, [] {
    qDBusRegisterMetaType<ResolvedAddress>();
    qDBusRegisterMetaType<QList<ResolvedAddress>>();
    qDBusRegisterMetaType<ResolvedDomain>();
    qDBusRegisterMetaType<QList<ResolvedDomain>>();
  });
}

std::optional<ResolvedAddress> Encode(const std::string& text) {
  unsigned char bytes[sizeof(in6_addr)];
  if (::inet_pton(AF_INET, text.c_str(), bytes) == 1) {
    return ResolvedAddress{AF_INET, QByteArray(reinterpret_cast<const char*>(bytes), 4)};
  }
  if (::inet_pton(AF_INET6, text.c_str(), bytes) == 1) {
    return ResolvedAddress{AF_INET6, QByteArray(reinterpret_cast<const char*>(bytes), 16)};
  }
  return std::nullopt;
}

}  // namespace

ResolvedDns::ResolvedDns(std::optional<QDBusConnection> bus, int call_limit_ms)
    : bus_(std::move(bus)), call_limit_ms_(call_limit_ms) {
  RegisterTypes();
}

QDBusConnection ResolvedDns::Bus() { return bus_ ? *bus_ : QDBusConnection::systemBus(); }

bool ResolvedDns::Running() {
  QDBusConnection bus = Bus();
  // The interface pointer is null on a connection that is not up, so it is checked before use.
  if (!bus.isConnected() || bus.interface() == nullptr) return false;
  return bus.interface()->isServiceRegistered(QString::fromLatin1(kService)).value();
}

bool ResolvedDns::Apply(const TunnelLink& link, const std::vector<std::string>& servers,
                        std::string* failure) {
  if (!Running()) return true;  // the daemon's resolv.conf handling stands alone
  QList<ResolvedAddress> addresses;
  for (const auto& server : servers) {
    // Text that does not parse is left out; the others keep their order.
    if (const auto address = Encode(server)) addresses.append(*address);
  }
  // Every name, not only those of the tunnel's own domains, is looked up on the tunnel's link.
  const QList<ResolvedDomain> domains{{QStringLiteral("."), true}};
  // `failure` is written without a null check, so the caller must pass a string. It receives the
  // method and the D-Bus error name, not the addresses.
  const auto call = [this, &link, failure](const char* method, const QVariant& value) {
    QDBusMessage message =
        QDBusMessage::createMethodCall(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                                       QString::fromLatin1(kManager), QString::fromLatin1(method));
    // Qt sends the content of the QVariant as the argument itself, which makes the signature
    // "ia(iay)" for the first call and "ia(sb)" for the second.
    message << qint32(link.index) << value;
    const QDBusMessage reply = Bus().call(message, QDBus::Block, call_limit_ms_);
    if (reply.type() != QDBusMessage::ErrorMessage) return true;
    *failure = std::string(method) + ": " + reply.errorName().toStdString();
    return false;
  };
  // The domain is sent only after the servers were accepted, so a refused server list does not
  // leave the link as the route for all names.
  if (call("SetLinkDNS", QVariant::fromValue(addresses)) &&
      call("SetLinkDomains", QVariant::fromValue(domains))) {
    return true;
  }
  Revert(link);  // nothing half done stays
  return false;
}

void ResolvedDns::Revert(const TunnelLink& link) {
  if (!Running()) return;
  QDBusMessage message =
      QDBusMessage::createMethodCall(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                                     QString::fromLatin1(kManager), QStringLiteral("RevertLink"));
  message << qint32(link.index);
  // Blocks for at most the call limit. The method has no result, so a refusal goes to stderr only.
  const QDBusMessage reply = Bus().call(message, QDBus::Block, call_limit_ms_);
  // A link that went with the tunnel has nothing left to revert.
  if (reply.type() == QDBusMessage::ErrorMessage &&
      reply.errorName() != QStringLiteral("org.freedesktop.resolve1.NoSuchLink")) {
    std::fprintf(stderr, "tavrin_vpn: resolved: the tunnel link's settings stay: %s\n",
                 qPrintable(reply.errorName()));
  }
}

std::shared_ptr<TunnelDns> SystemResolver() { return std::make_shared<ResolvedDns>(); }

}  // namespace tavrin::tunnel
