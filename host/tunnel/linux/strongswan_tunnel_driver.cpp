#include "tavrin/tunnel/strongswan_tunnel_driver.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

#include "tavrin/tunnel/tunnel_protection.h"
#include "tavrin/tunnel/vici_client.h"

namespace tavrin::tunnel {
namespace {

using std::chrono::milliseconds;

constexpr uint32_t kFileNotFound = 2;
constexpr uint32_t kAccessDenied = 5;
constexpr uint32_t kInvalidData = 13;
constexpr uint32_t kNotSupported = 50;
constexpr uint32_t kAlreadyExists = 183;
constexpr uint32_t kUserDisconnection = 631;
constexpr uint32_t kAuthenticationFailed = 691;
constexpr uint32_t kTunnelsFailed = 800;
constexpr uint32_t kServerNotResponding = 809;
constexpr uint32_t kNameNotResolved = 868;
constexpr uint32_t kServiceNotActive = 1062;
constexpr uint32_t kTimeout = 1460;
constexpr uint32_t kBadConfiguration = 1610;
constexpr uint32_t kBadIkeCredentials = 13801;

// Log lines kept per dial for telling failures apart; a dial writes a few dozen.
constexpr size_t kMaxLogLines = 1000;
// How long a polite terminate may take before the SA is destroyed without the server's answer.
constexpr milliseconds kPoliteTerminate{3000};
// How often a wait for the SA to go repeats its terminate, for an SA a racing dial brought up.
constexpr milliseconds kTerminateAgain{1000};

std::string SecretId() { return std::string(kTunnelConnectionName) + " EAP"; }

ViciDeadline After(milliseconds limit) { return ViciClock::now() + limit; }

std::string Milliseconds(milliseconds limit) { return std::to_string(limit.count()); }

uint32_t CodeOf(const ViciError& error) {
  switch (error.kind) {
    case ViciError::Kind::none:
      return 0;
    case ViciError::Kind::noDaemon:
    case ViciError::Kind::closed:
      return kServiceNotActive;
    case ViciError::Kind::accessDenied:
      return kAccessDenied;
    case ViciError::Kind::timeout:
      return kTimeout;
    case ViciError::Kind::malformed:
    case ViciError::Kind::unexpected:
    case ViciError::Kind::encoding:
      return kInvalidData;
    case ViciError::Kind::unknownCommand:
    case ViciError::Kind::unknownEvent:
      return kNotSupported;
  }
  return kInvalidData;
}

// Text from the daemon made safe for a one-line trail: printable ASCII, bounded.
std::string OneLine(std::string_view text) {
  std::string line;
  for (const char c : text.substr(0, 200)) line.push_back(c >= 0x20 && c < 0x7F ? c : ' ');
  return line;
}

bool Contains(const std::string& text, std::string_view part) {
  return text.find(part) != std::string::npos;
}

bool AnyContains(const std::vector<std::string>& lines, std::string_view part) {
  return std::any_of(lines.begin(), lines.end(),
                     [part](const std::string& line) { return Contains(line, part); });
}

std::optional<std::string> DecodeBase64(std::string_view text) {
  std::string out;
  uint32_t bits = 0;
  int count = 0;
  size_t padding = 0;
  for (const char c : text) {
    int value;
    if (c >= 'A' && c <= 'Z') {
      value = c - 'A';
    } else if (c >= 'a' && c <= 'z') {
      value = c - 'a' + 26;
    } else if (c >= '0' && c <= '9') {
      value = c - '0' + 52;
    } else if (c == '+') {
      value = 62;
    } else if (c == '/') {
      value = 63;
    } else if (c == '=') {
      ++padding;
      continue;
    } else if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      continue;
    } else {
      return std::nullopt;
    }
    if (padding > 0) return std::nullopt;  // data after the padding
    bits = (bits << 6) | static_cast<uint32_t>(value);
    if (++count == 4) {
      out.push_back(static_cast<char>(bits >> 16));
      out.push_back(static_cast<char>((bits >> 8) & 0xFF));
      out.push_back(static_cast<char>(bits & 0xFF));
      bits = 0;
      count = 0;
    }
  }
  if (count == 1 || padding > 2) return std::nullopt;
  if (count == 2) out.push_back(static_cast<char>(bits >> 4));
  if (count == 3) {
    out.push_back(static_cast<char>(bits >> 10));
    out.push_back(static_cast<char>((bits >> 2) & 0xFF));
  }
  return out;
}

bool LooksLikeDer(std::string_view der) {
  return der.size() >= 2 && static_cast<uint8_t>(der[0]) == 0x30 && der.size() <= kViciMaxValue;
}

void AddCertificatesFrom(const std::string& content, std::set<std::string>* certificates) {
  constexpr std::string_view kBegin = "-----BEGIN CERTIFICATE-----";
  constexpr std::string_view kEnd = "-----END CERTIFICATE-----";
  size_t at = content.find(kBegin);
  if (at == std::string::npos) {
    if (LooksLikeDer(content)) certificates->insert(content);
    return;
  }
  while (at != std::string::npos) {
    const size_t body = at + kBegin.size();
    const size_t end = content.find(kEnd, body);
    if (end == std::string::npos) return;
    const auto der = DecodeBase64(std::string_view(content).substr(body, end - body));
    if (der && LooksLikeDer(*der)) certificates->insert(*der);
    at = content.find(kBegin, end + kEnd.size());
  }
}

// The daemon's answer to a command: "success = yes", else its reason.
bool Succeeded(const ViciSection& response, std::string* reason) {
  if (response.IsYes("success")) return true;
  const std::string* errmsg = response.Value("errmsg");
  *reason = errmsg != nullptr ? OneLine(*errmsg) : std::string("no reason given");
  return false;
}

int StateRank(TunnelState state) {
  switch (state) {
    case TunnelState::connected:
      return 2;
    case TunnelState::connecting:
      return 1;
    case TunnelState::disconnected:
      break;
  }
  return 0;
}

TunnelState StateOfSa(const ViciSection& sa) {
  const std::string* ike = sa.Value("state");
  if (ike == nullptr) return TunnelState::disconnected;
  if (*ike == "CREATED" || *ike == "CONNECTING") return TunnelState::connecting;
  if (*ike != "ESTABLISHED" && *ike != "REKEYING" && *ike != "REKEYED") {
    return TunnelState::disconnected;  // PASSIVE, DELETING, DESTROYING
  }
  TunnelState best = TunnelState::disconnected;
  if (const ViciSection* children = sa.Section("child-sas")) {
    for (const auto& entry : children->entries) {
      const std::string* child = entry.section.Value("state");
      if (entry.kind != ViciSection::Entry::Kind::section || child == nullptr) continue;
      TunnelState state = TunnelState::disconnected;
      if (*child == "INSTALLED" || *child == "UPDATING" || *child == "REKEYING" ||
          *child == "REKEYED") {
        state = TunnelState::connected;
      } else if (*child == "CREATED" || *child == "INSTALLING" || *child == "RETRYING") {
        state = TunnelState::connecting;
      }
      if (StateRank(state) > StateRank(best)) best = state;
    }
  }
  return best;
}

}  // namespace

