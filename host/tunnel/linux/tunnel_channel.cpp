#include "tavrin/tunnel/tunnel_channel.h"

namespace tavrin::tunnel {

void RegisterIkev2TunnelChannel(engine::Engine* /*engine*/, void* /*window*/) {
  // No driver is installed yet: calls on the channel get the empty reply, which the app reports
  // as a missing plugin.
}

}  // namespace tavrin::tunnel
