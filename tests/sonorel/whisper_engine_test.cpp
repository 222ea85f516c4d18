/*
 * Runs WhisperEngine through loading, transcribing, unloading and moving, using a phrase model
 * with known output and a random model whose output is checked only by its properties. Each test
 * makes its own engine, loads a model file and passes it generated tones; failures come back as
 * values whose display text is compared. After a refused load or input, the tests transcribe again
 * to show that the earlier model still answers. Damaged files are altered copies of the phrase
 * model, written to a temporary directory. The log callback is shared state, so the test that sets
 * it also clears it.
 */
#include "sonorel/whisper.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "engines/whisper/whisper_text.h"
#include "sonorel/log.h"
#include "sonorel/transcription_engine.h"
#include "whisper_test_support.h"

using sonorel::WhisperEngine;
using sonorel::WhisperTranscribeParams;
using namespace whisper_test;

namespace {

// Shared by loads refused because of the file itself. Paths that cannot be converted, through a
// null byte or bad UTF-8, have messages of their own.
constexpr const char* kInitFailed = "Failed to create a new whisper context.";

// Returns a marker on success, so an unexpected success shows up as a text mismatch instead of
// reading an error that is not there.
std::string transcribe_error(WhisperEngine& e, std::vector<float> s, std::optional<WhisperTranscribeParams> p = {}) {
  auto r = e.transcribe_samples(std::move(s), std::move(p));
  return r ? std::string("<ok>") : r.error().display();
}

// A failed assertion here returns only from this helper; the calling test is marked as failed but
// carries on.
void expect_says_phrase(WhisperEngine& engine) {
  auto t = engine.transcribe_samples(tone(2.0), std::nullopt);
  ASSERT_TRUE(t) << t.error().display();
  EXPECT_EQ(t->text, WHISPER_FIXTURE_PHRASE_TEXT);
}

}  // namespace

// The same refusal is expected in three states: never loaded, unloaded twice while empty, and
// unloaded after a real load.
TEST(WhisperEngine, WithoutAModelEveryTranscriptionIsRefused) {
  WhisperEngine engine;
  EXPECT_FALSE(engine.is_loaded());
  EXPECT_FALSE(engine.model_path());
  EXPECT_EQ(transcribe_error(engine, tone(1.0)), "Model not loaded. Call load_model() first.");
  engine.unload_model();
  engine.unload_model();
  EXPECT_EQ(transcribe_error(engine, tone(1.0)), "Model not loaded. Call load_model() first.");

  ASSERT_TRUE(engine.load_model_with_params(phrase_model(), {}));
  EXPECT_EQ(engine.model_path(), phrase_model());
  engine.unload_model();
  EXPECT_FALSE(engine.model_path());
  EXPECT_EQ(transcribe_error(engine, tone(1.0)), "Model not loaded. Call load_model() first.");
}

TEST(WhisperEngine, PhraseModelGivesTrimmedTextAndUntrimmedTimedSegment) {
  WhisperEngine engine;
  ASSERT_TRUE(engine.load_model_with_params(phrase_model(), {.use_gpu = false}));
  auto t = engine.transcribe_samples(tone(2.0), std::nullopt);
  ASSERT_TRUE(t) << t.error().display();
  EXPECT_EQ(t->text, "hello world");
  ASSERT_TRUE(t->segments);
  ASSERT_EQ(t->segments->size(), 1u);
  // The segment keeps the leading space that the full text above has lost, because trimming
  // applies to the joined text and not to its parts.
  EXPECT_EQ((*t->segments)[0].text, " hello world");
  EXPECT_FLOAT_EQ((*t->segments)[0].start, 0.0f);
  EXPECT_FLOAT_EQ((*t->segments)[0].end, 1.5f);  // the model's closing timestamp, <|1.50|>
}

