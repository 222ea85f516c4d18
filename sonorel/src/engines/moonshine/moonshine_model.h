#pragma once
// MoonshineModel: a Moonshine encoder and merged decoder (one graph with a first-step branch and a
// cached branch), decoded greedily with the attention cache carried between steps.
//
//   auto model = MoonshineModel::create(dir, MoonshineVariant::Tiny);
//   auto ids = model->generate(samples16k, max_steps);   // [1, ..., 2] (start ... end token)
//
// Tensors (N = samples):
//   encoder  input_values f32 [1, N]; attention_mask i64 [1, N] of ones (only when declared)
//            -> last_hidden_state f32
//   decoder  input_ids i64 [1, 1]; encoder_hidden_states = last_hidden_state;
//            use_cache_branch bool [1] (false at step 0); encoder_attention_mask i64 [1, N] of ones
//            (only when declared); past_key_values.* from the KVCache
//            -> logits f32 [1, positions, vocab]; present.* (whatever the decoder declares)
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engines/moonshine/moonshine_tokenizer.h"
#include "ort/ort_session.h"
#include "sonorel/moonshine.h"

namespace sonorel::engines::moonshine {

template <typename T>
using MoonshineResult = std::expected<T, MoonshineError>;

inline constexpr std::int64_t kStartToken = 1;
inline constexpr std::int64_t kEndToken = 2;
inline constexpr std::size_t kMinSamples = 1600;     // 0.1 s
inline constexpr std::size_t kMaxSamples = 1024000;  // 64 s

MoonshineResult<ort::Session> load_moonshine_session(const std::filesystem::path& model_file);

class MoonshineModel {
 public:
  static MoonshineResult<MoonshineModel> create(const std::filesystem::path& directory, MoonshineVariant variant);

  ~MoonshineModel();
  MoonshineModel(MoonshineModel&&) noexcept;
  MoonshineModel& operator=(MoonshineModel&&) noexcept;

  MoonshineResult<std::vector<std::int64_t>> generate(std::span<const float> samples, std::size_t max_steps);

  const MoonshineTokenizer& tokenizer() const;
  MoonshineVariant variant() const;
  const std::vector<std::string>& encoder_inputs() const;
  const std::vector<std::string>& decoder_inputs() const;

 private:
  struct Impl;
  explicit MoonshineModel(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace sonorel::engines::moonshine
