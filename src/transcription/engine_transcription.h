#pragma once
// The inference step shared by the three transcription commands: lock the engine cell, check
// that it still holds an engine of the expected kind (another command may have replaced or
// emptied it since the getter returned), transcribe on the cell's inference thread and trim.
#include <expected>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "text/unicode_white_space.h"
#include "transcription/error.h"

namespace voxquill_lib::transcription {

inline constexpr const char* kModelNotLoadedRetry =
    "Model not loaded (may have been cleared after previous error). Please try again.";

// Holds the cell's lock for the whole inference. `kind_name` is "Whisper", "Parakeet" or
// "Moonshine". The answer is the transcript's text without leading and trailing white space.
template <class Engine, class Cell>
std::expected<std::string, TranscriptionError> transcribe_in_cell(
    Cell& cell, std::vector<float> samples, std::optional<typename Engine::TranscribeParams> params,
    const char* kind_name) {
  std::lock_guard lock(cell.mutex);
  if (!cell.engine) return std::unexpected(TranscriptionError::model_load(kModelNotLoadedRetry));
  Engine* engine = cell.engine->template get<Engine>();
  if (!engine) {
    return std::unexpected(
        TranscriptionError::model_load(fmt::format("Expected {} engine but got different type", kind_name)));
  }
  auto transcript =
      cell.inference.run([&] { return engine->transcribe_samples(std::move(samples), std::move(params)); });
  if (!transcript) return std::unexpected(TranscriptionError::transcription(transcript.error().display()));
  return std::string(text::trim_unicode_whitespace(transcript->text));
}

}  // namespace voxquill_lib::transcription
