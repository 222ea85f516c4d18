#pragma once
// ParakeetModel: a NeMo transducer (RNN-T or TDT) exported as three ONNX models plus vocab.txt,
// decoded greedily one encoder frame at a time, at most kMaxTokensPerFrame tokens per frame.
//
//   auto model = ParakeetModel::create(dir, /*quantized=*/true);
//   auto utterance = model->transcribe_samples(samples16k);   // text, token strings, token times
//
// Tensors (B = batch, always 1 here):
//   nemo128        waveforms f32 [B, N], waveforms_lens i64 [B]  -> features f32, features_lens i64
//   encoder        audio_signal = features, length = features_lens -> outputs f32 [B, D, T],
//                                                                     encoded_lengths i64 [B]
//   decoder_joint  encoder_outputs f32 [1, D, 1], targets i32 [1, 1], target_length i32 [1],
//                  input_states_1/2 f32 (3 axes)  -> outputs f32 (4 axes, logits),
//                                                    output_states_1/2 f32 (3 axes)
// Shapes reported by the model files are not trusted: anything that would make us read outside
// a tensor becomes an error, and an encoded length above T is clamped to T.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engines/parakeet/parakeet_vocabulary.h"
#include "engines/parakeet/recognized_utterance.h"
#include "ort/ort_session.h"
#include "sonorel/parakeet.h"

namespace sonorel::engines::parakeet {

template <typename T>
using ParakeetResult = std::expected<T, ParakeetError>;

inline constexpr std::size_t kMaxTokensPerFrame = 10;
inline constexpr float kSecondsPerFrame = 0.08f;

// One inference session from "<stem>.int8.onnx" (when quantized and present) or "<stem>.onnx".
ParakeetResult<ort::Session> load_parakeet_session(const std::filesystem::path& directory, std::string_view stem,
                                                   bool quantized);

// Removes whitespace at the start, whitespace before a non-word character or the end, and turns
// whitespace before a word character into one space (Unicode-aware).
std::string clean_parakeet_text(std::string_view text);

class ParakeetModel {
 public:
  static ParakeetResult<ParakeetModel> create(const std::filesystem::path& directory, bool quantized);

  ~ParakeetModel();
  ParakeetModel(ParakeetModel&&) noexcept;
  ParakeetModel& operator=(ParakeetModel&&) noexcept;

  ParakeetResult<RecognizedUtterance> transcribe_samples(std::span<const float> samples);
  // waveforms is [B, N] in row-major order; lengths holds B sample counts.
  ParakeetResult<std::vector<RecognizedUtterance>> recognize_batch(std::span<const float> waveforms,
                                                                   std::span<const std::int64_t> lengths);

  const ParakeetVocabulary& vocabulary() const;
  std::int32_t blank_idx() const;
  std::size_t vocab_size() const;

 private:
  struct Impl;
  explicit ParakeetModel(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace sonorel::engines::parakeet
