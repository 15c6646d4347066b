// What a plugin gets from the engine when it registers.
#pragma once

#include <memory>

#include "tavrin/engine/binary_messenger.h"

namespace tavrin::engine {

// Base of every plugin object; the registrar keeps it alive as long as the engine.
class Plugin {
 public:
  virtual ~Plugin() = default;
};

class PluginRegistrar {
 public:
  virtual ~PluginRegistrar() = default;
  virtual BinaryMessenger* messenger() = 0;
  virtual void AddPlugin(std::unique_ptr<Plugin> plugin) = 0;
};

}  // namespace tavrin::engine
