#pragma once
// Listens to one key of the keyboard across the whole X session, whatever window has the focus.
//
// XInput2 raw key events selected on the root window reach every client without a grab and
// without focus, synthetic (XTest) keys included, so the listener observes and never takes a key
// away from anyone. It owns its own xcb connection (Xlib's default I/O error handler would end the
// process from the listener's thread when the server goes away).
//
//   auto listener = RawKeyListener::open(0x1008ff2b /* XF86WakeUp */);
//   if (!listener) return report(listener.error().message);
//   std::thread([l = std::move(*listener)] { l->run([](bool pressed) { ... }); }).detach();
//
// Set-up (connection, version check, key lookup, event selection) happens in open(), so its
// errors reach the caller; run() only reports a connection that broke later.
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace platform::input {

class RawKeyListener {
 public:
  enum class ErrorKind {
    NoDisplay,     // no display could be reached (DISPLAY unset, server gone, access refused)
    NoXInput,      // the server lacks XInput 2.2
    NoKey,         // no key of the keyboard map produces the keysym
    SelectFailed,  // the server refused the event selection
  };
  struct Error {
    ErrorKind kind;
    std::string message;
  };

  // `display` empty means $DISPLAY.
  static std::expected<std::unique_ptr<RawKeyListener>, Error> open(std::uint32_t keysym,
                                                                    std::string_view display = {});

  ~RawKeyListener();
  RawKeyListener(const RawKeyListener&) = delete;
  RawKeyListener& operator=(const RawKeyListener&) = delete;

  // The keycode the keysym resolved to when the listener opened.
  std::uint8_t keycode() const;

  // Delivers every press (true) and release (false) of the key, in server order, on the calling
  // thread, until stop() is called (success) or the connection fails (its description).
  std::expected<void, std::string> run(const std::function<void(bool pressed)>& on_key);

  // Makes run() return; callable from any thread, also before run() starts.
  void stop();

 private:
  struct Impl;
  explicit RawKeyListener(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform::input
