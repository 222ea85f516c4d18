#pragma once
// What every sonorel speech engine offers, and the types they share.
//
//   sonorel::WhisperEngine engine;                    // or ParakeetEngine, MoonshineEngine
//   if (auto ok = engine.load_model_with_params("/models/ggml-base.bin", {}); !ok)
//       std::println("{}", ok.error().display());
//   auto transcript = engine.transcribe_samples(std::move(samples), std::nullopt);
//   engine.unload_model();
//
// Callers hold engines as concrete values (e.g. in a std::variant) and call them directly; the
// TranscriptionEngine concept only checks the shape at compile time, so nothing is dispatched
// virtually. Contract shared by all engines:
// - every operation takes the engine exclusively; engines do no locking of their own;
// - load_model_with_params replaces any loaded model (what a failed load leaves behind is each
//   engine's own: Whisper and Parakeet keep the previous model, Moonshine is left empty);
// - transcribe_samples consumes 16 kHz mono float samples and needs a loaded model;
// - unload_model never fails and does nothing on an empty engine; destroying an engine unloads it.
#include <concepts>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace sonorel {

// One timed piece of a transcript. `text` is exactly what the engine produced (untrimmed).
struct TranscriptSegment {
  float start = 0.0f;  // seconds from the first sample
  float end = 0.0f;    // seconds from the first sample
  std::string text;

  bool operator==(const TranscriptSegment&) const = default;
};

// The result of one transcription. `segments` is filled by Whisper (one per decoded segment) and
// Parakeet (at the requested TimestampLevel) and left absent by Moonshine; a present list may be
// empty.
struct Transcript {
  std::string text;
  std::optional<std::vector<TranscriptSegment>> segments;

  bool operator==(const Transcript&) const = default;
};

// The common interface behind every engine error. Each engine defines its own kinds (WhisperError,
// ParakeetError, MoonshineError) and returns them boxed in an EngineError, so callers handle every
// engine's failures the same way: by display text.
class ErrorKind {
 public:
  virtual ~ErrorKind() = default;

  // The message a caller shows or logs.
  virtual std::string display() const = 0;

  // The inner error's text for kinds that wrap another error (ONNX Runtime, I/O, shapes) or the
  // reason behind a terse message (why a Whisper model file was refused); absent for kinds that
  // carry only their own message.
  virtual std::optional<std::string> source() const { return std::nullopt; }
};

// A kind that is nothing but its text (e.g. "Model not loaded. Call load_model() first.").
class MessageError final : public ErrorKind {
 public:
  explicit MessageError(std::string text) : text_(std::move(text)) {}
  std::string display() const override { return text_; }

 private:
  std::string text_;
};

// One boxed error value for every engine operation. Copies share the same immutable kind.
//
//   sonorel::EngineResult<sonorel::Transcript> r = engine.transcribe_samples(std::move(samples), {});
//   if (!r) log(r.error().display(), r.error().source());
//   if (auto* p = r.error().as<sonorel::ParakeetError>()) { ... }   // the concrete kind, when needed
class EngineError {
 public:
  template <std::derived_from<ErrorKind> Kind>
  explicit EngineError(Kind kind) : kind_(std::make_shared<const Kind>(std::move(kind))) {}

  static EngineError message(std::string text) { return EngineError(MessageError(std::move(text))); }

  std::string display() const { return kind_->display(); }
  std::optional<std::string> source() const { return kind_->source(); }

  // The concrete kind, or null when the error is of another kind.
  template <std::derived_from<ErrorKind> Kind>
  const Kind* as() const {
    return dynamic_cast<const Kind*>(kind_.get());
  }

 private:
  std::shared_ptr<const ErrorKind> kind_;
};

template <typename T>
using EngineResult = std::expected<T, EngineError>;

template <typename E>
concept TranscriptionEngine = requires(E& engine, const std::filesystem::path& path, typename E::LoadParams load_params,
                                       std::vector<float> samples, std::optional<typename E::TranscribeParams> params) {
  { engine.load_model_with_params(path, load_params) } -> std::same_as<EngineResult<void>>;
  { engine.transcribe_samples(std::move(samples), params) } -> std::same_as<EngineResult<Transcript>>;
  { engine.unload_model() }
  noexcept;
};

// The text every engine but Moonshine returns when asked to transcribe without a model.
inline constexpr const char* kModelNotLoaded = "Model not loaded. Call load_model() first.";

}  // namespace sonorel
