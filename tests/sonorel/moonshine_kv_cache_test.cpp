/*
 * Checks the shape of a fresh decoder cache for several variants and how the cache takes over a
 * decoder step's outputs. The update tests lay tensors over local buffers, wrap them in named
 * outputs and pass these to the cache. Comparing the raw tensor handles afterwards tells a moved
 * tensor from a copied one, which comparing contents could not.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "engines/moonshine/kv_cache.h"
#include "ort/ort_runtime.h"

namespace {

using namespace sonorel;
using namespace sonorel::engines::moonshine;

// Reports a failed start with EXPECT because GoogleTest's ASSERT macros can't be used in a
// function that returns a value; it then returns null.
std::shared_ptr<const ort::Runtime> runtime() {
  auto rt = ort::Runtime::instance();
  EXPECT_TRUE(rt) << (rt ? "" : rt.error().message);
  return rt ? *rt : nullptr;
}

TEST(KVCache, StartsEmptyWithTheVariantGeometry) {
  // Only the first element names std::tuple; the braced ones take their type from it, so its `6u`
  // makes the layer count unsigned for all of them.
  for (auto [variant, layers, width] : {std::tuple{MoonshineVariant::Tiny, 6u, 36},
                                        {MoonshineVariant::TinyVi, 6u, 36},
                                        {MoonshineVariant::Base, 8u, 52}}) {
    auto cache = KVCache::create(runtime(), variant);
    ASSERT_TRUE(cache);
    EXPECT_EQ(cache->layers(), layers);
    auto inputs = cache->inputs();
    // Four tensors per layer, key and value for both decoder and encoder: 24 for 6 layers and 32
    // for 8. The checks below pin their order within a layer, and the last name for 6 layers
    // carries index 5.
    ASSERT_EQ(inputs.size(), layers * 4);
    EXPECT_EQ(inputs[0].name, "past_key_values.0.decoder.key");
    EXPECT_EQ(inputs[1].name, "past_key_values.0.decoder.value");
    EXPECT_EQ(inputs[2].name, "past_key_values.0.encoder.key");
    EXPECT_EQ(inputs[3].name, "past_key_values.0.encoder.value");
    EXPECT_EQ(inputs.back().name, fmt::format("past_key_values.{}.encoder.value", layers - 1));
    auto info = inputs[0].value->info();
    ASSERT_TRUE(info);
    // The zero in the first dimension means the tensor holds no elements, while the 8 and the
    // width already match what the decoder returns later.
    EXPECT_EQ(info->shape, (std::vector<std::int64_t>{0, 8, 1, width}));
  }
}

// The decoder's outputs become the next inputs as the very same tensors: nothing is copied per
// step, so a long clip costs no more than its final cache.
TEST(KVCache, MovesPresentOutputsIntoPastEntries) {
  auto rt = runtime();
  auto cache = KVCache::create(rt, MoonshineVariant::Tiny);
  ASSERT_TRUE(cache);

  std::vector<std::vector<float>> buffers;
  std::vector<std::string> names;
  std::vector<ort::Value> values;
  buffers.reserve(8);
  // Covers self-attention in the first and last layer, one cross-attention entry, and "logits",
  // which has no cache entry and must not upset the update.
  for (const char* name : {"present.0.decoder.key", "present.0.encoder.value", "present.5.decoder.value", "logits"}) {
    // 8 * 2 * 36 = 576 floats, exactly what the shape {1, 8, 2, 36} needs.
    buffers.emplace_back(8 * 2 * 36, 1.0f);
    const std::int64_t shape[] = {1, 8, 2, 36};
    auto v = ort::Value::over(rt, buffers.back().data(), buffers.back().size() * sizeof(float), shape,
                              ort::c::kElementFloat);
    ASSERT_TRUE(v);
    names.emplace_back(name);
    values.push_back(std::move(*v));
  }
  // The handles are noted before the vector is moved into `outputs`; they are the identities
  // compared below.
  auto* dec_key = values[0].get();
  auto* enc_value = values[1].get();
  auto* dec_value5 = values[2].get();
  ort::Outputs outputs(names, std::move(values));

  // Later steps skip the cross-attention entries.
  ASSERT_TRUE(cache->update_from_outputs(outputs, /*skip_encoder=*/true));
  EXPECT_EQ(cache->find("past_key_values.0.decoder.key")->get(), dec_key);
  EXPECT_EQ(cache->find("past_key_values.5.decoder.value")->get(), dec_value5);
  EXPECT_NE(cache->find("past_key_values.0.encoder.value")->get(), enc_value);
  EXPECT_EQ(*cache->find("past_key_values.0.decoder.key")->data(), buffers[0].data());

  // The first step takes them; entries without an output stay as they were.
  auto* untouched = cache->find("past_key_values.1.decoder.key")->get();
  // Works on the same `outputs` as before: the skipped encoder tensor has to be still in there for
  // this call to move it.
  ASSERT_TRUE(cache->update_from_outputs(outputs, /*skip_encoder=*/false));
  EXPECT_EQ(cache->find("past_key_values.0.encoder.value")->get(), enc_value);
  EXPECT_EQ(cache->find("past_key_values.1.decoder.key")->get(), untouched);
}

TEST(KVCache, RefusesPresentOutputsThatAreNotFloatTensors) {
  auto rt = runtime();
  auto cache = KVCache::create(rt, MoonshineVariant::Tiny);
  ASSERT_TRUE(cache);
  std::vector<std::int64_t> buffer(4, 0);
  const std::int64_t shape[] = {4};
  auto v = ort::Value::over(rt, buffer.data(), buffer.size() * sizeof(std::int64_t), shape, ort::c::kElementInt64);
  ASSERT_TRUE(v);
  std::vector<ort::Value> values;
  values.push_back(std::move(*v));
  // The name matches a cache entry, so the refusal has to come from the tensor itself, which holds
  // int64 values.
  ort::Outputs outputs({"present.0.decoder.key"}, std::move(values));
  auto r = cache->update_from_outputs(outputs, false);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), MoonshineErrorKind::Ort);
}

}  // namespace