struct StrongSwanTunnelDriver::Shared {
  StrongSwanSettings settings;
  std::mutex mutex;
  std::condition_variable changed;
  bool dialing = false;
  bool hangup_requested = false;
  bool version_logged = false;
  // What keeps the tunnel that is up from leaking; from the dial that brought it up.
  std::shared_ptr<TunnelProtection> protection;

  bool HangupRequested() {
    std::lock_guard lock(mutex);
    return hangup_requested;
  }

  // The protection of an earlier tunnel, no longer watching.
  std::shared_ptr<TunnelProtection> TakeProtection() {
    std::shared_ptr<TunnelProtection> taken;
    {
      std::lock_guard lock(mutex);
      taken = std::move(protection);
    }
    if (taken) taken->StopWatching();
    return taken;
  }
};

namespace {

using Shared = StrongSwanTunnelDriver::Shared;

// One connect or disconnect task: its trail and its connection to the daemon.
class Task {
 public:
  explicit Task(Shared& shared) : shared_(shared), settings_(shared.settings) {}

  void Step(std::string name) { step_ = std::move(name); }

  TunnelOutcome Fail(uint32_t code, const std::string& detail = {}) {
    TunnelOutcome outcome{code, step_ + detail};
    std::fprintf(stderr, "tavrin_vpn: strongSwan: %s failed with %u\n", outcome.step.c_str(),
                 static_cast<unsigned>(code));
    return outcome;
  }

