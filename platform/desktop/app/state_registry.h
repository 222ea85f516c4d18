#pragma once
// Managed state shared between the application and its command tasks, one value per type.
#include <memory>
#include <mutex>
#include <typeindex>
#include <unordered_map>

namespace platform::desktop {

class StateRegistry {
 public:
  // Registers `value` as the state of type T. A second registration of the same type is ignored
  // and answers false (state is registered once, at start-up).
  template <class T>
  bool manage(std::shared_ptr<T> value) {
    return put(std::type_index(typeid(T)), std::static_pointer_cast<void>(std::move(value)));
  }

  // The registered state of type T, or null when none was registered.
  template <class T>
  std::shared_ptr<T> get() const {
    return std::static_pointer_cast<T>(find(std::type_index(typeid(T))));
  }

 private:
  bool put(std::type_index type, std::shared_ptr<void> value);
  std::shared_ptr<void> find(std::type_index type) const;

  mutable std::mutex mutex_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> values_;
};

}  // namespace platform::desktop
