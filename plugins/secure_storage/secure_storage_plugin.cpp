/*
 * Turns method calls into jobs and answers them from a single worker thread. HandleMethodCall
 * validates the arguments, copies them into a Job and queues it; RunWorker takes jobs from the
 * front and Perform makes the matching store call. mutex_ guards jobs_ and stopping_, while store_
 * is used by the worker alone and needs no lock. Calls with bad arguments or an unknown method are
 * answered at once and never reach the queue.
 */
#include "secure_storage_plugin.h"

#include "tavrin/engine/utf8.h"
#include "tavrin/plugins/secure_storage.h"

namespace tavrin::plugins {
namespace {

void Answer(engine::MethodResult& result, const StoreError& error) {
  result.Error(error.code, error.message);
}

// A string argument in strict UTF-8; answers the call and returns null when it is missing, of
// another type or malformed. Keys must also be free of NUL, which the keyring's attributes
// cannot hold.
const std::string* StringArgument(const engine::MethodCall& call, const char* name, bool is_key,
                                  engine::MethodResult& result) {
  const engine::EncodableValue* value = call.arguments.Find(name);
  const std::string* text = value != nullptr ? value->TryAs<std::string>() : nullptr;
  if (text == nullptr || !engine::IsValidUtf8(*text) ||
      (is_key && text->find('\0') != std::string::npos)) {
    result.Error(kSecureStorageBadArguments,
                 std::string("The argument \"") + name + "\" must be a UTF-8 string");
    return nullptr;
  }
  return text;
}

}  // namespace

// The worker is already running when the handler is installed; it finds an empty queue and sleeps
// until the first job.
SecureStoragePlugin::SecureStoragePlugin(engine::BinaryMessenger* messenger,
                                         std::unique_ptr<KeyStore> store)
    : channel_(messenger, kSecureStorageChannelName),
      store_(std::move(store)),
      worker_([this] { RunWorker(); }) {
  channel_.SetMethodCallHandler(
      [this](const engine::MethodCall& call, std::unique_ptr<engine::MethodResult> result) {
        HandleMethodCall(call, std::move(result));
      });
}

// The handler goes first, so that no job is queued after the worker has drained the queue and
// ended. An operation already under way finishes before join returns.
SecureStoragePlugin::~SecureStoragePlugin() {
  channel_.SetMethodCallHandler(nullptr);
  {
    // Set under the lock, or the worker could test the flag, miss the change and sleep through the
    // notification.
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  worker_.join();
}

void SecureStoragePlugin::HandleMethodCall(const engine::MethodCall& call,
                                           std::unique_ptr<engine::MethodResult> result) {
  // The operation is a placeholder: each branch that goes on to the queue sets its own.
  Job job{Operation::read, {}, {}, nullptr};
  if (call.method == "read" || call.method == "delete") {
    const std::string* key = StringArgument(call, "key", true, *result);
    if (key == nullptr) return;
    job.operation = call.method == "read" ? Operation::read : Operation::remove;
    job.key = *key;
  } else if (call.method == "write") {
    const std::string* key = StringArgument(call, "key", true, *result);
    if (key == nullptr) return;
    const std::string* value = StringArgument(call, "value", false, *result);
    if (value == nullptr) return;
    job.operation = Operation::write;
    job.key = *key;
    job.value = *value;
  } else if (call.method == "readAll") {
    job.operation = Operation::readAll;
  } else if (call.method == "deleteAll") {
    job.operation = Operation::removeAll;
  } else {
    result->NotImplemented();
    return;
  }
  // Moved only after the checks, because StringArgument answers bad arguments through *result.
  job.result = std::move(result);
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
  }
  wake_.notify_one();
}

void SecureStoragePlugin::RunWorker() {
  std::unique_lock lock(mutex_);
  while (true) {
    wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
    // Tested before the queue, so shutdown does not wait for the remaining jobs to run.
    if (stopping_) break;
    Job job = std::move(jobs_.front());
    jobs_.pop_front();
    // The store may be slow; without the lock held, the platform thread can go on queueing calls
    // meanwhile.
    lock.unlock();
    Perform(job);
    lock.lock();
  }
  // Calls still queued at shutdown hear back instead of waiting forever.
  for (Job& job : jobs_) {
    job.result->Error(kSecureStorageUnavailable, "The secure store is shutting down");
  }
  jobs_.clear();
}

void SecureStoragePlugin::Perform(Job& job) {
  engine::MethodResult& result = *job.result;
  switch (job.operation) {
    case Operation::read: {
      // Stays empty when the key is not stored, which is answered as null; a stored empty string
      // is answered as "".
      std::optional<std::string> value;
      if (auto error = store_->Read(job.key, &value)) return Answer(result, *error);
      result.Success(value ? engine::EncodableValue(std::move(*value)) : engine::EncodableValue());
      return;
    }
    case Operation::write:
      if (auto error = store_->Write(job.key, job.value)) return Answer(result, *error);
      result.Success();
      return;
    case Operation::remove:
      if (auto error = store_->Delete(job.key)) return Answer(result, *error);
      result.Success();
      return;
    case Operation::readAll: {
      std::map<std::string, std::string> values;
      if (auto error = store_->ReadAll(&values)) return Answer(result, *error);
      engine::EncodableMap map;
      map.reserve(values.size());
      for (auto& [key, value] : values) map.emplace_back(key, std::move(value));
      result.Success(std::move(map));
      return;
    }
    case Operation::removeAll:
      if (auto error = store_->DeleteAll()) return Answer(result, *error);
      result.Success();
      return;
  }
}

}  // namespace tavrin::plugins
