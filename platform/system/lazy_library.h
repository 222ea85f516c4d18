#pragma once
// A shared library the program opens the first time one of its functions is needed, rather than
// when the program starts: every library linked in is mapped and has its symbols bound before
// main(), and the HTTP and sound-server clients bring about two dozen with them, a start-up cost
// paid before the window can show although neither is used until later.
#include <dlfcn.h>

#include <mutex>

namespace platform::system {

class LazyLibrary {
 public:
  explicit LazyLibrary(const char* soname) : soname_(soname) {}
  LazyLibrary(const LazyLibrary&) = delete;
  LazyLibrary& operator=(const LazyLibrary&) = delete;

  // The function `name` of the library, or nullptr when the library or the function is missing.
  template <typename F>
  F* function(const char* name) {
    void* handle = open();
    return handle ? reinterpret_cast<F*>(dlsym(handle, name)) : nullptr;
  }

  // Opens the library now (from a thread that may wait), so the first call does not.
  void preload() { open(); }

 private:
  void* open() {
    std::call_once(once_, [this] {
      // Kept to itself: its symbols must not stand in for another library's of the same name.
      handle_ = dlopen(soname_, RTLD_NOW | RTLD_LOCAL);
    });
    return handle_;
  }

  const char* soname_;
  std::once_flag once_;
  void* handle_ = nullptr;
};

}  // namespace platform::system

// Forwarders: each defines the library's C function `name` in the program, forwarding to the real
// one, which is looked up on the first call. `library` names a function answering the
// LazyLibrary. The definitions are hidden: the program exports its symbols, and the library's own
// calls to its public functions must never land here.
#define LAZY_LIBRARY_HIDDEN extern "C" __attribute__((visibility("hidden")))
// Declares `real`, the real function `name`; nullptr without the library.
#define LAZY_LIBRARY_REAL(library, name) static auto* const real = library().function<decltype(::name)>(#name)
// A function answering `fail` without the library.
#define LAZY_LIBRARY_FORWARD(library, result, name, fail, parameters, arguments) \
  LAZY_LIBRARY_HIDDEN result name parameters {                                   \
    LAZY_LIBRARY_REAL(library, name);                                            \
    return real ? real arguments : fail;                                         \
  }
// A function answering nothing, which does nothing without the library.
#define LAZY_LIBRARY_FORWARD_VOID(library, name, parameters, arguments) \
  LAZY_LIBRARY_HIDDEN void name parameters {                            \
    LAZY_LIBRARY_REAL(library, name);                                   \
    if (real) real arguments;                                           \
  }
