// The process-wide service registry, keyed by interface type, with three lifetimes: singleton
// (registered already built), lazy singleton (built at the first lookup, then kept) and factory
// (built anew at every lookup). Looking up an unregistered type is a programming error.
#pragma once

#include <QtGlobal>
#include <functional>
#include <memory>
#include <stdexcept>
#include <typeindex>
#include <unordered_map>

namespace tavrin {

class ServiceRegistry {
 public:
  static ServiceRegistry& instance();

  template <typename T>
  void registerSingleton(std::shared_ptr<T> service) {
    entries_[typeid(T)] = Entry{Lifetime::singleton, std::move(service), nullptr};
  }

  template <typename T>
  void registerLazySingleton(std::function<std::shared_ptr<T>()> build) {
    entries_[typeid(T)] = Entry{Lifetime::lazySingleton, nullptr, Erase(std::move(build))};
  }

  template <typename T>
  void registerFactory(std::function<std::shared_ptr<T>()> build) {
    entries_[typeid(T)] = Entry{Lifetime::factory, nullptr, Erase(std::move(build))};
  }

  template <typename T>
  bool isRegistered() const {
    return entries_.count(typeid(T)) != 0;
  }

  template <typename T>
  std::shared_ptr<T> get() {
    auto it = entries_.find(typeid(T));
    if (it == entries_.end()) {
      Q_ASSERT_X(false, "ServiceRegistry", "lookup of an unregistered type");
      throw std::logic_error(std::string("unregistered service ") + typeid(T).name());
    }
    Entry& entry = it->second;
    switch (entry.lifetime) {
      case Lifetime::singleton:
        break;
      case Lifetime::lazySingleton:
        if (!entry.instance) entry.instance = entry.build();
        break;
      case Lifetime::factory:
        return std::static_pointer_cast<T>(entry.build());
    }
    return std::static_pointer_cast<T>(entry.instance);
  }

  // Drops every registration; for tests.
  void reset() { entries_.clear(); }

 private:
  enum class Lifetime { singleton, lazySingleton, factory };
  struct Entry {
    Lifetime lifetime;
    std::shared_ptr<void> instance;
    std::function<std::shared_ptr<void>()> build;
  };

  template <typename T>
  static std::function<std::shared_ptr<void>()> Erase(std::function<std::shared_ptr<T>()> build) {
    return [build = std::move(build)]() -> std::shared_ptr<void> { return build(); };
  }

  std::unordered_map<std::type_index, Entry> entries_;
};

}  // namespace tavrin