  TunnelOutcome Fail(const ViciError& error) {
    return Fail(CodeOf(error), "; vici=" + error.detail);
  }

  ViciError Open() {
    ViciError error = client_.Open(settings_.socket_path, After(settings_.command_limit));
    if (!error) LogVersionOnce();
    return error;
  }

  // A command with "success"/"errmsg" in its answer; a refusal comes back in `refusal`.
  ViciError Command(std::string_view command, const ViciSection& request, std::string* refusal,
                    milliseconds limit = milliseconds::zero()) {
    if (!client_.IsOpen()) {
      if (ViciError error = Open()) return error;
    }
    ViciSection response;
    const milliseconds wait = limit.count() > 0 ? limit : settings_.command_limit;
    if (ViciError error = client_.Call(command, request, After(wait), &response)) return error;
    refusal->clear();
    Succeeded(response, refusal);
    return {};
  }

  ViciError ListOurSas(std::vector<ViciSection>* sas) {
    if (!client_.IsOpen()) {
      if (ViciError error = Open()) return error;
    }
    return ListSas(client_, After(settings_.command_limit), sas);
  }

  static ViciError ListSas(ViciClient& client, ViciDeadline deadline,
                           std::vector<ViciSection>* sas) {
    ViciSection request;
    // noblock: an SA busy with a dial is listed without waiting for it.
    request.Add("noblock", "yes").Add("ike", kTunnelConnectionName);
    ViciSection response;
    return client.Call("list-sas", request, deadline, &response, "list-sa",
                       [sas](const ViciSection& event) {
                         for (const auto& entry : event.entries) {
                           if (entry.kind == ViciSection::Entry::Kind::section &&
                               entry.name == kTunnelConnectionName) {
                             sas->push_back(entry.section);
                           }
                         }
                       });
  }

  // Ends every SA of ours: politely first, then without waiting for the server.
  void Terminate() {
    for (const bool force : {false, true}) {
      ViciSection request;
      request.Add("ike", kTunnelConnectionName)
          .Add("timeout", Milliseconds(std::min(kPoliteTerminate, settings_.hangup_limit)));
      if (force) request.Add("force", "yes");
      std::string refusal;
      const ViciError error =
          Command("terminate", request, &refusal,
                  std::min(kPoliteTerminate, settings_.hangup_limit) + settings_.command_limit);
      if (!error && refusal.empty()) return;
      // Nothing left to terminate is what we want.
      if (!error && Contains(refusal, "no matching")) return;
    }
  }

  // Waits until the daemon holds no SA of ours and no dial is under way, terminating again what a
  // racing dial brought up. False when the hang-up limit passes first.
  bool WaitUntilGone(ViciError* error) {
    const ViciDeadline deadline = After(settings_.hangup_limit);
    ViciDeadline next_terminate = After(kTerminateAgain);
    while (true) {
      std::vector<ViciSection> sas;
      if ((*error = ListOurSas(&sas))) return false;
      bool dialing;
      {
        std::lock_guard lock(shared_.mutex);
        dialing = shared_.dialing;
      }
      if (sas.empty() && !dialing) return true;
      if (ViciClock::now() >= deadline) return false;
      if (!sas.empty() && ViciClock::now() >= next_terminate) {
        Terminate();
        next_terminate = After(kTerminateAgain);
      }
      std::unique_lock lock(shared_.mutex);
      shared_.changed.wait_for(lock, settings_.poll_interval);
    }
  }

