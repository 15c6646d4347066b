// The tunnel's DNS servers through systemd-resolved, the resolver of most desktops, which does not
// read the resolv.conf entries the daemon writes. Over its D-Bus API (org.freedesktop.resolve1):
// SetLinkDNS with the servers and SetLinkDomains with the routing domain "~." on the tunnel's link,
// so every name is resolved there; RevertLink gives the link back. Settings on a link go with the
// link, so a tunnel whose link vanishes leaves nothing behind in the resolver.
//
// Where resolved does not run (its name has no owner on the bus) nothing is done here and the
// daemon's own resolv.conf handling stands.
#pragma once

#include <QDBusConnection>
#include <QString>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tavrin/tunnel/tunnel_protection.h"

namespace tavrin::tunnel {

class ResolvedDns : public TunnelDns {
 public:
  // On `bus`; with no bus, the system bus, looked up when first needed. Calls block their thread
  // for at most `call_limit_ms` each, so they belong on a worker thread.
  explicit ResolvedDns(std::optional<QDBusConnection> bus = std::nullopt, int call_limit_ms = 5000);

  bool Apply(const TunnelLink& link, const std::vector<std::string>& servers,
             std::string* failure) override;
  void Revert(const TunnelLink& link) override;

  // Whether resolved answers on the bus.
  bool Running();

 private:
  QDBusConnection Bus();

  std::optional<QDBusConnection> bus_;
  int call_limit_ms_;
};

}  // namespace tavrin::tunnel
