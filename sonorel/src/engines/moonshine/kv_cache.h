#pragma once
// KVCache: the merged decoder's attention keys and values between steps, by input name.
//
// Layer i holds "past_key_values.i.decoder.key", "...decoder.value", "...encoder.key",
// "...encoder.value"; the decoder answers with "present.i.<kind>.<kv>". Each step's outputs are
// moved into the next step's inputs rather than copied: a copy per step grows with the square of
// the number of steps (gigabytes for a long clip). The cross-attention ("encoder") entries are
// taken from the first step only.
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ort/ort_session.h"
#include "sonorel/moonshine.h"

namespace sonorel::ort {
class Runtime;
}

namespace sonorel::engines::moonshine {

// Decoder geometry per variant.
struct DecoderGeometry {
  std::size_t layers;
  std::int64_t heads;
  std::int64_t head_width;
};
DecoderGeometry decoder_geometry(MoonshineVariant variant);

class KVCache {
 public:
  // Every entry starts as an empty [0, heads, 1, head_width] tensor.
  static std::expected<KVCache, MoonshineError> create(const std::shared_ptr<const ort::Runtime>& runtime,
                                                       MoonshineVariant variant);

  // The entries as named inputs, layer by layer, decoder before encoder, key before value.
  std::vector<ort::NamedInput> inputs() const;

  // Moves every "present" output found into its "past_key_values" entry; the encoder entries
  // only when skip_encoder is false. A present output that is not an f32 tensor is an Ort error.
  std::expected<void, MoonshineError> update_from_outputs(ort::Outputs& outputs, bool skip_encoder);

  std::size_t layers() const { return layers_; }
  const ort::Value* find(std::string_view name) const;

 private:
  std::size_t layers_ = 0;
  std::vector<std::pair<std::string, ort::Value>> entries_;
};

}  // namespace sonorel::engines::moonshine
