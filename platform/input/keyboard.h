#pragma once
// A synthetic keyboard: presses and releases keys, named by X keysym, for whichever application
// has the keyboard focus. The real one is KeySynthesizer (XTest); tests may substitute their own.
#include <cstdint>
#include <expected>
#include <string>

namespace platform::input {

namespace keysym {
inline constexpr std::uint32_t kReturn = 0xff0d;
inline constexpr std::uint32_t kControlL = 0xffe3;
inline constexpr std::uint32_t kLowerV = 0x0076;
inline constexpr std::uint32_t kXF86WakeUp = 0x1008ff2b;
}  // namespace keysym

class Keyboard {
 public:
  virtual ~Keyboard() = default;
  virtual std::expected<void, std::string> press(std::uint32_t keysym) = 0;
  virtual std::expected<void, std::string> release(std::uint32_t keysym) = 0;
  // Press then release; both are attempted, the first failure is answered.
  virtual std::expected<void, std::string> tap(std::uint32_t keysym) = 0;
  // Returns once everything sent so far has been handled by the display.
  virtual std::expected<void, std::string> sync() = 0;
};

}  // namespace platform::input
