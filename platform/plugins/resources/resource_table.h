#pragma once
// Native objects a page holds by number (a fetch in flight, a tray icon, a menu, an image): the
// page gets a resource id, later calls name it, and "resources|close" lets it go. A resource
// belongs to the window that made it; another window cannot reach it by guessing its number.
// Any thread.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace platform::plugins {

class Resource {
 public:
  virtual ~Resource() = default;
  // Called when the page closes the resource; the object may live on while a worker still holds it.
  virtual void close() {}
};

class ResourceTable {
 public:
  using Rid = std::uint32_t;

  Rid add(std::string_view window, std::shared_ptr<Resource> resource);

  // The resource `rid` of `window` when it exists and has type T.
  template <typename T>
  std::shared_ptr<T> get(std::string_view window, Rid rid) const {
    return std::dynamic_pointer_cast<T>(find(window, rid));
  }

  // Removes the resource and calls its close(); false when `window` holds no such resource.
  bool close(std::string_view window, Rid rid);
  // Removes without calling close() (the resource finished by itself).
  void forget(Rid rid);

 private:
  std::shared_ptr<Resource> find(std::string_view window, Rid rid) const;

  struct Entry {
    std::string window;
    std::shared_ptr<Resource> resource;
  };
  mutable std::mutex mutex_;
  Rid next_ = 1;
  std::map<Rid, Entry> entries_;
};

}  // namespace platform::plugins
