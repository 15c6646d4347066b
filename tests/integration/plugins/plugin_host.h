// A plugin library loaded as the host loads it (through its registration export), on a messenger
// of the test's own.
#pragma once

#include <memory>
#include <vector>

#include "tavrin/engine/plugin_registrar.h"
#include "tavrin/engine/qt/qt_binary_messenger.h"

namespace tavrin::test {

class PluginHost : public engine::PluginRegistrar {
 public:
  using Registration = void (*)(engine::PluginRegistrar*);

  explicit PluginHost(Registration registration) { registration(this); }
  ~PluginHost() override { _plugins.clear(); }

  engine::BinaryMessenger* messenger() override { return &_messenger; }
  void AddPlugin(std::unique_ptr<engine::Plugin> plugin) override {
    _plugins.push_back(std::move(plugin));
  }

 private:
  engine::QtBinaryMessenger _messenger;
  std::vector<std::unique_ptr<engine::Plugin>> _plugins;
};

}  // namespace tavrin::test