  // Removes the connection and the secret from the daemon. Failures only reach the developer log:
  // the tunnel itself is down by then.
  void Unload() {
    std::string refusal;
    ViciSection connection;
    connection.Add("name", kTunnelConnectionName);
    ViciError error = Command("unload-conn", connection, &refusal);
    if (error || !refusal.empty()) {
      std::fprintf(stderr, "tavrin_vpn: strongSwan: the connection could not be unloaded\n");
    }
    ViciSection secret;
    secret.Add("id", SecretId());
    error = Command("unload-shared", secret, &refusal);
    if (error || !refusal.empty()) {
      std::fprintf(stderr, "tavrin_vpn: strongSwan: the EAP secret could not be unloaded\n");
    }
  }

  // After a failed dial: nothing of ours stays in the daemon. A broken connection is replaced.
  void CleanUp() {
    if (!client_.IsOpen() && Open()) return;
    Terminate();
    ViciError error;
    WaitUntilGoneIgnoringDial(&error);
    UninstallIpv6Block(client_, After(settings_.command_limit));
    Unload();
  }

  ViciClient& client() { return client_; }
  const StrongSwanSettings& settings() const { return settings_; }

 private:
  // The dial that cleans up after itself is the dial under way, so it does not wait for itself.
  void WaitUntilGoneIgnoringDial(ViciError* error) {
    const ViciDeadline deadline = After(settings_.hangup_limit);
    while (ViciClock::now() < deadline) {
      std::vector<ViciSection> sas;
      if ((*error = ListOurSas(&sas)) || sas.empty()) return;
      std::this_thread::sleep_for(settings_.poll_interval);
    }
  }

  void LogVersionOnce() {
    {
      std::lock_guard lock(shared_.mutex);
      if (shared_.version_logged) return;
      shared_.version_logged = true;
    }
    const std::string step = step_;
    Step("vici/version");
    ViciSection response;
    if (!client_.Call("version", {}, After(settings_.command_limit), &response)) {
      const std::string* version = response.Value("version");
      std::fprintf(stderr, "tavrin_vpn: strongSwan %s answers\n",
                   version != nullptr ? OneLine(*version).c_str() : "(unknown version)");
    }
    Step(step);
  }

