// ParakeetEngine against the generated models (tests/fixtures/onnx/make_parakeet.py): ordinary
// audio yields a fixed phrase; "control" frames [e0, e1, e2, e3] (FRAME = 4 samples each) plan the
// joint's tokens: e0 - 2 = token, e1 = 1 repeat until the cap, e2 = 1 add the kept-state counter.
#include <gtest/gtest.h>

#include "onnx_test_support.h"
#include "sonorel/parakeet.h"
#include "sonorel/transcription_engine.h"

namespace {

using namespace sonorel;
using onnx_test::fixture;

std::filesystem::path dir(const std::string& name) {
  return fixture("parakeet", name);
}

// Lays the frames end to end as samples, four per frame, so a plan of eight frames becomes 32
// samples.
std::vector<float> frames(std::initializer_list<std::array<float, 4>> list) {
  std::vector<float> out;
  for (const auto& f : list) out.insert(out.end(), f.begin(), f.end());
  return out;
}

// Token ids of the fixture vocabulary: 7 " a", 8 "b", 9 " c", 11 " 3.5", 13 " ", 14 "y", 15 <blk>.
std::array<float, 4> once(int token) {
  // Adding 2 cancels the joint's e0 - 2: once(7) is the frame {9, 0, 0, 0}, which asks for token
  // 7.
  return {static_cast<float>(token + 2), 0, 0, 0};
}
// With e1 set, the token goes on after it has been emitted, so only the per-frame cap ends the
// frame.
std::array<float, 4> repeat(int token) {
  return {static_cast<float>(token + 2), 1, 0, 0};
}
// The argument is a base to which the counter is added. With base 0 and 13 kept runs the joint
// picks token 13, then 14 once that run is kept, then 15, which is the blank and ends the frame.
std::array<float, 4> counter_from(int token) {
  return {static_cast<float>(token + 2), 0, 1, 0};
}
constexpr int kBlank = 15;

// Exercises: one token per frame, a blank frame, the target being the last emitted token (not
// reset by blanks), the 10-per-frame cap, and states kept only after non-blank tokens (frame 6
// emits " " and "y" only when the counter equals the number of kept runs, 13).
std::vector<float> planned() {
  // Frames 3 and 4 both ask for token 7, but only frame 3 emits it, because by frame 4 the target
  // is already 7. The 13 kept runs before frame 6 are three single tokens plus the ten repeats of
  // frame 5.
  return frames({once(7), once(kBlank), once(8), once(7), once(7), repeat(9), counter_from(0), once(11)});
}

// Uses a new engine for each call, so no state can pass from one run to the next. A load failure
// is returned in the same form as a transcription failure, so a caller sees only the error itself.
EngineResult<Transcript> run(const std::filesystem::path& model_dir, std::vector<float> samples,
                             std::optional<ParakeetTranscribeParams> params = std::nullopt, bool quantized = false) {
  ParakeetEngine engine;
  if (auto ok = engine.load_model_with_params(model_dir, {.quantized = quantized}); !ok)
    return std::unexpected(ok.error());
  return engine.transcribe_samples(std::move(samples), params);
}

// The transcript must have segments, since the optional is dereferenced unchecked.
std::vector<std::string> texts(const Transcript& t) {
  std::vector<std::string> out;
  for (const auto& s : *t.segments) out.push_back(s.text);
  return out;
}

TEST(ParakeetEngine, OrdinaryAudioGivesThePhraseWithSentenceAndWordSegments) {
  auto sentences = run(dir("parakeet"), onnx_test::tone(16000), ParakeetTranscribeParams{TimestampLevel::Sentence});
  ASSERT_TRUE(sentences) << sentences.error().display();
  EXPECT_EQ(sentences->text, "Hello world. How are you?");
  EXPECT_EQ(texts(*sentences), (std::vector<std::string>{"Hello world.", "How are you?"}));

  auto words = run(dir("parakeet"), onnx_test::tone(16000), ParakeetTranscribeParams{TimestampLevel::Word});
  ASSERT_TRUE(words);
  EXPECT_EQ(texts(*words), (std::vector<std::string>{"Hello", "world.", "How", "are", "you?"}));
}

// Without parameters the segments are single tokens, so each planned token can be checked with its
// time. A frame lasts 0.08 s: frame 2 starts at 0.16 and frame 5 at 0.4.
TEST(ParakeetEngine, PlannedTokensTimesAndCap) {
  auto t = run(dir("parakeet"), planned());
  ASSERT_TRUE(t) << t.error().display();
  std::vector<std::string> expected_tokens{" a", "b", " a"};
  std::vector<float> expected_times{0.0f, 0.16f, 0.24f};
  // All ten repeats come from frame 5 and share its time. The cap is what stops them at ten.
  for (int i = 0; i < 10; ++i) {
    expected_tokens.push_back(" c");
    expected_times.push_back(0.4f);
  }
  // The space and "y" both come from frame 6 (0.48), and the last token from frame 7 (0.56).
  expected_tokens.insert(expected_tokens.end(), {" ", "y", " 3.5"});
  expected_times.insert(expected_times.end(), {0.48f, 0.48f, 0.56f});
  ASSERT_TRUE(t->segments);
  ASSERT_EQ(t->segments->size(), expected_tokens.size());
  for (std::size_t i = 0; i < expected_tokens.size(); ++i) {
    const auto& s = (*t->segments)[i];
    EXPECT_EQ(s.text, expected_tokens[i]) << i;
    EXPECT_FLOAT_EQ(s.start, expected_times[i]) << i;
    // A token ends where the next one starts, so tokens sharing a frame have zero length, except
    // the last of them. The final token has no successor and gets 0.05 s, ending at 0.61.
    const float end = i + 1 < expected_times.size() ? expected_times[i + 1] : expected_times[i] + 0.05f;
    EXPECT_FLOAT_EQ(s.end, end) << i;
  }
  // The blank token does leave a space in the text, giving "c y", whereas word grouping below
  // joins the same tokens into "cy".
  EXPECT_EQ(t->text, "ab a c c c c c c c c c c y 3.5");
}

TEST(ParakeetEngine, WordGroupingOfPlannedTokens) {
  auto t = run(dir("parakeet"), planned(), ParakeetTranscribeParams{TimestampLevel::Word});
  ASSERT_TRUE(t);
  const auto& s = *t->segments;
  ASSERT_EQ(s.size(), 13u);  // "ab", "a", 9 x "c", "cy" (the blank " " does not split), "3.5"
  EXPECT_EQ(s[0].text, "ab");
  EXPECT_FLOAT_EQ(s[0].start, 0.0f);
  // The word ends where the token after its last one starts: "b" begins at 0.16 and the next " a"
  // at 0.24.
  EXPECT_FLOAT_EQ(s[0].end, 0.24f);
  EXPECT_EQ(s[11].text, "cy");
  EXPECT_FLOAT_EQ(s[11].end, 0.56f);
  EXPECT_EQ(s[12].text, "3.5");
  EXPECT_FLOAT_EQ(s[12].end, 0.61f);
}

TEST(ParakeetEngine, DurationLogitsBeyondTheVocabularyAreIgnored) {
  auto regular = run(dir("parakeet"), planned());
  auto tdt = run(dir("parakeet_tdt"), planned());
  // The message reads the error only if the second run failed, because a result that holds a value
  // has no error to read.
  ASSERT_TRUE(regular && tdt) << (tdt ? "" : tdt.error().display());
  EXPECT_EQ(tdt->text, regular->text);
  EXPECT_EQ(tdt->segments, regular->segments);
}

TEST(ParakeetEngine, QuantizedFilesArePreferredWhenPresent) {
  // Has to exist before the first load, as the lines checked below are written while models load.
  // It stays in place for all three runs.
  onnx_test::LogCapture logs;
  auto quantized = run(dir("parakeet"), onnx_test::tone(1600, 0.1f), std::nullopt, true);
  ASSERT_TRUE(quantized) << quantized.error().display();
  // The phrase is tokens 0 to 6, so the shift gives 1 to 7: "Hello" drops off the front and token
  // 7, " a", appears at the end.
  EXPECT_EQ(quantized->text, "world. How are you? a");  // the .int8 joint shifts every token by one
  EXPECT_TRUE(logs.contains("info|Loading quantized model from encoder-model.int8.onnx..."));
  EXPECT_TRUE(logs.contains("info|Loading model from nemo128.onnx..."));

  // The .int8 encoder turns these frames into control frames one token further on.
  auto q_frames = run(dir("parakeet"), frames({once(7)}), std::nullopt, true);
  ASSERT_TRUE(q_frames);
  // encoder: 7 -> 8; joint: 8 -> 9 after its repeat check, so the target never matches and the
  // frame runs into the cap.
  EXPECT_EQ(q_frames->text, "c c c c c c c c c c");

  // Asking for quantized files is a preference, not a demand: this directory has no .int8 encoder,
  // yet the load succeeds with the regular one.
  auto fallback = run(dir("parakeet_tdt"), onnx_test::tone(1600, 0.1f), std::nullopt, true);
  ASSERT_TRUE(fallback);
  EXPECT_EQ(fallback->text, "Hello world. How are you?");
  EXPECT_TRUE(logs.contains("info|Quantized model not found, loading regular model from encoder-model.onnx..."));
  EXPECT_TRUE(
      logs.contains("info|Model 'decoder_joint-model.onnx' input: name=input_states_1, type=Tensor { ty: "
                    "Float32, dimensions: [2, -1, 3] }"));
}

TEST(ParakeetEngine, EncodedLengthsOutsideTheFramesAreClamped) {
  auto expected = run(dir("parakeet"), planned());
  ASSERT_TRUE(expected);
  // Both variants must give every segment of the plain model. Clamping a bad length down to zero
  // frames would produce an empty transcript and fail here.
  for (const char* variant : {"parakeet_badlen_high", "parakeet_badlen_neg"}) {
    auto t = run(dir(variant), planned());
    ASSERT_TRUE(t) << variant << ": " << t.error().display();
    EXPECT_EQ(t->segments, expected->segments) << variant;
  }
}

TEST(ParakeetEngine, DamagedModelsGiveErrorsNotCrashes) {
  struct Case {
    const char* dir;
    // Tells which call has to report the damage: the load, or the first transcription after a load
    // that succeeded.
    bool fails_at_load;
    const char* display;
    const char* source_part;  // nullptr: no source
  };
  // Vocabulary problems and missing files stop the load. Wrong state inputs, state outputs or
  // logits get through it and show up only when the joint is used.
  const Case cases[] = {
      {"parakeet_noblk", true, "I/O error", "Missing <blk> token in vocabulary"},
      {"parakeet_hugeid", true, "I/O error", "above the limit"},
      {"parakeet_missing_encoder", true, "ORT error", "encoder-model.onnx"},
      {"no_such_directory", true, "ORT error", ""},
      {"parakeet_state_rank2", false, "Failed to get tensor shape for input: input_states_1", nullptr},
      {"parakeet_state_symbolic", false, "Failed to get tensor shape for input: input_states_1", nullptr},
      {"parakeet_state_huge", false, "Failed to get tensor shape for input: input_states_1", nullptr},
      {"parakeet_no_state_in", false, "Model input not found: input_states_2", nullptr},
      {"parakeet_no_state_out", false, "Model output not found: output_states_2", nullptr},
      {"parakeet_logits_rank3", false, "Tensor shape error", "4 axes"},
      {"parakeet_logits_empty", false, "Tensor shape error", "4 axes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dir);
    ParakeetEngine engine;
    auto loaded = engine.load_model_with_params(dir(c.dir), {});
    if (c.fails_at_load) {
      ASSERT_FALSE(loaded);
      EXPECT_EQ(loaded.error().display(), c.display);
      // Nothing was loaded before, so a failed load must leave the engine empty rather than half
      // set up.
      EXPECT_FALSE(engine.is_loaded());
      if (c.source_part) {
        EXPECT_NE(loaded.error().source().value_or("").find(c.source_part), std::string::npos);
      }
      continue;
    }
    ASSERT_TRUE(loaded) << loaded.error().display();
    auto t = engine.transcribe_samples(planned(), std::nullopt);
    ASSERT_FALSE(t);
    EXPECT_EQ(t.error().display(), c.display);
    if (c.source_part) {
      EXPECT_NE(t.error().source().value_or("").find(c.source_part), std::string::npos);
    } else {
      EXPECT_FALSE(t.error().source());
    }
    EXPECT_TRUE(engine.is_loaded());  // a failed transcription leaves the model usable
  }
}

// Takes one engine through its states in order: empty, loaded, failed reload, unloaded, loaded
// again and moved from. Each step relies on the state left by the one before.
TEST(ParakeetEngine, LifecycleKeepsTheOldModelOnAFailedLoad) {
  ParakeetEngine engine;
  auto empty = engine.transcribe_samples(onnx_test::tone(1600), std::nullopt);
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().display(), kModelNotLoaded);
  // Unloading an empty engine, even twice, must do nothing.
  engine.unload_model();
  engine.unload_model();

  ASSERT_TRUE(engine.load_model_with_params(dir("parakeet"), {}));
  auto failed = engine.load_model_with_params(dir("parakeet_noblk"), {});
  ASSERT_FALSE(failed);
  // The path still names the first model, and the transcription below shows that the model itself
  // was kept too, not just its name.
  EXPECT_EQ(engine.model_path(), dir("parakeet"));
  auto t = engine.transcribe_samples(onnx_test::tone(1600), std::nullopt);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->text, "Hello world. How are you?");
  ASSERT_TRUE(t->segments);
  EXPECT_EQ(t->segments->size(), 7u);  // token level without parameters

