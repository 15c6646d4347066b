/*
 * Keeps traffic and name lookups from going around an established tunnel, and undoes those
 * measures when it goes. Engage installs an IPv6 drop policy if the tunnel does not carry all
 * IPv6, then points the tunnel link's DNS at the servers found in the dial log. A watcher thread
 * listens for daemon events, asks the daemon whether the tunnel is still there, and calls Release
 * once it is gone. What was applied is recorded under mutex_, since Engage, Release and the
 * watcher may run on different threads.
 */
#include "tavrin/tunnel/tunnel_protection.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstdio>
#include <utility>

#include "tavrin/tunnel/strongswan_tunnel_driver.h"

namespace tavrin::tunnel {
namespace {

ViciDeadline After(std::chrono::milliseconds limit) { return ViciClock::now() + limit; }

bool IsAddress(const std::string& text) {
  // An in6_addr has 16 bytes, so the one buffer also holds the 4 bytes of an IPv4 address.
  in6_addr buffer{};
  return ::inet_pton(AF_INET, text.c_str(), &buffer) == 1 ||
         ::inet_pton(AF_INET6, text.c_str(), &buffer) == 1;
}

// unknown means the daemon could not be asked properly; Watch then leaves the protection in place,
// and only gone releases it.
enum class TunnelFate { up, gone, unknown };

// Whether our tunnel is still there (or coming back, as during a reauthentication) or gone.
TunnelFate LookAtTunnel(const std::string& socket_path, std::chrono::milliseconds limit) {
  // The query has its own connection, so its answers do not mix with the events Watch reads on the
  // other one.
  ViciClient client;
  const ViciDeadline deadline = After(limit);
  ViciError error = client.Open(socket_path, deadline);
  // Without the daemon there is no tunnel.
  if (error.kind == ViciError::Kind::noDaemon) return TunnelFate::gone;
  if (error) return TunnelFate::unknown;
  std::vector<ViciSection> sas;
  ViciSection request;
  request.Add("noblock", "yes").Add("ike", kTunnelConnectionName);
  ViciSection response;
  // The daemon streams each SA as a list-sa event before the final response, so sas is complete
  // only when Call returns.
  error = client.Call("list-sas", request, deadline, &response, "list-sa",
                      [&sas](const ViciSection& event) {
                        if (const ViciSection* sa = event.Section(kTunnelConnectionName)) {
                          sas.push_back(*sa);
                        }
                      });
  // The connection was open a moment ago, so its closing is taken as the daemon having ended, and
  // the tunnel with it. A timeout, by contrast, proves nothing and gives unknown.
  if (error.kind == ViciError::Kind::closed) return TunnelFate::gone;
  if (error) return TunnelFate::unknown;
  return TunnelStateFromSas(sas) == TunnelState::disconnected ? TunnelFate::gone : TunnelFate::up;
}

}  // namespace

// Only defines the policy as part of the connection: with start_action "none", loading the
// connection does not put it in force. Engage does that with the "install" command, and
// UninstallIpv6Block takes it out again.
void AddIpv6BlockChild(ViciSection* children) {
  children->AddSection(kIpv6BlockChildName)
      .Add("mode", "drop")
      .AddList("local_ts", {"::/0"})
      .AddList("remote_ts", {"::/0"})
      .Add("start_action", "none");
}

// True only if an INSTALLED child lists exactly "::/0" as a remote range. Narrower ranges are not
// added up: "::/1" with "8000::/1" gives false, and Engage then installs the block.
bool TunnelCarriesAllIpv6(const ViciSection& sa) {
  const ViciSection* children = sa.Section("child-sas");
  if (children == nullptr) return false;
  for (const auto& entry : children->entries) {
    if (entry.kind != ViciSection::Entry::Kind::section) continue;
    const std::string* state = entry.section.Value("state");
    const std::vector<std::string>* remote = entry.section.List("remote-ts");
    if (state == nullptr || *state != "INSTALLED" || remote == nullptr) continue;
    if (std::find(remote->begin(), remote->end(), "::/0") != remote->end()) return true;
  }
  return false;
}

std::vector<std::string> TunnelVirtualAddresses(const ViciSection& sa) {
  const std::vector<std::string>* vips = sa.List("local-vips");
  return vips != nullptr ? *vips : std::vector<std::string>{};
}

std::vector<std::string> AssignedDnsServers(const std::vector<std::string>& log) {
  constexpr std::string_view kInstalling = "installing DNS server ";
  std::vector<std::string> servers;
  for (const auto& line : log) {
    const size_t at = line.find(kInstalling);
    if (at == std::string::npos) continue;
    const size_t start = at + kInstalling.size();
    const std::string server = line.substr(start, line.find(' ', start) - start);
    // Text that is no address is skipped, and a server logged twice is kept once, in the order of
    // first appearance.
    if (IsAddress(server) && std::find(servers.begin(), servers.end(), server) == servers.end()) {
      servers.push_back(server);
    }
  }
  return servers;
}

std::optional<TunnelLink> LinkOfTunnel(const std::vector<std::string>& addresses) {
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return std::nullopt;
  // Every address of every link in the text form the daemon lists them in.
  std::vector<std::pair<std::string, std::string>> held;  // link, address
  for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
    // getifaddrs also lists interfaces without an address, with a null ifa_addr.
    if (entry->ifa_addr == nullptr) continue;
    char text[INET6_ADDRSTRLEN] = {};
    if (entry->ifa_addr->sa_family == AF_INET) {
      const auto* address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
      ::inet_ntop(AF_INET, &address->sin_addr, text, sizeof(text));
    } else if (entry->ifa_addr->sa_family == AF_INET6) {
      const auto* address = reinterpret_cast<const sockaddr_in6*>(entry->ifa_addr);
      // The kernel gives links such addresses by itself; counting them would make a tunnel's own
      // link look shared.
      if (IN6_IS_ADDR_LINKLOCAL(&address->sin6_addr)) continue;
      ::inet_ntop(AF_INET6, &address->sin6_addr, text, sizeof(text));
    } else {
      continue;
    }
    held.emplace_back(entry->ifa_name, text);
  }
  ::freeifaddrs(list);
  for (const auto& wanted : addresses) {
    const auto at = std::find_if(held.begin(), held.end(),
                                 [&wanted](const auto& entry) { return entry.second == wanted; });
    if (at == held.end()) continue;
    const unsigned index = ::if_nametoindex(at->first.c_str());
    // Index 0 means the link vanished after the list was taken; the next address is tried.
    if (index == 0) continue;
    TunnelLink link{static_cast<int>(index), at->first, true};
    for (const auto& [name, address] : held) {
      if (name == link.name &&
          std::find(addresses.begin(), addresses.end(), address) == addresses.end()) {
        link.own = false;
      }
    }
    return link;
  }
  return std::nullopt;
}

