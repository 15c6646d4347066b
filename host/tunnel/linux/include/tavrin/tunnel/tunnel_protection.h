// What keeps traffic from leaving beside the tunnel while it is up, for the strongSwan driver.
//
// IPv6: the connection asks for an IPv6 address and all IPv6 traffic besides IPv4. A server that
// hands out none would leave every IPv6 packet of a dual-stack machine outside the tunnel, so the
// connection also carries a drop policy for all IPv6 (kIpv6BlockChildName) that is installed in
// the daemon while such a tunnel is up and removed when it goes. It lives in the daemon, not in
// our process: if we are killed the tunnel stays up and so does the block.
//
// DNS: the servers the tunnel assigns are put in front by the daemon's own resolve plugin
// (resolv.conf). Where systemd-resolved runs, a TunnelDns gives them to it as the tunnel link's
// servers with the "~." routing domain, and takes them back when the tunnel goes.
//
// A TunnelProtection is engaged after the dial, watches the daemon for the tunnel going without
// a hang-up of ours (a drop, the daemon's end) and then takes everything back; a hang-up takes
// it back itself.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tavrin/tunnel/vici_client.h"
#include "tavrin/tunnel/vici_message.h"

namespace tavrin::tunnel {

// The child of our connection that, installed, drops every IPv6 packet.
inline constexpr const char* kIpv6BlockChildName = "Tavrin VPN IPv6 block";

// Adds that child to the "children" section of the connection being loaded.
void AddIpv6BlockChild(ViciSection* children);

// Whether an installed child of the SA (as list-sas shows it) carries all IPv6 traffic.
bool TunnelCarriesAllIpv6(const ViciSection& sa);

// The SA's virtual addresses ("local-vips").
std::vector<std::string> TunnelVirtualAddresses(const ViciSection& sa);

// The DNS servers the tunnel assigned, from the dial's log: the daemon's resolve plugin names each
// as it installs it. Only well-formed addresses, each once, in order.
std::vector<std::string> AssignedDnsServers(const std::vector<std::string>& log);

// A network link by index and name.
struct TunnelLink {
  int index = 0;
  std::string name;
  // The link holds the tunnel's addresses only (besides IPv6 link-local ones), as the TUN device
  // of user-space ESP does. With kernel ESP the daemon puts them on the outgoing link instead,
  // whose resolver settings belong to the network manager.
  bool own = false;

  bool operator==(const TunnelLink&) const = default;
};

// The link that holds the first of `addresses` found on one.
std::optional<TunnelLink> LinkOfTunnel(const std::vector<std::string>& addresses);

// The system resolver's per-link settings, for systems where it takes them.
class TunnelDns {
 public:
  virtual ~TunnelDns() = default;
  // Makes `servers` the link's DNS servers and the link the route for every name. False with a
  // reason the developer may read when the resolver refused. Only called for a link of the
  // tunnel's own.
  virtual bool Apply(const TunnelLink& link, const std::vector<std::string>& servers,
                     std::string* failure) = 0;
  // Gives the link back to the resolver's own settings.
  virtual void Revert(const TunnelLink& link) = 0;
};

// The system's resolver: systemd-resolved on the system bus where it runs (resolved_dns.h).
std::shared_ptr<TunnelDns> SystemResolver();

// Removes the IPv6 block from the daemon, wherever it came from (also an earlier process's); a
// block that is not installed is fine.
void UninstallIpv6Block(ViciClient& client, ViciDeadline deadline);

struct ProtectionSettings {
  std::string socket_path;
  std::chrono::milliseconds command_limit{10000};
  // How often the watcher wakes to see whether it should stop.
  std::chrono::milliseconds watch_wake{250};
  std::shared_ptr<TunnelDns> dns;  // null: the daemon's resolv.conf handling only
};

class TunnelProtection {
 public:
  explicit TunnelProtection(ProtectionSettings settings);
  // Stops watching; what is in place stays with the tunnel.
  ~TunnelProtection();
  TunnelProtection(const TunnelProtection&) = delete;
  TunnelProtection& operator=(const TunnelProtection&) = delete;

  // Puts the protection in place for the tunnel that just came up: `sa` as list-sas shows it and
  // the dial's log. False with the reason when a part could not be put in place.
  bool Engage(ViciClient& client, const ViciSection& sa, const std::vector<std::string>& dial_log,
              std::string* failure);

  // Watches the daemon on a thread of its own; when our tunnel is gone and not coming back, takes
  // back what Engage put in place.
  void WatchForDrop();

  // Stops watching without taking anything back (a hang-up does that itself).
  void StopWatching();

  // Takes back what Engage put in place: the resolver settings and the IPv6 block. Once.
  void Release(ViciClient& client);

  // Takes back the resolver settings of the links that hold `sas`'s virtual addresses, also for
  // a tunnel an earlier process brought up.
  static void RevertDnsOf(const std::vector<ViciSection>& sas, TunnelDns* dns);

 private:
  void Watch();

  ProtectionSettings settings_;
  std::mutex mutex_;
  std::condition_variable stop_requested_;
  bool stopping_ = false;
  bool released_ = false;
  bool ipv6_blocked_ = false;
  std::optional<TunnelLink> dns_link_;
  std::thread watcher_;
};

}  // namespace tavrin::tunnel
