#pragma once
// Synthesises key presses and releases through the XTest extension, as if typed on the keyboard:
// they go to whichever client has the keyboard focus. Keys are named by keysym and resolved
// against the current keyboard map, so a shortcut means the same key whatever the layout.
//
//   auto keys = KeySynthesizer::create();
//   if (!keys) return keys.error();
//   (*keys)->press(keysym::kControlL); (*keys)->tap(keysym::kLowerV); (*keys)->release(keysym::kControlL);
//   (*keys)->sync();  // the server has processed every event when this returns
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "platform/input/keyboard.h"

namespace platform::input {

class KeySynthesizer final : public Keyboard {
 public:
  // Opens its own connection to `display` (empty means $DISPLAY). Errors: no display reachable,
  // or the server has no XTEST extension.
  static std::expected<std::unique_ptr<KeySynthesizer>, std::string> create(std::string_view display = {});

  ~KeySynthesizer() override;
  KeySynthesizer(const KeySynthesizer&) = delete;
  KeySynthesizer& operator=(const KeySynthesizer&) = delete;

  // The key that produces `keysym` in the current keyboard map.
  std::expected<std::uint8_t, std::string> keycode_for(std::uint32_t keysym) const;

  std::expected<void, std::string> press(std::uint32_t keysym) override;
  std::expected<void, std::string> release(std::uint32_t keysym) override;
  std::expected<void, std::string> tap(std::uint32_t keysym) override;
  std::expected<void, std::string> sync() override;

 private:
  struct Impl;
  explicit KeySynthesizer(std::unique_ptr<Impl> impl);
  std::expected<void, std::string> fake(std::uint8_t type, std::uint8_t keycode);
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform::input
