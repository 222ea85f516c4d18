/*
 * Keeps the decoder's attention tensors in one flat vector whose order is fixed at creation:
 * layer, then kind, then part. create fills it with empty tensors, inputs lends pointers to them
 * for a decoder run, and update_from_outputs moves that run's results into the same slots. Slots
 * are found by arithmetic rather than by name, so the loops in create and the index in
 * update_from_outputs must agree.
 */
#include "engines/moonshine/kv_cache.h"

#include <fmt/format.h>

#include "ort/ort_runtime.h"

namespace sonorel::engines::moonshine {
namespace {

constexpr const char* kKinds[] = {"decoder", "encoder"};
constexpr const char* kParts[] = {"key", "value"};

}  // namespace

DecoderGeometry decoder_geometry(MoonshineVariant variant) {
  if (is_base_family(variant)) return {8, 8, 52};
  return {6, 8, 36};
}

std::expected<KVCache, MoonshineError> KVCache::create(const std::shared_ptr<const ort::Runtime>& runtime,
                                                       MoonshineVariant variant) {
  const auto geometry = decoder_geometry(variant);
  KVCache cache;
  cache.layers_ = geometry.layers;
  // The leading 0 leaves the tensor without elements, so a null buffer of 0 bytes is enough.
  const std::int64_t shape[] = {0, geometry.heads, 1, geometry.head_width};
  for (std::size_t i = 0; i < geometry.layers; ++i) {
    for (const char* kind : kKinds) {
      for (const char* part : kParts) {
        auto value = ort::Value::over(runtime, nullptr, 0, shape, ort::c::kElementFloat);
        if (!value) return std::unexpected(MoonshineError(MoonshineErrorKind::Ort, value.error().message));
        cache.entries_.emplace_back(fmt::format("past_key_values.{}.{}.{}", i, kind, part), std::move(*value));
      }
    }
  }
  return cache;
}

std::vector<ort::NamedInput> KVCache::inputs() const {
  std::vector<ort::NamedInput> out;
  out.reserve(entries_.size());
  // The value pointers refer into entries_, so the cache must outlive the run that reads them.
  for (const auto& [name, value] : entries_) out.push_back({name, &value});
  return out;
}

const ort::Value* KVCache::find(std::string_view name) const {
  for (const auto& [n, v] : entries_) {
    if (n == name) return &v;
  }
  return nullptr;
}

std::expected<void, MoonshineError> KVCache::update_from_outputs(ort::Outputs& outputs, bool skip_encoder) {
  for (std::size_t i = 0; i < layers_; ++i) {
    for (std::size_t k = 0; k < 2; ++k) {
      if (k == 1 && skip_encoder) continue;
      for (std::size_t p = 0; p < 2; ++p) {
        auto* present = outputs.find(fmt::format("present.{}.{}.{}", i, kKinds[k], kParts[p]));
        // An absent or empty output leaves the entry from the earlier step in place.
        if (!present || present->empty()) continue;
        auto info = present->info();
        if (!info) return std::unexpected(MoonshineError(MoonshineErrorKind::Ort, info.error().message));
        if (info->element_type != ort::c::kElementFloat) {
          return std::unexpected(
              MoonshineError(MoonshineErrorKind::Ort,
                             fmt::format("present.{}.{}.{} is not a tensor of f32", i, kKinds[k], kParts[p])));
        }
        // Entries are stored in layer/kind/part order, four per layer.
        entries_[i * 4 + k * 2 + p].second = std::move(*present);
      }
    }
  }
  return {};
}

}  // namespace sonorel::engines::moonshine
