#include "core/async/spawn.h"

#include <QDebug>
#include <mutex>
#include <typeinfo>
#include <utility>

#include "core/utils/errors.h"

namespace tavrin {
namespace {

std::mutex handlerMutex;
UnhandledErrorHandler installedHandler;

void warnOnConsole(std::exception_ptr error) {
  // Only the type: a message may carry user data.
  try {
    std::rethrow_exception(std::move(error));
  } catch (const std::exception& e) {
    qWarning("Unhandled error: %s", typeid(e).name());
  } catch (...) {
    qWarning("Unhandled error: not an exception class");
  }
}

}  // namespace

void setUnhandledErrorHandler(UnhandledErrorHandler handler) {
  const std::lock_guard lock(handlerMutex);
  installedHandler = std::move(handler);
}

void reportUnhandledError(std::exception_ptr error) {
  // Cancelled because its holder went: the expected end of such work, not a fault.
  try {
    std::rethrow_exception(error);
  } catch (const DisposedError&) {
    return;
  } catch (...) {
  }
  UnhandledErrorHandler handler;
  {
    const std::lock_guard lock(handlerMutex);
    handler = installedHandler;
  }
  if (handler) {
    handler(std::move(error));
  } else {
    warnOnConsole(std::move(error));
  }
}

}  // namespace tavrin
