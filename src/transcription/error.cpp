/*
 * Translates error kinds into text for two audiences. to_json pairs the bare message with name(),
 * while display() puts a readable prefix before the message. A new kind needs a case in both
 * switches.
 */
#include "transcription/error.h"

#include <fmt/format.h>

namespace voxquill_lib::transcription {

TranscriptionError TranscriptionError::from_decode(audio::DecodeError error) {
  switch (error.kind()) {
    case audio::DecodeError::Kind::AudioRead:
      return audio_read(error.message());
    case audio::DecodeError::Kind::FfmpegNotFound:
      return ffmpeg_not_found(error.message());
  }
  // Reached only for a value outside the cases above, which is then treated as a read error with
  // its message kept.
  return audio_read(error.message());
}

std::string_view TranscriptionError::name() const {
  switch (kind_) {
    case Kind::AudioReadError:
      return "AudioReadError";
    case Kind::FfmpegNotFoundError:
      return "FfmpegNotFoundError";
    case Kind::GpuError:
      return "GpuError";
    case Kind::ModelLoadError:
      return "ModelLoadError";
    case Kind::TranscriptionError:
      return "TranscriptionError";
  }
  return "TranscriptionError";
}

std::string TranscriptionError::display() const {
  // Stays empty if no case matches, and the result would then begin with the colon.
  std::string_view prefix;
  switch (kind_) {
    case Kind::AudioReadError:
      prefix = "Audio read error";
      break;
    case Kind::FfmpegNotFoundError:
      prefix = "FFmpeg not found";
      break;
    case Kind::GpuError:
      prefix = "GPU error";
      break;
    case Kind::ModelLoadError:
      prefix = "Model load error";
      break;
    case Kind::TranscriptionError:
      prefix = "Transcription error";
      break;
  }
  return fmt::format("{}: {}", prefix, message_);
}

nlohmann::ordered_json TranscriptionError::to_json() const {
  // ordered_json keeps insertion order, so the order of these assignments is the order of the
  // keys.
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["name"] = std::string(name());
  out["message"] = message_;
  return out;
}

}  // namespace voxquill_lib::transcription
