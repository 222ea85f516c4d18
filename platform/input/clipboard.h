#pragma once
// The desktop's text clipboard. Operations are asynchronous: the clipboard is served by the main
// loop (another application may fetch our text from it lazily at any time), so callers never
// wait on the main thread; they get a callback instead.
#include <expected>
#include <functional>
#include <string>

namespace platform::input {

class Clipboard {
 public:
  using ReadResult = std::expected<std::string, std::string>;
  using WriteResult = std::expected<void, std::string>;

  virtual ~Clipboard() = default;
  // Answers the clipboard's text; an error when it holds no text or cannot be read.
  virtual void read_text(std::move_only_function<void(ReadResult)> done) = 0;
  // Makes `text` the clipboard's content.
  virtual void write_text(std::string text, std::move_only_function<void(WriteResult)> done) = 0;
  // Hands what we put on the clipboard to the desktop's clipboard manager, where one runs, so
  // that it outlives this process however it ends. Does not wait; does nothing once someone else
  // owns the clipboard. Without a manager the text still goes with us.
  virtual void hand_to_manager() {}
};

}  // namespace platform::input
