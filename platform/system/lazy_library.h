#pragma once
// A shared library the program opens the first time one of its functions is needed, rather than
// when the program starts: every library linked in is mapped and has its symbols bound before
// main(), and the HTTP and sound-server clients bring about two dozen with them, a start-up cost
// paid before the window can show although neither is used until later.
#include <dlfcn.h>

#include <mutex>
#include <string>

namespace platform::system {

class LazyLibrary {
 public:
  explicit LazyLibrary(const char* soname) : soname_(soname) {}
  LazyLibrary(const LazyLibrary&) = delete;
  LazyLibrary& operator=(const LazyLibrary&) = delete;

  // The function `name` of the library, or nullptr when the library or the function is missing
  // (error() then says why).
  template <typename F>
  F* function(const char* name) {
    void* handle = open();
    return handle ? reinterpret_cast<F*>(dlsym(handle, name)) : nullptr;
  }

  // Opens the library now (from a thread that may wait), so the first call does not.
  void preload() { open(); }

  // Why the library could not be opened; empty when it was.
  const std::string& error() {
    open();
    return error_;
  }

 private:
  void* open() {
    std::call_once(once_, [this] {
      // Kept to itself: its symbols must not stand in for another library's of the same name.
      handle_ = dlopen(soname_, RTLD_NOW | RTLD_LOCAL);
      if (!handle_) {
        const char* reason = dlerror();
        error_ = reason ? reason : std::string("cannot open ") + soname_;
      }
    });
    return handle_;
  }

  const char* soname_;
  std::once_flag once_;
  void* handle_ = nullptr;
  std::string error_;
};

}  // namespace platform::system
