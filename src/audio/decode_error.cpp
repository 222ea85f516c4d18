/*
 * Builds the log text from a prefix chosen by kind and the message.
 */
#include "audio/decode_error.h"

namespace voxquill_lib::audio {

std::string DecodeError::display() const {
  return (kind_ == Kind::FfmpegNotFound ? "FFmpeg not found: " : "Audio read error: ") + message_;
}

}  // namespace voxquill_lib::audio
