/*
 * Keeps one shared, type-erased value per type behind a mutex.
 */
#include "platform/desktop/app/state_registry.h"

namespace platform::desktop {

bool StateRegistry::put(std::type_index type, std::shared_ptr<void> value) {
  std::lock_guard lock(mutex_);
  // emplace leaves an existing entry untouched, so the first value stays.
  return values_.emplace(type, std::move(value)).second;
}

std::shared_ptr<void> StateRegistry::find(std::type_index type) const {
  std::lock_guard lock(mutex_);
  auto it = values_.find(type);
  return it == values_.end() ? nullptr : it->second;
}

}  // namespace platform::desktop
