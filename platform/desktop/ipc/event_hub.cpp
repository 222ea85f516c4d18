/*
 * Keeps a table from window label to event name to listener ids, and answers which windows an
 * event should reach. Listening and unlistening edit single ids, forgetting drops a window's whole
 * branch, and the two queries only read. The methods that touch the table hold the one mutex
 * throughout.
 */
#include "platform/desktop/ipc/event_hub.h"

#include <algorithm>
#include <cctype>

namespace platform::desktop {

bool EventHub::valid_name(std::string_view event) {
  return !event.empty() && std::ranges::all_of(event, [](unsigned char c) {
    return std::isalnum(c) || c == '-' || c == '/' || c == ':' || c == '_';
  });
}

std::uint64_t EventHub::listen(std::string_view label, std::string_view event) {
  std::lock_guard lock(mutex_);
  // One counter serves every window, so an id is not reused after its listener goes.
  auto id = next_id_++;
  by_label_[std::string(label)][std::string(event)].insert(id);
  return id;
}

bool EventHub::unlisten(std::string_view label, std::string_view event, std::uint64_t id) {
  std::lock_guard lock(mutex_);
  auto window = by_label_.find(label);
  if (window == by_label_.end()) return false;
  auto ids = window->second.find(event);
  if (ids == window->second.end() || ids->second.erase(id) == 0) return false;
  // The queries test only that the event's key exists, so an emptied set must not stay behind.
  if (ids->second.empty()) window->second.erase(ids);
  return true;
}

void EventHub::forget(std::string_view label) {
  std::lock_guard lock(mutex_);
  if (auto it = by_label_.find(label); it != by_label_.end()) by_label_.erase(it);
}

std::vector<std::string> EventHub::listeners(std::string_view event) const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> labels;
  for (const auto& [label, events] : by_label_) {
    if (events.contains(event)) labels.push_back(label);
  }
  return labels;
}

bool EventHub::listens(std::string_view label, std::string_view event) const {
  std::lock_guard lock(mutex_);
  auto window = by_label_.find(label);
  return window != by_label_.end() && window->second.contains(event);
}

}  // namespace platform::desktop