void UninstallIpv6Block(ViciClient& client, ViciDeadline deadline) {
  ViciSection request;
  request.Add("child", kIpv6BlockChildName).Add("ike", kTunnelConnectionName);
  ViciSection response;
  // A block that is not installed answers "success = no"; there is nothing more to do either way.
  client.Call("uninstall", request, deadline, &response);
}

TunnelProtection::TunnelProtection(ProtectionSettings settings) : settings_(std::move(settings)) {}

TunnelProtection::~TunnelProtection() { StopWatching(); }

// Needs an open client and the SA just established. On false, failure holds a text meant to be
// appended to a message, and steps already done stay in force until Release undoes them.
bool TunnelProtection::Engage(ViciClient& client, const ViciSection& sa,
                              const std::vector<std::string>& dial_log, std::string* failure) {
  if (!TunnelCarriesAllIpv6(sa)) {
    ViciSection request;
    request.Add("child", kIpv6BlockChildName).Add("ike", kTunnelConnectionName);
    ViciSection response;
    if (ViciError error =
            client.Call("install", request, After(settings_.command_limit), &response)) {
      *failure = "; vici=" + error.detail;
      return false;
    }
    if (!response.IsYes("success")) {
      const std::string* errmsg = response.Value("errmsg");
      *failure = "; daemon=" + (errmsg != nullptr ? *errmsg : std::string("no reason given"));
      return false;
    }
    // Recorded before the DNS step, so that Release removes the block even if that step fails.
    std::lock_guard lock(mutex_);
    ipv6_blocked_ = true;
  }
  const std::vector<std::string> servers = AssignedDnsServers(dial_log);
  if (settings_.dns && !servers.empty()) {
    const std::optional<TunnelLink> link = LinkOfTunnel(TunnelVirtualAddresses(sa));
    if (!link) {
      *failure = "; no link holds the tunnel's address";
      return false;
    }
    if (!link->own) {
      // Its settings are the network manager's; the daemon's resolv.conf entries stand alone.
      std::fprintf(stderr,
                   "tavrin_vpn: strongSwan: the tunnel's address is on a shared link; its DNS "
                   "servers are left to resolv.conf\n");
      return true;
    }
    std::string reason;
    if (!settings_.dns->Apply(*link, servers, &reason)) {
      *failure = "; resolver=" + reason;
      return false;
    }
    // The link is remembered only after Apply succeeded, so Release reverts only settings that
    // were really made.
    std::lock_guard lock(mutex_);
    dns_link_ = link;
  }
  return true;
}

