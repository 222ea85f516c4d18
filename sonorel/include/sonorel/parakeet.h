#pragma once
// ParakeetEngine: speech to text with a Parakeet (NeMo transducer) model directory, through ONNX
// Runtime.
//
//   sonorel::ParakeetEngine engine;
//   if (auto ok = engine.load_model_with_params(dir, {.quantized = true}); !ok) {
//       report(ok.error().display(), ok.error().source());   // e.g. "ORT error" + the runtime's text
//       return;
//   }
//   auto t = engine.transcribe_samples(std::move(samples16k),
//                                      sonorel::ParakeetTranscribeParams{sonorel::TimestampLevel::Word});
//   // t->text is the cleaned transcript; t->segments is always present (token level by default).
//
// The directory holds nemo128.onnx, encoder-model[.int8].onnx, decoder_joint-model[.int8].onnx and
// vocab.txt (with quantized set, the .int8 files are used where they exist). A load builds the new
// model completely before the old one is released, so a failed load leaves the previous model
// usable. No locking: callers serialise all calls. ONNX Runtime (libonnxruntime.so.1) is opened on
// the first load; where it cannot be found the load fails with an Ort error.
//
// Failures (an EngineError holding a ParakeetError, except where noted):
//   load_model_with_params
//     Ort              ONNX Runtime missing, or a model file it cannot open (missing, damaged)
//     Io               vocab.txt missing, unreadable or without its <blk> token
//     InputNotFound, OutputNotFound, TensorShape   a model file without the tensors described in
//                      the engine's sources
//   transcribe_samples
//     "Model not loaded. Call load_model() first." (a MessageError) without a loaded model
//     Ort, Shape       a model run failed, or gave tensors of shapes that cannot be decoded
//     Io               the model gave no result for the audio
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sonorel/transcription_engine.h"

namespace sonorel {

// Granularity of Parakeet segments.
enum class TimestampLevel : std::uint8_t {
  Token = 0,
  Word = 1,
  Sentence = 2,
};

struct ParakeetLoadParams {
  bool quantized = false;  // prefer the 8-bit quantized model files when they exist
};

// The member initialiser is the default that applies when no record is given.
struct ParakeetTranscribeParams {
  TimestampLevel timestamp_level = TimestampLevel::Token;
};

enum class ParakeetErrorKind {
  Ort,             // "ORT error"
  Io,              // "I/O error"
  Shape,           // "Tensor shape error"
  InputNotFound,   // "Model input not found: {name}"
  OutputNotFound,  // "Model output not found: {name}"
  TensorShape,     // "Failed to get tensor shape for input: {name}"
};

// The failures of the Parakeet engine. The first three kinds wrap an inner error (shown as
// source(), not in the display text); the others carry the name they are about.
class ParakeetError final : public ErrorKind {
 public:
  static ParakeetError ort(std::string inner) { return {ParakeetErrorKind::Ort, std::move(inner)}; }
  static ParakeetError io(std::string inner) { return {ParakeetErrorKind::Io, std::move(inner)}; }
  static ParakeetError shape(std::string inner) { return {ParakeetErrorKind::Shape, std::move(inner)}; }
  static ParakeetError input_not_found(std::string name) { return {ParakeetErrorKind::InputNotFound, std::move(name)}; }
  static ParakeetError output_not_found(std::string name) {
    return {ParakeetErrorKind::OutputNotFound, std::move(name)};
  }
  static ParakeetError tensor_shape(std::string name) { return {ParakeetErrorKind::TensorShape, std::move(name)}; }

  ParakeetErrorKind kind() const { return kind_; }
  // The inner error's text (Ort, Io, Shape) or the input/output name (the others).
  const std::string& detail() const { return detail_; }

  std::string display() const override;
  std::optional<std::string> source() const override;

 private:
  ParakeetError(ParakeetErrorKind kind, std::string detail) : kind_(kind), detail_(std::move(detail)) {}

  ParakeetErrorKind kind_;
  std::string detail_;
};

class ParakeetEngine {
 public:
  using LoadParams = ParakeetLoadParams;
  using TranscribeParams = ParakeetTranscribeParams;

  ParakeetEngine();
  ~ParakeetEngine();
  ParakeetEngine(ParakeetEngine&&) noexcept;
  ParakeetEngine& operator=(ParakeetEngine&&) noexcept;
  ParakeetEngine(const ParakeetEngine&) = delete;
  ParakeetEngine& operator=(const ParakeetEngine&) = delete;

  EngineResult<void> load_model_with_params(const std::filesystem::path& model_dir, ParakeetLoadParams params);
  EngineResult<Transcript> transcribe_samples(std::vector<float> samples,
                                              std::optional<ParakeetTranscribeParams> params);
  void unload_model() noexcept;

  // The directory the loaded model came from; absent while empty.
  std::optional<std::filesystem::path> model_path() const;
  bool is_loaded() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace sonorel
