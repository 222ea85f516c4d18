#pragma once
// Why audio bytes could not be turned into engine samples. The layers above map it into their own
// errors (transcription keeps the kind and the text as they are).
#include <string>

namespace voxquill_lib::audio {

class DecodeError {
 public:
  enum class Kind { AudioRead, FfmpegNotFound };

  DecodeError(Kind kind, std::string message) : kind_(kind), message_(std::move(message)) {}

  static DecodeError audio_read(std::string message) { return {Kind::AudioRead, std::move(message)}; }
  static DecodeError ffmpeg_not_found(std::string message) { return {Kind::FfmpegNotFound, std::move(message)}; }

  Kind kind() const { return kind_; }
  const std::string& message() const { return message_; }
  // "Audio read error: <message>" or "FFmpeg not found: <message>", for log lines.
  std::string display() const;

  friend bool operator==(const DecodeError&, const DecodeError&) = default;

 private:
  Kind kind_;
  std::string message_;
};

}  // namespace voxquill_lib::audio