  // Nothing carries over between transcriptions: the same input gives the same result.
  auto again = engine.transcribe_samples(onnx_test::tone(1600), std::nullopt);
  ASSERT_TRUE(again);
  // Compares whole transcripts, so a state or target left over from the first call would show up
  // in the segments as well as the text.
  EXPECT_EQ(*again, *t);

  engine.unload_model();
  EXPECT_FALSE(engine.model_path());
  auto after = engine.transcribe_samples(onnx_test::tone(1600), std::nullopt);
  ASSERT_FALSE(after);
  EXPECT_EQ(after.error().display(), kModelNotLoaded);

  // A moved-from engine is empty and can be loaded again.
  ASSERT_TRUE(engine.load_model_with_params(dir("parakeet"), {}));
  ParakeetEngine moved(std::move(engine));
  EXPECT_TRUE(moved.is_loaded());
  // Reading the moved-from engine is deliberate: it has to report itself as empty, not merely be
  // destructible.
  EXPECT_FALSE(engine.is_loaded());
  EXPECT_EQ(engine.transcribe_samples(onnx_test::tone(1600), std::nullopt).error().display(), kModelNotLoaded);
  ASSERT_TRUE(engine.load_model_with_params(dir("parakeet"), {}));
  auto reloaded = engine.transcribe_samples(onnx_test::tone(1600), std::nullopt);
  ASSERT_TRUE(reloaded);
  EXPECT_EQ(reloaded->text, "Hello world. How are you?");
}

// Two samples are fewer than the four of a frame. The result is a success with segments present
// but empty, not an error and not a missing list.
TEST(ParakeetEngine, AudioShorterThanOneFrameGivesNothing) {
  auto t = run(dir("parakeet"), {0.1f, 0.2f});
  ASSERT_TRUE(t) << t.error().display();
  EXPECT_EQ(t->text, "");
  ASSERT_TRUE(t->segments);
  EXPECT_TRUE(t->segments->empty());
}

}  // namespace
