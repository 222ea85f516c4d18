#pragma once
// A capture stream. It is built paused; play() starts delivery. Destroying it stops capture and
// releases both callbacks: once the destructor returns neither callback runs again.
#include <cstdint>
#include <expected>
#include <functional>
#include <span>
#include <string>
#include <variant>

namespace platform::audio {

// One buffer of interleaved samples in the stream's sample type; valid only during the call.
using InputBuffer = std::variant<std::span<const std::int16_t>, std::span<const std::uint16_t>, std::span<const float>>;

// Both run on the audio system's thread; they must not block for long.
using InputDataCallback = std::function<void(const InputBuffer&)>;
using StreamErrorCallback = std::function<void(const std::string& error)>;

class InputStream {
 public:
  virtual ~InputStream() = default;
  // Starts delivery. The error is the backend's text.
  virtual std::expected<void, std::string> play() = 0;
};

}  // namespace platform::audio
