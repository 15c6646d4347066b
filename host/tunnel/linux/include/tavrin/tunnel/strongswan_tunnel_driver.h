// A real IKEv2 tunnel through the strongSwan daemon (charon), driven over its control socket.
//
// "connect" loads one connection named kTunnelConnectionName: IKEv2 to the server address, the
// client authenticated by EAP-MSCHAPv2 with the user name as its EAP identity, the server by a
// certificate for that address issued by a trusted CA, virtual IPv4 and IPv6 addresses requested
// and all traffic of both families routed through the tunnel; what the tunnel does not carry is
// kept from leaving beside it (tunnel_protection.h). It loads the EAP secret, initiates and waits
// for the outcome on a thread of its own. "disconnect" terminates the connection, waits until the
// daemon holds no SA of it, then unloads the connection and the secret. "state" asks the daemon
// which SAs exist.
//
// The password goes to the daemon only, inside the request that loads it; every copy the driver
// makes is wiped, and it never reaches a log or a file.
//
// Result codes (Windows numbers where the meaning is the same, so the app's notices read alike):
//   2     ERROR_FILE_NOT_FOUND      profile/ca: the configured CA folder holds no certificate
//   5     ERROR_ACCESS_DENIED       vici/connect: this process may not use the daemon's socket
//   13    ERROR_INVALID_DATA        any step: the daemon's answer could not be read or made no
//   sense 50    ERROR_NOT_SUPPORTED       any step: the daemon does not know a command or event we
//   need 183   ERROR_ALREADY_EXISTS      connect/find-existing: an SA of our connection already
//   exists 631   ERROR_USER_DISCONNECTION  connect/…: a "disconnect" ended the dial 691   (RAS)
//   access denied       connect/initiate: the server rejected the user name or password 800   (RAS)
//   VPN tunnels failed  connect/initiate: any other failure to establish the tunnel 809   (RAS) no
//   server response  connect/initiate: the daemon gave up retransmitting to the server 868   (RAS)
//   name not resolved   connect/initiate: the server address does not resolve 1062
//   ERROR_SERVICE_NOT_ACTIVE  vici/connect or later: no daemon at the socket, or it went away 1460
//   ERROR_TIMEOUT             connect/initiate: no outcome within the connect limit;
//                                   disconnect/wait: an SA still exists after the hang-up limit;
//                                   any other step: the daemon did not answer within its limit
//   1610  ERROR_BAD_CONFIGURATION   profile/load, profile/secret: the daemon refused the connection
//                                   or the secret ("; daemon=" and its reason appended)
//   13801 (IKE) bad credentials     connect/initiate: the server's certificate is not trusted or
//                                   not issued for the server address
// A tunnel that came up but could not be protected (the IPv6 block or the resolver settings
// refused) is taken down again and fails with 800 at connect/protect, the reason appended.
// Trails: vici/connect, vici/version, connect/find-existing, profile/ca, profile/load,
// profile/secret, connect/initiate, connect/protect, disconnect/find-existing,
// disconnect/terminate, disconnect/wait; "state" failures come as "state/query".
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "tavrin/tunnel/tunnel_driver.h"
#include "tavrin/tunnel/tunnel_protection.h"
#include "tavrin/tunnel/vici_message.h"

namespace tavrin::tunnel {

// The connection, its child and its secret carry this name, the text of the Windows phone-book
// entry's name.
inline constexpr const char* kTunnelConnectionName =
    "Tavrin VPN {4D4B84D7-8A23-485E-8EB8-7EBEECF63D9A}";

inline constexpr const char* kDefaultViciSocket = "/var/run/charon.vici";
// Where the system keeps its trusted CA certificates.
inline constexpr const char* kSystemCaFolder = "/etc/ssl/certs";

struct StrongSwanSettings {
  std::string socket_path = kDefaultViciSocket;
  // The CA certificates (PEM, several per file allowed, or DER) the server's certificate must chain
  // to. Empty: the system's CAs from kSystemCaFolder, or, when it holds none, the CAs the daemon
  // itself trusts.
  std::string ca_folder;
  std::chrono::milliseconds connect_limit{30000};  // the dial's outcome
  std::chrono::milliseconds hangup_limit{30000};   // the SA gone after terminate
  std::chrono::milliseconds command_limit{10000};  // any other daemon command
  // The inline state query, on the UI thread: a local round trip takes about a millisecond.
  std::chrono::milliseconds state_limit{500};
  std::chrono::milliseconds poll_interval{100};  // while waiting for the SA to go
  // How often the watch for a dropped tunnel wakes to see whether it should stop.
  std::chrono::milliseconds watch_wake{250};
  // The system resolver's per-link settings where it takes them; null: the daemon's resolv.conf
  // handling only.
  std::shared_ptr<TunnelDns> dns = SystemResolver();
};

class StrongSwanTunnelDriver : public TunnelDriver {
 public:
  explicit StrongSwanTunnelDriver(StrongSwanSettings settings = {});
  ~StrongSwanTunnelDriver() override;

  TunnelStateReport QueryState() override;
  void Connect(std::shared_ptr<const TunnelCredentials> credentials, Done done) override;
  void Disconnect(Done done) override;
  std::string DescribeError(uint32_t code) const override;

  struct Shared;  // with the worker threads, which may outlive the driver

 private:
  std::shared_ptr<Shared> shared_;
};

// The text of a code the driver produces; what DescribeError answers.
std::string DescribeStrongSwanError(uint32_t code);

// The CA certificates in `folder` as DER, each once: PEM files may hold several, DER files one.
// Files that are neither are skipped.
std::vector<std::string> ReadCaCertificates(const std::string& folder);

// The state of our connection from the daemon's list-sas events for it.
TunnelState TunnelStateFromSas(const std::vector<ViciSection>& sas);

// The result code of a failed initiate from the daemon's log lines for it and its error message.
uint32_t ClassifyInitiateFailure(const std::vector<std::string>& log, const std::string& errmsg);

}  // namespace tavrin::tunnel
