/*
 * Provides the shared registry, built on the first call to instance().
 */
#include "core/utils/service_registry.h"

namespace tavrin {

ServiceRegistry& ServiceRegistry::instance() {
  static ServiceRegistry registry;
  return registry;
}

}  // namespace tavrin
