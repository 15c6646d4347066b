// The shared state holders above the whole application. Each is declared lazy (built at its first
// lookup) or eager (built when the tree is first built, in declaration order); a holder's builder
// may look up others, which are then built first. Holders are disposed with the tree, newest
// first.
#pragma once

#include <QtGlobal>
#include <functional>
#include <memory>
#include <typeindex>
#include <unordered_map>
#include <vector>

namespace tavrin {

class StateTree {
 public:
  enum class Creation { lazy, eager };

  StateTree() = default;
  StateTree(const StateTree&) = delete;
  StateTree& operator=(const StateTree&) = delete;
  ~StateTree() { dispose(); }

  template <typename T>
  void declare(Creation creation, std::function<std::unique_ptr<T>(StateTree&)> build) {
    const std::type_index key = typeid(T);
    order_.push_back(key);
    slots_[key] = Slot{creation,
                       [build = std::move(build)](StateTree& tree) {
                         std::unique_ptr<T> holder = build(tree);
                         return std::shared_ptr<void>(std::move(holder));
                       },
                       nullptr};
  }

  template <typename T>
  T& get() {
    auto it = slots_.find(typeid(T));
    Q_ASSERT_X(it != slots_.end(), "StateTree", "lookup of an undeclared state holder");
    if (!it->second.instance) BuildByKey(typeid(T));
    return *static_cast<T*>(slots_.at(typeid(T)).instance.get());
  }

  // The first build: creates the eager holders.
  void build() {
    if (built_) return;
    built_ = true;
    for (const auto& key : order_) {
      Slot& slot = slots_.at(key);
      if (slot.creation == Creation::eager && !slot.instance) BuildByKey(key);
    }
  }

  void dispose() {
    for (auto it = created_.rbegin(); it != created_.rend(); ++it) slots_.at(*it).instance.reset();
    created_.clear();
  }

 private:
  struct Slot {
    Creation creation;
    std::function<std::shared_ptr<void>(StateTree&)> build;
    std::shared_ptr<void> instance;
    bool building = false;
  };

  void BuildByKey(const std::type_index& key) {
    Slot& slot = slots_.at(key);
    Q_ASSERT_X(!slot.building, "StateTree", "state holders that need each other");
    slot.building = true;
    auto instance = slot.build(*this);
    slot.instance = std::move(instance);
    slot.building = false;
    created_.push_back(key);
  }

  std::unordered_map<std::type_index, Slot> slots_;
  std::vector<std::type_index> order_;
  std::vector<std::type_index> created_;
  bool built_ = false;
};

}  // namespace tavrin
