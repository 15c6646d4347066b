// Feeds arbitrary bytes to the request parser of the sign-in callback listener, both as a whole
// and as the head the listener cuts from its buffer. What it accepts has a method without
// spaces, and query parameter names are unique by construction.
#include <QByteArray>
#include <cstdint>
#include <cstdlib>

#include "core/services/auth/loopback_callback_server.h"

namespace {

void parse(const QByteArray& head) {
  const auto request = tavrin::parseCallbackRequest(head);
  if (!request) return;
  if (request->method.isEmpty() || request->method.contains(' ') ||
      request->method.contains("\r\n")) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  parse(bytes);
  const qsizetype headEnd = bytes.indexOf("\r\n\r\n");
  if (headEnd >= 0) parse(bytes.left(headEnd + 2));
  return 0;
}