TEST(WhisperEngine, SegmentTimesStayInsideTheAudio) {
  WhisperEngine engine;
  ASSERT_TRUE(engine.load_model_with_params(phrase_model(), {}));
  // The phrase model always closes its segment at 1.5 s; with 1 s of audio that lies past the end.
  auto t = engine.transcribe_samples(tone(1.0), std::nullopt);
  ASSERT_TRUE(t) << t.error().display();
  ASSERT_EQ(t->segments->size(), 1u);
  // The closing time of 1.5 s is cut back to the 1 s of audio that was given.
  EXPECT_FLOAT_EQ((*t->segments)[0].end, 1.0f);

  ASSERT_TRUE(engine.load_model_with_params(random_model(), {}));
  // The random model's times are not known in advance, so only the bounds are checked: no start
  // below zero and no end past the audio.
  for (double seconds : {0.5}) {
    auto r = engine.transcribe_samples(tone(seconds), std::nullopt);
    ASSERT_TRUE(r) << r.error().display();
    ASSERT_TRUE(r->segments);
    for (const auto& s : *r->segments) {
      EXPECT_GE(s.start, 0.0f);
      EXPECT_LE(s.end, static_cast<float>(seconds));
    }
  }
}

TEST(WhisperEngine, RefusedInputsLeaveTheEngineUsable) {
  WhisperEngine engine;
  ASSERT_TRUE(engine.load_model_with_params(phrase_model(), {}));
  // whisper.cpp itself would decode the previous call's audio again for an empty buffer.
  EXPECT_EQ(transcribe_error(engine, {}), "Input sample buffer was empty.");

  // The explicit length keeps the embedded null; built from the literal alone, the string would
  // stop at "e" and be a different, valid-looking input.
  WhisperTranscribeParams bad_language{.language = std::string("e\0n", 3)};
  EXPECT_EQ(transcribe_error(engine, tone(1.0), bad_language), "Language contains null byte");
  WhisperTranscribeParams bad_prompt{.initial_prompt = std::string("hi\0", 3)};
  EXPECT_EQ(transcribe_error(engine, tone(1.0), bad_prompt), "Initial prompt contains null byte");
  // With both fields bad, the language error is the one reported, which fixes the order of the two
  // checks.
  WhisperTranscribeParams both{.language = std::string("\0", 1), .initial_prompt = std::string("\0", 1)};
  EXPECT_EQ(transcribe_error(engine, tone(1.0), both), "Language contains null byte");

  // Four refusals have gone before, and none may have disturbed the loaded model.
  expect_says_phrase(engine);
}

TEST(WhisperEngine, ExplicitParametersAreAccepted) {
  WhisperEngine engine;
  ASSERT_TRUE(engine.load_model_with_params(phrase_model(), {}));
  WhisperTranscribeParams p{.language = "en", .initial_prompt = "hello", .suppress_blank = false};
  auto t = engine.transcribe_samples(tone(2.0), p);
  ASSERT_TRUE(t) << t.error().display();
  EXPECT_EQ(t->text, "hello world");
}

TEST(WhisperEngine, BadPathsFailAndKeepThePreviousModel) {
  TempDir dir;
  WhisperEngine engine;
  ASSERT_TRUE(engine.load_model_with_params(phrase_model(), {}));

  // The phrase model is already loaded at this point, so each failure below is also a chance to
  // lose it; the checks at the end show that it stayed.
  auto missing = engine.load_model_with_params(dir.path() / "missing.bin", {});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().display(), kInitFailed);

  auto directory = engine.load_model_with_params(dir.path(), {});
  ASSERT_FALSE(directory);
  EXPECT_EQ(directory.error().display(), kInitFailed);

  // The length of 12 keeps the null inside the path. The six characters of "/tmp/a" take positions
  // 0 to 5, so the null is at index 6, as the message says.
  auto with_nul = engine.load_model_with_params(std::filesystem::path(std::string("/tmp/a\0b.bin", 12)), {});
  ASSERT_FALSE(with_nul);
  EXPECT_EQ(with_nul.error().display(), "A null byte was detected in a user-provided string. Index: 6");

  // The bytes 0xFF and 0xFE never occur in valid UTF-8, so the name is refused as text before any
  // question of the file existing.
  auto not_utf8 = engine.load_model_with_params(dir.path() / "\xff\xfe.bin", {});
  ASSERT_FALSE(not_utf8);
  EXPECT_EQ(not_utf8.error().display(), "The model path is not valid UTF-8.");

  EXPECT_EQ(engine.model_path(), phrase_model());
  expect_says_phrase(engine);
}

