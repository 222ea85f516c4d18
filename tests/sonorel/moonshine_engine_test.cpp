// MoonshineEngine and MoonshineModel against the generated models
// (tests/fixtures/onnx/make_moonshine.py). The decoder only says "hello moon shine" when the mask
// is all ones, the self-attention cache is fed back every step, the cross-attention cache is
// frozen after the first step and each step's input id is the previous token.
#include <gtest/gtest.h>

#include "engines/moonshine/moonshine_model.h"
#include "onnx_test_support.h"
#include "sonorel/moonshine.h"
#include "sonorel/transcription_engine.h"

namespace {

using namespace sonorel;
using namespace sonorel::engines::moonshine;
using onnx_test::fixture;

std::filesystem::path dir(const std::string& name) {
  return fixture("moonshine", name);
}

// Mean sample above 1.5: the "filler" chain that never ends; above 2.5: the end token at once.
std::vector<float> endless(std::size_t n) {
  // 2.0 lies between the two thresholds, so it selects the chain without an end token.
  return std::vector<float>(n, 2.0f);
}
std::vector<float> ends_at_once(std::size_t n) {
  return std::vector<float>(n, 3.0f);
}
// The token the endless chain yields at every step; the engine decodes it as "filler".
constexpr std::int64_t kFiller = 13;

TEST(MoonshineEngine, TranscribesThroughTheCacheChain) {
  // Created before the load so that lines logged while loading are caught as well.
  onnx_test::LogCapture logs;
  MoonshineEngine engine;
  ASSERT_TRUE(engine.load_model_with_params(dir("moonshine"), {}));
  auto t = engine.transcribe_samples(onnx_test::tone(16000), std::nullopt);
  ASSERT_TRUE(t) << t.error().display();
  EXPECT_EQ(t->text, "hello moon shine");
  EXPECT_FALSE(t->segments);
  // 16000 samples at 16 kHz are 1.00 s, for which the default limit of the default variant is 6
  // steps. The end token comes before that limit: in the ids {1, 3, 4, 5, 2} that the same tone
  // gives in the model test below, it sits at index 4.
  EXPECT_TRUE(logs.contains("debug|Transcribing 16000 samples (1.00s), max_length=6"));
  EXPECT_TRUE(logs.contains("trace|EOS token reached at position 4"));
  EXPECT_TRUE(
      logs.contains("info|Model input: name=past_key_values.5.encoder.value, type=Tensor { ty: Float32, "
                    "dimensions: [-1, 8, -1, 36] }"));
}

TEST(MoonshineEngine, MasksAreSentOnlyWhenDeclared) {
  MoonshineEngine engine;
  // ONNX Runtime rejects an input name that the graph doesn't declare, so a mask sent to a model
  // without one would make this transcription fail instead of giving the same text.
  ASSERT_TRUE(engine.load_model_with_params(dir("moonshine_nomask"), {}));
  auto t = engine.transcribe_samples(onnx_test::tone(8000), std::nullopt);
  ASSERT_TRUE(t) << t.error().display();
  EXPECT_EQ(t->text, "hello moon shine");
}

TEST(MoonshineEngine, CacheGeometryFollowsTheVariant) {
  MoonshineEngine engine;
  // The cache shape comes from the variant passed here, so it has to fit the model in the
  // directory. The cache tests expect 6 layers of width 36 for Tiny and 8 layers of width 52 for
  // Base.
  ASSERT_TRUE(engine.load_model_with_params(dir("moonshine_base"), {.variant = MoonshineVariant::BaseEs}));
  auto t = engine.transcribe_samples(onnx_test::tone(16000), std::nullopt);
  ASSERT_TRUE(t) << t.error().display();
  EXPECT_EQ(t->text, "hello moon shine");

  // A tiny-geometry cache fed to a base model, and the other way round, is refused by the runtime.
  ASSERT_TRUE(engine.load_model_with_params(dir("moonshine_base"), {.variant = MoonshineVariant::TinyUk}));
  // Loading doesn't compare the variant with the model: both mismatched loads succeed, and the
  // error only appears once the cache is fed to the decoder.
  auto wrong = engine.transcribe_samples(onnx_test::tone(16000), std::nullopt);
  ASSERT_FALSE(wrong);
  EXPECT_TRUE(wrong.error().display().starts_with("ORT error: ")) << wrong.error().display();
  ASSERT_TRUE(engine.load_model_with_params(dir("moonshine"), {.variant = MoonshineVariant::Base}));
  auto wrong2 = engine.transcribe_samples(onnx_test::tone(16000), std::nullopt);
  ASSERT_FALSE(wrong2);
  EXPECT_TRUE(wrong2.error().display().starts_with("ORT error: ")) << wrong2.error().display();
}

TEST(MoonshineModel, GenerateStopsAtTheEndTokenOrTheStepLimit) {
  auto model = MoonshineModel::create(dir("moonshine"), MoonshineVariant::Tiny);
  ASSERT_TRUE(model) << model.error().display();

  auto normal = model->generate(onnx_test::tone(16000), 100);
  ASSERT_TRUE(normal);
  // The result keeps the start token 1 and the end token 2 around the three word tokens, and the
  // limit of 100 is never reached.
  EXPECT_EQ(*normal, (std::vector<std::int64_t>{1, 3, 4, 5, 2}));

  auto first_is_end = model->generate(ends_at_once(1600), 10);
  ASSERT_TRUE(first_is_end);
  EXPECT_EQ(*first_is_end, (std::vector<std::int64_t>{1, 2}));

  auto limited = model->generate(endless(1600), 5);
  ASSERT_TRUE(limited);
  // The limit counts generated tokens and leaves out the start token, so a limit of 5 gives six
  // ids and no end token.
  EXPECT_EQ(*limited, (std::vector<std::int64_t>{1, kFiller, kFiller, kFiller, kFiller, kFiller}));

  // A limit of 0 is not an error; the start token alone comes back.
  auto none = model->generate(onnx_test::tone(1600), 0);
  ASSERT_TRUE(none);
  EXPECT_EQ(*none, (std::vector<std::int64_t>{1}));
}

TEST(MoonshineModel, DurationLimits) {
  auto model = MoonshineModel::create(dir("moonshine"), MoonshineVariant::Tiny);
  ASSERT_TRUE(model);
  struct Case {
    std::size_t samples;
    const char* error;  // nullptr: accepted
  };
  // Both bounds are inclusive: 0.1 s is 1600 samples and 64 s is 1024000. One sample outside is
  // refused although the rounded message looks in range: 1599 / 16000 = 0.0999 prints as 0.10, and
  // 1024001 / 16000 = 64.00006 prints as 64.00.
  const Case cases[] = {
      {0, "Audio duration must be between 0.1s and 64s, got 0.00s"},
      {1599, "Audio duration must be between 0.1s and 64s, got 0.10s"},
      {1600, nullptr},
      {1024000, nullptr},
      {1024001, "Audio duration must be between 0.1s and 64s, got 64.00s"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.samples);
    // One step is enough to show that the duration was accepted, and it keeps the 64-second case
    // short.
    auto ids = model->generate(onnx_test::tone(c.samples), 1);
    if (!c.error) {
      // GoogleTest evaluates the streamed part only when the check fails, so error() isn't called
      // on a successful result.
      EXPECT_TRUE(ids) << ids.error().display();
      continue;
    }
    ASSERT_FALSE(ids);
    EXPECT_EQ(ids.error().kind(), MoonshineErrorKind::AudioDuration);
    EXPECT_EQ(ids.error().display(), c.error);
  }
}

TEST(MoonshineEngine, StepLimitFollowsDurationAndVariant) {
  struct Case {
    std::size_t samples;
    MoonshineVariant variant;
    std::size_t steps;
  };
  // One second allows 6, 8 or 13 steps depending on the variant. A tenth of a second for Tiny
  // would be about 0.6 of a step, yet the limit is 1, so short clips don't drop to zero; only the
  // empty clip does.
  const Case cases[] = {
      {16000, MoonshineVariant::Tiny, 6},    {16000, MoonshineVariant::Base, 6},
      {16000, MoonshineVariant::BaseEs, 6},  {16000, MoonshineVariant::TinyUk, 8},
      {16000, MoonshineVariant::TinyAr, 13}, {16000, MoonshineVariant::TinyZh, 13},
      {16000, MoonshineVariant::TinyJa, 13}, {16000, MoonshineVariant::TinyKo, 13},
      {16000, MoonshineVariant::TinyVi, 13}, {1600, MoonshineVariant::Tiny, 1},
      {0, MoonshineVariant::Tiny, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(default_max_length(c.samples, c.variant), c.steps)
        << c.samples << " " << moonshine_variant_name(c.variant);
  }

  // Through the engine: 1,600 samples of the endless chain give exactly one step for Tiny.
  MoonshineEngine engine;
  ASSERT_TRUE(engine.load_model_with_params(dir("moonshine"), {}));
  auto one = engine.transcribe_samples(endless(1600), std::nullopt);
  ASSERT_TRUE(one);
  EXPECT_EQ(one->text, "filler");
  // An explicit limit replaces the derived one: three steps here, where the duration alone allowed
  // one.
  auto explicit_limit = engine.transcribe_samples(endless(1600), MoonshineTranscribeParams{3});
  ASSERT_TRUE(explicit_limit);
  EXPECT_EQ(explicit_limit->text, "filler filler filler");
  // An explicit 0 is honoured and not read as "use the default", which would have given one
  // "filler".
  auto zero = engine.transcribe_samples(endless(1600), MoonshineTranscribeParams{0});
  ASSERT_TRUE(zero);
  EXPECT_EQ(zero->text, "");  // only the start token, which is special
}

TEST(MoonshineEngine, LoadAndShapeErrors) {
  struct Case {
    const char* dir;
    bool fails_at_load;
    // A std::string, since some of the expected messages contain a fixture path built at run time.
    std::string display;
  };
  // With the whole directory missing, the encoder is the file that gets reported. The two logits
  // cases differ in kind: [1, 16] lacks the positions dimension, while [1, 0, 16] has it but with
  // no position to pick a token from.
  const Case cases[] = {
      {"no_such_directory", true,
       "Model file not found: " + (dir("no_such_directory") / "encoder_model.onnx").string()},
      {"moonshine_notokenizer", true,
       "Tokenizer file not found: " + (dir("moonshine_notokenizer") / "tokenizer.json").string()},
      {"moonshine_logits_rank2", false,
       "Tensor shape error: logits must be [1, positions >= 1, vocabulary], got [1, 16]"},
      {"moonshine_logits_empty", false,
       "Tensor shape error: logits must be [1, positions >= 1, vocabulary], got [1, 0, 16]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dir);
    MoonshineEngine engine;
    auto loaded = engine.load_model_with_params(dir(c.dir), {});
    // Missing files stop the load, but a wrong logits shape only shows when the decoder runs, so
    // those cases must load first and fail in transcription.
    if (c.fails_at_load) {
      ASSERT_FALSE(loaded);
      EXPECT_EQ(loaded.error().display(), c.display);
      continue;
    }
    ASSERT_TRUE(loaded) << loaded.error().display();
    auto t = engine.transcribe_samples(onnx_test::tone(16000), std::nullopt);
    ASSERT_FALSE(t);
    EXPECT_EQ(t.error().display(), c.display);
  }
}

TEST(MoonshineEngine, AFailedLoadLeavesTheEngineEmpty) {
  MoonshineEngine engine;
  auto empty = engine.transcribe_samples(onnx_test::tone(16000), std::nullopt);
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().display(), "Model not loaded");
  // Unloading an engine that holds nothing, even twice, must leave it usable for the load below.
  engine.unload_model();
  engine.unload_model();

  ASSERT_TRUE(engine.load_model_with_params(dir("moonshine"), {}));
  EXPECT_EQ(engine.model_path(), dir("moonshine"));
  // Loading over a working model doesn't fall back to it on failure: the engine ends up unloaded
  // with no path, yet the variant is already the one just requested. A caller has to load again
  // before transcribing.
  ASSERT_FALSE(engine.load_model_with_params(dir("moonshine_notokenizer"), {.variant = MoonshineVariant::TinyKo}));
  EXPECT_FALSE(engine.is_loaded());
  EXPECT_FALSE(engine.model_path());
  EXPECT_EQ(engine.variant(), MoonshineVariant::TinyKo);
  auto after = engine.transcribe_samples(onnx_test::tone(16000), std::nullopt);
  ASSERT_FALSE(after);
  EXPECT_EQ(after.error().display(), "Model not loaded");
}

}  // namespace
