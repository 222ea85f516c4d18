#pragma once
// The desktop's text clipboard. Operations are asynchronous: the clipboard is served by the main
// loop (another application may fetch our text from it lazily at any time), so callers never
// wait on the main thread; they get a callback instead.
#include <chrono>
#include <cstdint>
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
  // How many times other applications have fetched text that we put on the clipboard, since the
  // process started. Taken before an application is asked to paste, so that `await_fetch` knows
  // which fetches are that application's.
  virtual std::uint64_t fetch_count() const = 0;
  // Answers true once another application has fetched our text more than `after` times in all
  // (and has gone quiet, in case it takes several forms of it), false when `bound` passes first
  // or when someone else takes the clipboard meanwhile.
  virtual void await_fetch(std::uint64_t after, std::chrono::milliseconds bound,
                           std::move_only_function<void(bool)> done) = 0;
  // Hands what we put on the clipboard to the desktop's clipboard manager, where one runs, so
  // that it outlives this process however it ends. Does not wait; does nothing once someone else
  // owns the clipboard. Without a manager the text still goes with us.
  virtual void hand_to_manager() {}
};

}  // namespace platform::input
