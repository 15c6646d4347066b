#include "tunnel_common.h"

namespace tavrin::tunnel {

std::string& CurrentTunnelStep() {
  // Per thread, so concurrent tasks never mix their trails.
  thread_local std::string step = "unknown";
  return step;
}

}  // namespace tavrin::tunnel