  Shared& shared_;
  const StrongSwanSettings& settings_;
  std::string step_ = "unknown";
  ViciClient client_;
};

ViciSection ConnectionRequest(const TunnelCredentials& credentials,
                              const std::vector<std::string>& cacerts) {
  ViciSection request;
  ViciSection& connection = request.AddSection(kTunnelConnectionName);
  connection.Add("version", "2")
      .AddList("remote_addrs", {credentials.address})
      // IPv6 too: a server that hands out no IPv6 address gets the IPv6 block instead.
      .AddList("vips", {"0.0.0.0", "::"})
      // The daemon's defaults first; then what servers set up for the Windows client's defaults
      // (SHA-1, 1024-bit MODP) accept, so that those servers can be reached too.
      .AddList("proposals", {"default", "aes256-sha1-modp1024"})
      // A server that stops answering takes the tunnel down instead of leaving it "connected":
      // after 10 s without anything from it, it is asked whether it is still there; the
      // daemon's retransmission settings (packaging/strongswan.d) decide how soon an unanswered
      // question gives up, so that the app notices a silent drop and brings the tunnel back.
      .Add("dpd_delay", "10s")
      // A change of the local network (another Wi-Fi, a cable) moves the tunnel to the new
      // address instead of ending it.
      .Add("mobike", "yes");
  // "fqdn:" keeps the user name literal: without it a name that looks like an address or a
  // distinguished name would be sent in that binary form.
  connection.AddSection("local")
      .Add("auth", "eap-mschapv2")
      .Add("eap_id", "fqdn:" + credentials.username);
  ViciSection& remote = connection.AddSection("remote");
  // The server's certificate must name the address the user dials.
  remote.Add("auth", "pubkey").Add("id", credentials.address);
  if (!cacerts.empty()) remote.AddList("cacerts", cacerts);
  ViciSection& children = connection.AddSection("children");
  children.AddSection(kTunnelConnectionName)
      .AddList("remote_ts", {"0.0.0.0/0", "::/0"})
      .Add("start_action", "none")
      .Add("close_action", "none");
  AddIpv6BlockChild(&children);
  return request;
}

// Takes back the protection of a tunnel that is gone: ours, if its drop only just happened, or an
// IPv6 block that an earlier process left in the daemon.
void ReleaseEarlierProtection(Task& task, Shared& shared) {
  if (const auto earlier = shared.TakeProtection()) {
    earlier->Release(task.client());
  } else {
    UninstallIpv6Block(task.client(), After(task.settings().command_limit));
  }
}

// Puts the protection in place for the tunnel that just came up; a tunnel that cannot be protected
// is taken down again.
TunnelOutcome Protect(Task& task, Shared& shared, const std::vector<std::string>& log) {
  const StrongSwanSettings& settings = task.settings();
  task.Step("connect/protect");
  // Right after the dial the daemon may still hold the SA checked out, and a listing that does not
  // wait skips it: ask again for a while.
  std::vector<ViciSection> sas;
  const ViciDeadline deadline = After(settings.command_limit);
  while (true) {
    if (ViciError error = task.ListOurSas(&sas)) {
      task.CleanUp();
      return task.Fail(error);
    }
    if (!sas.empty() || ViciClock::now() >= deadline) break;
    std::this_thread::sleep_for(settings.poll_interval);
  }
  auto protection = std::make_shared<TunnelProtection>(ProtectionSettings{
      settings.socket_path, settings.command_limit, settings.watch_wake, settings.dns});
  std::string failure = "; the tunnel went down";
  if (sas.empty() || !protection->Engage(task.client(), sas.front(), log, &failure)) {
    // The clean-up removes the IPv6 block too; resolver settings that were refused are not there.
    task.CleanUp();
    return task.Fail(kTunnelsFailed, failure);
  }
  protection->WatchForDrop();
  std::lock_guard lock(shared.mutex);
  shared.protection = std::move(protection);
  return {};
}

TunnelOutcome RunConnect(Shared& shared, const TunnelCredentials& credentials) {
  Task task(shared);
  const StrongSwanSettings& settings = task.settings();
  task.Step("vici/connect");
  if (ViciError error = task.Open()) return task.Fail(error);

  task.Step("connect/find-existing");
  std::vector<ViciSection> sas;
  if (ViciError error = task.ListOurSas(&sas)) return task.Fail(error);
  if (!sas.empty()) return task.Fail(kAlreadyExists);
  ReleaseEarlierProtection(task, shared);

  task.Step("profile/ca");
  const std::string folder = settings.ca_folder.empty() ? kSystemCaFolder : settings.ca_folder;
  const std::vector<std::string> cacerts = ReadCaCertificates(folder);
  if (cacerts.empty() && !settings.ca_folder.empty()) return task.Fail(kFileNotFound);

  if (shared.HangupRequested()) return task.Fail(kUserDisconnection);
  task.Step("profile/load");
  std::string refusal;
  ViciSection connection = ConnectionRequest(credentials, cacerts);
  ViciError error = task.Command("load-conn", connection, &refusal);
  connection.Wipe();
  if (error) return task.Fail(error);
  if (!refusal.empty()) {
    task.CleanUp();
    return task.Fail(kBadConfiguration, "; daemon=" + refusal);
  }

  task.Step("profile/secret");
  ViciSection secret;
  secret.Add("id", SecretId())
      .Add("type", "EAP")
      .Add("data", credentials.password)
      .AddList("owners", {"fqdn:" + credentials.username});
  error = task.Command("load-shared", secret, &refusal);
  secret.Wipe();
  if (error || !refusal.empty()) {
    task.CleanUp();
    return error ? task.Fail(error) : task.Fail(kBadConfiguration, "; daemon=" + refusal);
  }

  if (shared.HangupRequested()) {
    task.CleanUp();
    return task.Fail(kUserDisconnection);
  }
  task.Step("connect/initiate");
  ViciSection initiate;
  initiate.Add("child", kTunnelConnectionName)
      .Add("ike", kTunnelConnectionName)
      .Add("timeout", Milliseconds(settings.connect_limit))
      .Add("loglevel", "1");
  std::vector<std::string> log;
  ViciSection response;
  // The daemon gives up at the connect limit; our own wait allows it time to say so.
  error = task.client().Call("initiate", initiate,
                             After(settings.connect_limit + settings.command_limit), &response,
                             "control-log", [&log](const ViciSection& event) {
                               const std::string* message = event.Value("msg");
                               if (message != nullptr && log.size() < kMaxLogLines) {
                                 log.push_back(*message);
                               }
                             });
  if (!error && response.IsYes("success")) return Protect(task, shared, log);

  uint32_t code;
  std::string detail;
  if (shared.HangupRequested()) {
    code = kUserDisconnection;
  } else if (error && error.kind != ViciError::Kind::timeout) {
    code = CodeOf(error);
    detail = "; vici=" + error.detail;
  } else {
    const std::string* errmsg = response.Value("errmsg");
    code = error ? kTimeout : ClassifyInitiateFailure(log, errmsg != nullptr ? *errmsg : "");
  }
  task.CleanUp();
  return task.Fail(code, detail);
}

TunnelOutcome RunDisconnect(Shared& shared) {
  Task task(shared);
  task.Step("vici/connect");
  if (ViciError error = task.Open()) return task.Fail(error);

  task.Step("disconnect/find-existing");
  std::vector<ViciSection> sas;
  if (ViciError error = task.ListOurSas(&sas)) return task.Fail(error);

  if (!sas.empty()) {
    // While the addresses are still there to find the links by, also those of a tunnel that an
    // earlier process brought up.
    TunnelProtection::RevertDnsOf(sas, shared.settings.dns.get());
    task.Step("disconnect/terminate");
    task.Terminate();
  }
  task.Step("disconnect/wait");
  ViciError error;
  if (!task.WaitUntilGone(&error)) return error ? task.Fail(error) : task.Fail(kTimeout);
  ReleaseEarlierProtection(task, shared);
  task.Unload();
  return {};
}

}  // namespace

