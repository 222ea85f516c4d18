#pragma once
// Who listens to which event, per window. Events reach a window only while one of its pages
// holds a listener for them; the page itself calls the handlers.
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace platform::desktop {

class EventHub {
 public:
  // Event names are non-empty and made of letters, digits, "-", "/", ":" and "_".
  static bool valid_name(std::string_view event);

  // A new listener id for `event` in window `label`.
  std::uint64_t listen(std::string_view label, std::string_view event);
  // False when no such listener existed.
  bool unlisten(std::string_view label, std::string_view event, std::uint64_t id);
  // Drops every listener of a window (its page was reloaded or the window closed).
  void forget(std::string_view label);

  // The labels of the windows that listen to `event` (all of them, or only `target`).
  std::vector<std::string> listeners(std::string_view event) const;
  bool listens(std::string_view label, std::string_view event) const;

 private:
  mutable std::mutex mutex_;
  std::uint64_t next_id_ = 1;
  std::map<std::string, std::map<std::string, std::set<std::uint64_t>, std::less<>>, std::less<>> by_label_;
};

}  // namespace platform::desktop
