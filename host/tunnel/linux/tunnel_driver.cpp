/*
 * Holds what tunnel drivers share: wording for error codes, a default for state watching, and the
 * wiping of secrets from memory. DescribeError hands a code to DescribeTunnelError, which searches
 * a fixed table and falls back to a generic text. Credentials wipe their password on destruction,
 * so it lasts until their last owner lets go.
 */
#include "tavrin/tunnel/tunnel_driver.h"

#include <utility>

namespace tavrin::tunnel {
namespace {

constexpr const char *kEapDescription =
    "Windows could not configure EAP-MSCHAPv2 for the Tavrin VPN profile.";

// The system's own wording for the codes a tunnel meets most, so that messages
// read as they do on Windows.
constexpr std::pair<uint32_t, const char *> kDescriptions[] = {
    {13, "The data is invalid."},
    {50, "The request is not supported."},
    {183, "Cannot create a file when that file already exists."},
    {623, "The system could not find the phone book entry for this connection."},
    {628,
     "The connection was terminated by the remote computer before it "
     "could be completed."},
    {631, "The port was disconnected by the user."},
    {691,
     "The remote connection was denied because the user name and password "
     "combination you "
     "provided is not recognized, or the selected authentication protocol "
     "is not permitted on the "
     "remote access server."},
    {800,
     "The remote connection was not made because the attempted VPN "
     "tunnels failed."},
    {809,
     "The network connection between your computer and the VPN server "
     "could not be established "
     "because the remote server is not responding."},
    {1460, "This operation returned because the timeout period expired."},
    {13801, "IKE authentication credentials are unacceptable."},
};

}  // namespace

TunnelCredentials::~TunnelCredentials() { WipeString(password); }

void WipeString(std::string &text) {
  // Writing through a volatile pointer keeps the compiler from dropping the zeroing as dead
  // stores. It must come before clear(), which sets the size to 0 without erasing the bytes.
  volatile char *data = text.data();
  for (size_t i = 0; i < text.size(); ++i) data[i] = 0;
  text.clear();
}

std::string TunnelDriver::DescribeError(uint32_t code) const { return DescribeTunnelError(code); }

// A driver that does not override this drops the callback, so its state can only be learned
// through QueryState.
void TunnelDriver::WatchState(StateMayHaveChanged /*changed*/) {}

std::string DescribeTunnelError(uint32_t code) {
  if (code == 1610) return kEapDescription;
  for (const auto &[known, text] : kDescriptions) {
    if (known == code) return text;
  }
  // A code outside the table keeps its number: 5 becomes "Windows RAS error 5".
  return "Windows RAS error " + std::to_string(code);
}

}  // namespace tavrin::tunnel
