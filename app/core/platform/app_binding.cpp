/*
 * Keeps one process-wide, non-owning pointer to the engine runtime; init() must store it before
 * runtime() dereferences it.
 */
#include "core/platform/app_binding.h"

#include <QtGlobal>

namespace tavrin {

engine::AppRuntime* AppBinding::runtime_ = nullptr;

void AppBinding::init(engine::AppRuntime* runtime) { runtime_ = runtime; }

engine::AppRuntime& AppBinding::runtime() {
  Q_ASSERT_X(runtime_ != nullptr, "AppBinding", "used before the engine binding was initialised");
  return *runtime_;
}

}  // namespace tavrin