TEST(WhisperEngine, DamagedFilesAreRefusedBeforeWhisperCppReadsThem) {
  TempDir dir;
  const std::string good = read_all(phrase_model());
  // The cases below patch two four-byte fields starting at this offset, so the file must reach
  // past both.
  ASSERT_GT(good.size(), kVocabOffset + 8);

  struct Case {
    const char* name;
    std::string bytes;
  };
  std::vector<Case> cases;
  cases.push_back({"empty", ""});
  cases.push_back({"cut in the header", good.substr(0, 20)});
  // Ends the file 12 bytes ahead of this tensor's name, so the name and all that follows it are
  // gone.
  cases.push_back({"cut before the tensors", good.substr(0, good.find("encoder.positional_embedding") - 12)});
  // A single missing byte at the very end must be enough for a refusal.
  cases.push_back({"cut inside the last tensor", good.substr(0, good.size() - 1)});
  {
    // Each patched case works on its own copy, so exactly one field differs from the good file and
    // the refusal can be put down to it.
    std::string b = good;
    put_u32(b, kVocabOffset, 0xFFFFFFF0u);
    cases.push_back({"vocabulary count 0xFFFFFFF0", b});
  }
  {
    std::string b = good;
    // The length of the first token comes straight after the four-byte count. The count stays
    // correct here, so the check has to look at each token's length too.
    put_u32(b, kVocabOffset + 4, 0xFFFFFFF0u);
    cases.push_back({"token length 0xFFFFFFF0", b});
  }
  {
    std::string b = good;
    put_u32(b, 0, 0x12345678u);
    cases.push_back({"bad magic", b});
  }
  {
    std::string b = good;
    put_u32(b, kFtypeOffset, 5);  // ggml aborts on ftypes it does not know
    cases.push_back({"unknown weight type", b});
  }
  {
    std::string b = good;
    put_u32(b, kHparamOffset, 0x7FFFFFFF);
    cases.push_back({"huge vocabulary size", b});
  }
  {
    std::string b = good;
    put_u32(b, kMelOffset, 81);
    cases.push_back({"mel filters of the wrong size", b});
  }

  WhisperEngine engine;
  ASSERT_TRUE(engine.load_model_with_params(phrase_model(), {}));
  for (const auto& c : cases) {
    const auto path = dir.path() / "damaged.bin";
    // All cases reuse one path, each overwriting the file of the case before.
    write_all(path, c.bytes);
    auto r = engine.load_model_with_params(path, {});
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().display(), kInitFailed) << c.name;
    // The display text is the same for every case, so the source is where the particular reason
    // has to be.
    EXPECT_TRUE(r.error().source().has_value()) << c.name;
  }
  EXPECT_EQ(engine.model_path(), phrase_model());
  expect_says_phrase(engine);
}

TEST(WhisperEngine, LoadingAnotherModelReplacesTheFirst) {
  WhisperEngine engine;
  // The random model goes in first, so hearing the phrase afterwards proves that the second load
  // took effect.
  ASSERT_TRUE(engine.load_model_with_params(random_model(), {}));
  ASSERT_TRUE(engine.load_model_with_params(phrase_model(), {}));
  EXPECT_EQ(engine.model_path(), phrase_model());
  expect_says_phrase(engine);

  // Moving hands the model over; the moved-from engine is empty and still safe to use.
  WhisperEngine moved = std::move(engine);
  expect_says_phrase(moved);
  EXPECT_EQ(transcribe_error(engine, tone(1.0)), "Model not loaded. Call load_model() first.");
  ASSERT_TRUE(engine.load_model_with_params(phrase_model(), {}));
  expect_says_phrase(engine);
}

