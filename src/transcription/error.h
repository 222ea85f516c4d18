#pragma once
// The error of the transcription commands and of the audio conversion they run.
//
// On the wire it is the object {"name": <variant>, "message": <text>}; the displayed form
// ("Model load error: ...") is for log lines only.
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "audio/decode_error.h"

namespace voxquill_lib::transcription {

class TranscriptionError {
 public:
  // The variants, in their declared order. GpuError is part of the contract with the interface
  // even though nothing on this platform produces it.
  enum class Kind { AudioReadError, FfmpegNotFoundError, GpuError, ModelLoadError, TranscriptionError };

  TranscriptionError(Kind kind, std::string message) : kind_(kind), message_(std::move(message)) {}

  static TranscriptionError audio_read(std::string message) { return {Kind::AudioReadError, std::move(message)}; }
  static TranscriptionError ffmpeg_not_found(std::string message) {
    return {Kind::FfmpegNotFoundError, std::move(message)};
  }
  static TranscriptionError model_load(std::string message) { return {Kind::ModelLoadError, std::move(message)}; }
  static TranscriptionError transcription(std::string message) {
    return {Kind::TranscriptionError, std::move(message)};
  }
  // The same kind under its transcription name, with the same text.
  static TranscriptionError from_decode(audio::DecodeError error);

  Kind kind() const { return kind_; }
  const std::string& message() const { return message_; }
  // The variant's name as the interface dispatches on it, e.g. "ModelLoadError".
  std::string_view name() const;
  // "Audio read error: <message>" and so on.
  std::string display() const;
  // {"name", "message"} in that order.
  nlohmann::ordered_json to_json() const;

  friend bool operator==(const TranscriptionError&, const TranscriptionError&) = default;

 private:
  Kind kind_;
  std::string message_;
};

}  // namespace voxquill_lib::transcription
