/*
 * Keeps native objects under numeric ids, each tied to a window name, with one mutex guarding the
 * counter and the map. Lookups return shared pointers, so an object found just before its removal
 * stays alive for its user.
 */
#include "platform/plugins/resources/resource_table.h"

namespace platform::plugins {

// Ids count up from 1. The resource must not be null, because close() calls through it.
ResourceTable::Rid ResourceTable::add(std::string_view window, std::shared_ptr<Resource> resource) {
  std::lock_guard lock(mutex_);
  Rid rid = next_++;
  entries_.emplace(rid, Entry{std::string(window), std::move(resource)});
  return rid;
}

std::shared_ptr<Resource> ResourceTable::find(std::string_view window, Rid rid) const {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(rid);
  // An unknown id and one that belongs to another window give the same result.
  if (it == entries_.end() || it->second.window != window) return nullptr;
  return it->second.resource;
}

bool ResourceTable::close(std::string_view window, Rid rid) {
  std::shared_ptr<Resource> resource;
  {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(rid);
    if (it == entries_.end() || it->second.window != window) return false;
    resource = std::move(it->second.resource);
    // Erased while still locked, so of two threads closing the same id only one gets true and
    // calls the resource's close().
    entries_.erase(it);
  }
  resource->close();  // outside the lock: a resource may reach the table while closing
  return true;
}

// Takes no window, and an id already removed is ignored.
void ResourceTable::forget(Rid rid) {
  std::lock_guard lock(mutex_);
  entries_.erase(rid);
}

}  // namespace platform::plugins