void TunnelProtection::WatchForDrop() {
  std::lock_guard lock(mutex_);
  // A finished thread stays joinable until joined, so an object starts at most one watcher, and
  // none once StopWatching was called.
  if (watcher_.joinable() || stopping_) return;
  watcher_ = std::thread([this] { Watch(); });
}

void TunnelProtection::StopWatching() {
  {
    // The lock must end before join(): the watcher takes mutex_ itself, and joining with it held
    // would deadlock.
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  stop_requested_.notify_all();
  // A thread cannot join itself, so a call from the watcher only sets the flag. Other callers may
  // wait out the current daemon call or watch_wake, as the notification does not interrupt socket
  // waits.
  if (watcher_.joinable() && watcher_.get_id() != std::this_thread::get_id()) watcher_.join();
}

// Both the watcher and an outside caller may get here; released_ lets only the first undo
// anything. The state is copied under the lock, and the slow resolver and daemon calls run without
// it. A client that is not open is opened here, and only if there is a block to remove.
void TunnelProtection::Release(ViciClient& client) {
  std::optional<TunnelLink> link;
  bool blocked;
  {
    std::lock_guard lock(mutex_);
    if (released_) return;
    released_ = true;
    link = dns_link_;
    blocked = ipv6_blocked_;
  }
  if (link && settings_.dns) settings_.dns->Revert(*link);
  if (blocked) {
    const ViciDeadline deadline = After(settings_.command_limit);
    if (client.IsOpen() || !client.Open(settings_.socket_path, deadline)) {
      UninstallIpv6Block(client, deadline);
    }
  }
}

// Works from the SAs alone, without a recorded link, so it must run while the links still hold the
// tunnel's addresses. Shared links are passed over, as Engage never changed them.
void TunnelProtection::RevertDnsOf(const std::vector<ViciSection>& sas, TunnelDns* dns) {
  if (dns == nullptr) return;
  for (const auto& sa : sas) {
    const auto link = LinkOfTunnel(TunnelVirtualAddresses(sa));
    if (link && link->own) dns->Revert(*link);
  }
}

void TunnelProtection::Watch() {
  ViciClient events;
  // The tunnel may have gone between the dial and the first event registered.
  bool look = true;
  while (true) {
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return;
    }
    if (!events.IsOpen()) {
      const ViciDeadline deadline = After(settings_.command_limit);
      ViciError error = events.Open(settings_.socket_path, deadline);
      // Registering comes before looking: a drop after this point arrives as an event, and an
      // earlier one shows in the lookup below.
      if (!error) error = events.Listen("ike-updown", deadline);
      if (!error) error = events.Listen("child-updown", deadline);
      if (error) {
        events.Close();
        look = true;
      }
    }
    if (look) {
      look = false;
      const TunnelFate fate = LookAtTunnel(settings_.socket_path, settings_.command_limit);
      if (fate == TunnelFate::gone) {
        std::fprintf(stderr, "tavrin_vpn: strongSwan: the tunnel went down\n");
        ViciClient client;
        Release(client);
        return;
      }
    }
    if (events.IsOpen()) {
      std::string name;
      ViciSection message;
      // watch_wake bounds the wait, so stopping_ is checked again even if no event comes.
      const ViciError error = events.NextEvent(After(settings_.watch_wake), &name, &message);
      if (!error) {
        // An event is only a hint to look, and only if it names our connection; LookAtTunnel
        // decides what it means.
        look = message.Section(kTunnelConnectionName) != nullptr;
      } else if (error.kind != ViciError::Kind::timeout) {
        events.Close();
        // Events may be missed until the connection is back, so the tunnel is looked at again.
        look = true;
      }
    } else {
      std::unique_lock lock(mutex_);
      stop_requested_.wait_for(lock, settings_.watch_wake, [this] { return stopping_; });
    }
  }
}

}  // namespace tavrin::tunnel
