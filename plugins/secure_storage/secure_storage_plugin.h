// The channel side of the secure store: checks the arguments on the platform thread and runs the
// store operations, in arrival order, on one worker thread, which answers each call.
#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "key_store.h"
#include "tavrin/engine/method_channel.h"
#include "tavrin/engine/plugin_registrar.h"

namespace tavrin::plugins {

class SecureStoragePlugin : public engine::Plugin {
 public:
  SecureStoragePlugin(engine::BinaryMessenger* messenger, std::unique_ptr<KeyStore> store);
  ~SecureStoragePlugin() override;

  SecureStoragePlugin(const SecureStoragePlugin&) = delete;
  SecureStoragePlugin& operator=(const SecureStoragePlugin&) = delete;

 private:
  enum class Operation { read, write, remove, readAll, removeAll };
  struct Job {
    Operation operation;
    std::string key;
    std::string value;
    std::unique_ptr<engine::MethodResult> result;
  };

  void HandleMethodCall(const engine::MethodCall& call,
                        std::unique_ptr<engine::MethodResult> result);
  void RunWorker();
  void Perform(Job& job);

  engine::MethodChannel channel_;
  std::unique_ptr<KeyStore> store_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Job> jobs_;
  bool stopping_ = false;
  // Last member: starts after everything it uses exists.
  std::thread worker_;
};

}  // namespace tavrin::plugins
