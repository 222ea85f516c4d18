#pragma once
// A capture stream. It is built paused; play() starts delivery. Destroying it stops capture and
// releases both callbacks: once the destructor returns neither callback runs again.
//
// Frames are counted from the start of delivery: every buffer carries the position of its first
// frame, and position() says how far capture has got at the moment of the call, so a caller can
// cut out exactly the frames captured between two instants, whatever the size of the blocks the
// device delivers in and however late they arrive.
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <span>
#include <string>
#include <variant>

namespace platform::audio {

// One buffer of interleaved samples in the stream's sample type; valid only during the call.
using InputBuffer = std::variant<std::span<const std::int16_t>, std::span<const std::uint16_t>, std::span<const float>>;

// Both run on the audio system's thread; they must not block for long. `first_frame` is the
// position of the buffer's first frame; frames the backend lost are counted, so a gap in the
// positions is a gap in the audio.
using InputDataCallback = std::function<void(const InputBuffer& buffer, std::uint64_t first_frame)>;
using StreamErrorCallback = std::function<void(const std::string& error)>;

struct StreamPosition {
  // Frames captured by the moment of the call (those still held by the device or the audio
  // system included): the frame at this position is the one being captured "now".
  std::uint64_t frame = 0;
  // The longest the device holds captured frames before they are delivered: the frames before
  // `frame` have all arrived this long after the call at the latest.
  std::chrono::microseconds delivery_delay{0};
};

class InputStream {
 public:
  virtual ~InputStream() = default;
  // Starts delivery. The error is the backend's text.
  virtual std::expected<void, std::string> play() = 0;
  // Where capture is now (see StreamPosition); asks the audio system, bounded in time. Fails
  // with the backend's text, for instance when the stream has failed.
  virtual std::expected<StreamPosition, std::string> position() = 0;
};

}  // namespace platform::audio