StrongSwanTunnelDriver::StrongSwanTunnelDriver(StrongSwanSettings settings)
    : shared_(std::make_shared<Shared>()) {
  shared_->settings = std::move(settings);
}

StrongSwanTunnelDriver::~StrongSwanTunnelDriver() = default;

TunnelStateReport StrongSwanTunnelDriver::QueryState() {
  {
    std::lock_guard lock(shared_->mutex);
    if (shared_->dialing) return {0, TunnelState::connecting};
  }
  ViciClient client;
  const ViciDeadline deadline = After(shared_->settings.state_limit);
  ViciError error = client.Open(shared_->settings.socket_path, deadline);
  // Without a daemon there is no tunnel.
  if (error.kind == ViciError::Kind::noDaemon) return {0, TunnelState::disconnected};
  std::vector<ViciSection> sas;
  if (!error) error = Task::ListSas(client, deadline, &sas);
  if (error) return {CodeOf(error)};
  return {0, TunnelStateFromSas(sas)};
}

void StrongSwanTunnelDriver::Connect(std::shared_ptr<const TunnelCredentials> credentials,
                                     Done done) {
  {
    std::lock_guard lock(shared_->mutex);
    if (shared_->dialing) {
      // Callers keep tasks apart; a second dial still must not run beside the first.
      done({kAlreadyExists, "connect/find-existing"});
      return;
    }
    shared_->dialing = true;
    shared_->hangup_requested = false;
  }
  std::thread([shared = shared_, credentials = std::move(credentials),
               done = std::move(done)]() mutable {
    TunnelOutcome outcome = RunConnect(*shared, *credentials);
    credentials.reset();
    {
      std::lock_guard lock(shared->mutex);
      shared->dialing = false;
    }
    shared->changed.notify_all();
    done(std::move(outcome));
  }).detach();
}

