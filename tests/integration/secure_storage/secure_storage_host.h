// The real secure store plugin, loaded as the host loads it (the shared library's registration
// export), on a messenger of the test's own.
#pragma once

#include <memory>
#include <vector>

#include "core/platform/secure_storage.h"
#include "tavrin/engine/plugin_registrar.h"
#include "tavrin/engine/qt/qt_binary_messenger.h"
#include "tavrin/plugins/secure_storage.h"

namespace tavrin::test {

class SecureStorageHost : public engine::PluginRegistrar {
 public:
  SecureStorageHost() { SecureStoragePluginRegisterWithRegistrar(this); }
  ~SecureStorageHost() override { _plugins.clear(); }

  engine::BinaryMessenger* messenger() override { return &_messenger; }
  void AddPlugin(std::unique_ptr<engine::Plugin> plugin) override {
    _plugins.push_back(std::move(plugin));
  }

  SecureStorage client() { return SecureStorage(&_messenger); }

 private:
  engine::QtBinaryMessenger _messenger;
  std::vector<std::unique_ptr<engine::Plugin>> _plugins;
};

}  // namespace tavrin::test