TEST(WhisperEngine, TextIsTheTrimmedConcatenationOfTheSegments) {
  WhisperEngine engine;
  ASSERT_TRUE(engine.load_model_with_params(random_model(), {}));
  auto t = engine.transcribe_samples(tone(1.0), std::nullopt);
  ASSERT_TRUE(t) << t.error().display();
  ASSERT_TRUE(t->segments);
  ASSERT_FALSE(t->segments->empty());
  std::string joined;
  for (const auto& s : *t->segments) joined += s.text;
  // Without this check, an empty text and blank segments would satisfy the comparison below and
  // prove nothing.
  EXPECT_FALSE(t->text.empty());
  EXPECT_EQ(t->text, sonorel::engines::whisper::trim_unicode_whitespace(joined));
}

// The message stays the one users know; the reason travels beside it for the caller to log or show.
TEST(WhisperEngine, ARefusedModelFileCarriesTheReason) {
  TempDir dir;
  std::string bad_magic = read_all(phrase_model());
  // Changes only the first byte and leaves the rest of the model intact, so the magic is the only
  // thing to object to.
  bad_magic[0] = 'X';
  write_all(dir.path() / "bad-magic.bin", bad_magic);
  const struct {
    std::filesystem::path path;
    const char* reason;
  } cases[] = {
      {dir.path() / "missing.bin", "cannot open"},
      {dir.path(), "is not a regular file"},
      {dir.path() / "bad-magic.bin", "not a whisper.cpp model (bad magic)"},
  };
  WhisperEngine engine;
  for (const auto& c : cases) {
    auto r = engine.load_model_with_params(c.path, {});
    ASSERT_FALSE(r) << c.path;
    EXPECT_EQ(r.error().display(), kInitFailed) << c.path;
    ASSERT_TRUE(r.error().source()) << c.path;
    EXPECT_THAT(*r.error().source(), testing::HasSubstr(c.reason)) << c.path;
    // The general error can be asked for its concrete kind; the result is a pointer and is null
    // for another kind, hence the check before use.
    const auto* kind = r.error().as<sonorel::WhisperError>();
    ASSERT_NE(kind, nullptr);
    EXPECT_EQ(kind->code(), sonorel::WhisperErrorCode::InitError);
    // The typed detail and the general source must be the same text, so callers can use either
    // route.
    EXPECT_EQ(kind->detail(), *r.error().source());
  }
}

TEST(WhisperEngine, WhisperCppLogsReachTheLogCallback) {
  struct Record {
    sonorel::LogLevel level;
    std::string target;
    std::string message;
  };
  // The callback reaches this object through a raw pointer, so it must outlive the time the
  // callback is installed.
  struct Captured {
    std::mutex mutex;
    std::vector<Record> records;
  } captured;
  sonorel::set_log_callback(
      [](sonorel::LogLevel level, const char* target, const char* message, void* user_data) {
        auto* c = static_cast<Captured*>(user_data);
        // Guards the list in case messages arrive from more than one thread.
        std::lock_guard lock(c->mutex);
        c->records.push_back({level, target, message});
      },
      &captured);

  WhisperEngine engine;
  const bool loaded = engine.load_model_with_params(random_model(), {}).has_value();
  // Cleared before the assertion below, which may return early and destroy the captured records
  // while the callback still points to them. For the same reason the load result is only stored
  // above.
  sonorel::set_log_callback(nullptr, nullptr);
  ASSERT_TRUE(loaded);

  // whisper.cpp writes this line in pieces; it arrives whole, without its newline, at Debug.
  const auto it = std::ranges::find_if(
      captured.records, [](const Record& r) { return r.message.starts_with("whisper_model_load: n_vocab"); });
  // The iterator is dereferenced below, so the test must stop here if the line never arrived.
  ASSERT_NE(it, captured.records.end());
  EXPECT_EQ(it->target, "sonorel::engines::whisper");
  EXPECT_EQ(it->level, sonorel::LogLevel::Debug);
  EXPECT_EQ(it->message.find('\n'), std::string::npos);
}

// Checked when compiling: if the engine stops meeting the concept, this file no longer builds.
static_assert(sonorel::TranscriptionEngine<WhisperEngine>);
