#pragma once
// Keyboard shortcuts for the whole X session: each is a passive grab of its key with its
// modifiers on the root window, so it fires whatever window has the focus and the key does not
// reach that window. The grab is repeated for every combination of the lock modifiers (Caps,
// Num, Scroll) so the shortcut works whatever lock is on. A held key gives one Pressed and one
// Released however long it is held (the server's autorepeat is filtered out).
//
//   auto hotkeys = GlobalHotkeys::open([](std::uint64_t id, GlobalHotkeys::State s) { ... });
//   auto id = (*hotkeys)->grab(*parse_accelerator("Control+Shift+F8"));  // an error when taken
//
// The callback runs on the hotkeys' own thread. grab() and ungrab() may be called from any thread.
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/input/accelerator.h"

namespace platform::input {

class GlobalHotkeys {
 public:
  enum class State { Pressed, Released };
  using Callback = std::function<void(std::uint64_t id, State state)>;

  // `display` empty means $DISPLAY.
  static std::expected<std::unique_ptr<GlobalHotkeys>, std::string> open(Callback callback,
                                                                         std::string_view display = {});

  ~GlobalHotkeys();
  GlobalHotkeys(const GlobalHotkeys&) = delete;
  GlobalHotkeys& operator=(const GlobalHotkeys&) = delete;

  // An id for the new grab; an error when no key produces the keysym, when this object holds the
  // same combination already, or when another client holds it (BadAccess).
  std::expected<std::uint64_t, std::string> grab(const Accelerator& accelerator);
  void ungrab(std::uint64_t id);

  struct Impl;

 private:
  explicit GlobalHotkeys(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform::input