void StrongSwanTunnelDriver::Disconnect(Done done) {
  {
    std::lock_guard lock(shared_->mutex);
    shared_->hangup_requested = true;
  }
  std::thread([shared = shared_, done = std::move(done)] {
    done(RunDisconnect(*shared));
  }).detach();
}

std::string StrongSwanTunnelDriver::DescribeError(uint32_t code) const {
  return DescribeStrongSwanError(code);
}

std::string DescribeStrongSwanError(uint32_t code) {
  switch (code) {
    case kFileNotFound:
      return "The configured CA folder holds no certificate to check the server against.";
    case kAccessDenied:
      return "Access to the strongSwan daemon's control socket was refused.";
    case kInvalidData:
      return "The strongSwan daemon's answer could not be read.";
    case kNotSupported:
      return "The strongSwan daemon does not support a command the tunnel needs.";
    case kAlreadyExists:
      return "A Tavrin VPN connection already exists.";
    case kNameNotResolved:
      return "The remote connection was not made because the name of the remote access server "
             "did not resolve.";
    case kServiceNotActive:
      return "The strongSwan daemon is not running or its control socket cannot be reached.";
    case kBadConfiguration:
      return "The strongSwan daemon refused the Tavrin VPN connection settings.";
    default:
      return DescribeTunnelError(code);
  }
}

std::vector<std::string> ReadCaCertificates(const std::string& folder) {
  std::set<std::string> certificates;
  DIR* directory = ::opendir(folder.c_str());
  if (directory == nullptr) return {};
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(directory)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(directory);
  // A certificate file larger than this is not one.
  constexpr off_t kMaxFile = 4 * 1024 * 1024;
  for (const auto& name : names) {
    const std::string path = folder + "/" + name;
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > kMaxFile) {
      continue;
    }
    std::ifstream file(path, std::ios::binary);
    const std::string content((std::istreambuf_iterator<char>(file)),
                              std::istreambuf_iterator<char>());
    AddCertificatesFrom(content, &certificates);
  }
  return {certificates.begin(), certificates.end()};
}

TunnelState TunnelStateFromSas(const std::vector<ViciSection>& sas) {
  TunnelState best = TunnelState::disconnected;
  for (const auto& sa : sas) {
    const TunnelState state = StateOfSa(sa);
    if (StateRank(state) > StateRank(best)) best = state;
  }
  return best;
}

uint32_t ClassifyInitiateFailure(const std::vector<std::string>& log, const std::string& errmsg) {
  // Our own check of the server comes first: after it fails we send AUTHENTICATION_FAILED too.
  if (AnyContains(log, "no trusted") || AnyContains(log, "constraint check failed")) {
    return kBadIkeCredentials;
  }
  if (AnyContains(log, "EAP_MSCHAPV2 method failed") || AnyContains(log, "EAP-MS-CHAPv2 failed") ||
      AnyContains(log, "received EAP_FAILURE") ||
      AnyContains(log, "received AUTHENTICATION_FAILED")) {
    return kAuthenticationFailed;
  }
  if (AnyContains(log, "unable to resolve")) return kNameNotResolved;
  if (AnyContains(log, "giving up after")) return kServerNotResponding;
  if (Contains(errmsg, "not established after") || Contains(errmsg, "timed out")) return kTimeout;
  return kTunnelsFailed;
}

}  // namespace tavrin::tunnel
