#pragma once
// MoonshineEngine: speech to text with a Moonshine model directory, through ONNX Runtime.
//
//   sonorel::MoonshineEngine engine;
//   if (auto ok = engine.load_model_with_params(dir, {.variant = sonorel::MoonshineVariant::Base}); !ok) {
//       report(ok.error().display());              // e.g. "Model file not found: ..."
//       return;
//   }
//   auto t = engine.transcribe_samples(std::move(samples16k), std::nullopt);   // t->segments absent
//
// The directory holds encoder_model.onnx, decoder_model_merged.onnx and tokenizer.json. Audio must
// last 0.1 s to 64 s. Without a max_length the number of decoder steps follows the audio duration
// and the variant's token rate (default_max_length). A load first releases any loaded model, so a
// failed load leaves the engine empty (with the requested variant). No locking: callers serialise
// calls. ONNX Runtime (libonnxruntime.so.1) is opened on the first load.
//
// Failures (an EngineError holding a MoonshineError):
//   load_model_with_params
//     ModelNotFound, TokenizerNotFound   a file of the directory is missing
//     Ort                                ONNX Runtime missing, or a model it cannot open
//     Tokenization                       tokenizer.json unreadable or not understood
//   transcribe_samples
//     ModelNotLoaded                     no model loaded
//     AudioDuration                      audio shorter than 0.1 s or longer than 64 s
//     Ort, Shape, OutputNotFound         a model run failed or gave tensors that cannot be decoded
// (Io and InvalidState are kept for callers that match on every kind; no path returns them.)
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sonorel/transcription_engine.h"

namespace sonorel {

// Which Moonshine model family a directory holds. 0-6 are the tiny family, 7-8 the base family.
enum class MoonshineVariant : std::uint8_t {
  Tiny = 0,
  TinyAr = 1,
  TinyZh = 2,
  TinyJa = 3,
  TinyKo = 4,
  TinyUk = 5,
  TinyVi = 6,
  Base = 7,
  BaseEs = 8,
};

// The variant's name as written in logs ("Tiny", "TinyAr", ..., "BaseEs").
constexpr std::string_view moonshine_variant_name(MoonshineVariant variant) {
  switch (variant) {
    case MoonshineVariant::Tiny:
      return "Tiny";
    case MoonshineVariant::TinyAr:
      return "TinyAr";
    case MoonshineVariant::TinyZh:
      return "TinyZh";
    case MoonshineVariant::TinyJa:
      return "TinyJa";
    case MoonshineVariant::TinyKo:
      return "TinyKo";
    case MoonshineVariant::TinyUk:
      return "TinyUk";
    case MoonshineVariant::TinyVi:
      return "TinyVi";
    case MoonshineVariant::Base:
      return "Base";
    case MoonshineVariant::BaseEs:
      return "BaseEs";
  }
  return "Unknown";
}

constexpr bool is_base_family(MoonshineVariant variant) {
  return variant == MoonshineVariant::Base || variant == MoonshineVariant::BaseEs;
}

// Decoder steps allowed per second of audio for a variant.
unsigned steps_per_second(MoonshineVariant variant);
// The default step limit: ceil(samples / 16000 * steps_per_second), saturating.
std::size_t default_max_length(std::size_t samples, MoonshineVariant variant);

struct MoonshineLoadParams {
  MoonshineVariant variant = MoonshineVariant::Tiny;
};

struct MoonshineTranscribeParams {
  // Decoder steps; absent = derived from the audio duration and the variant.
  std::optional<std::size_t> max_length;
};

enum class MoonshineErrorKind {
  Ort,                // "ORT error: {inner}"
  Io,                 // "I/O error: {inner}"
  Shape,              // "Tensor shape error: {inner}"
  ModelNotFound,      // "Model file not found: {path}"
  TokenizerNotFound,  // "Tokenizer file not found: {path}"
  OutputNotFound,     // "Model output not found: {name}"
  Tokenization,       // "Tokenization error: {message}"
  InvalidState,       // "Invalid state: {message}"
  AudioDuration,      // "Audio duration must be between 0.1s and 64s, got {:.2}s"
  ModelNotLoaded,     // "Model not loaded"
};

// The failures of the Moonshine engine. Ort, Io and Shape wrap an inner error (its text is part of
// the display text and also the source()); the others carry their own detail.
class MoonshineError final : public ErrorKind {
 public:
  MoonshineError(MoonshineErrorKind kind, std::string detail) : kind_(kind), detail_(std::move(detail)) {}
  static MoonshineError audio_duration(float seconds) {
    MoonshineError e(MoonshineErrorKind::AudioDuration, {});
    e.seconds_ = seconds;
    return e;
  }
  static MoonshineError model_not_loaded() { return {MoonshineErrorKind::ModelNotLoaded, {}}; }

  MoonshineErrorKind kind() const { return kind_; }
  const std::string& detail() const { return detail_; }
  float seconds() const { return seconds_; }

  std::string display() const override;
  std::optional<std::string> source() const override;

 private:
  MoonshineErrorKind kind_;
  std::string detail_;
  float seconds_ = 0.0f;
};

class MoonshineEngine {
 public:
  using LoadParams = MoonshineLoadParams;
  using TranscribeParams = MoonshineTranscribeParams;

  MoonshineEngine();
  ~MoonshineEngine();
  MoonshineEngine(MoonshineEngine&&) noexcept;
  MoonshineEngine& operator=(MoonshineEngine&&) noexcept;
  MoonshineEngine(const MoonshineEngine&) = delete;
  MoonshineEngine& operator=(const MoonshineEngine&) = delete;

  EngineResult<void> load_model_with_params(const std::filesystem::path& model_dir, MoonshineLoadParams params);
  EngineResult<Transcript> transcribe_samples(std::vector<float> samples,
                                              std::optional<MoonshineTranscribeParams> params);
  void unload_model() noexcept;

  // The directory the loaded model came from; absent while empty.
  std::optional<std::filesystem::path> model_path() const;
  bool is_loaded() const;
  MoonshineVariant variant() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace sonorel
