// The engine cache against fake engines, and the helpers the commands build on.
#include <algorithm>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "fake_engines.h"
#include "transcription/duration_text.h"
#include "transcription/engine_transcription.h"
#include "transcription/model_manager.h"
#include "transcription/model_path.h"
#include "transcription/moonshine_path_variant.h"

namespace vt = voxquill_lib::transcription;
using voxquill_test::FakeEngines;
using voxquill_test::Journal;
using Manager = vt::BasicModelManager<FakeEngines>;
using Strings = std::vector<std::string>;
using sonorel::MoonshineVariant;

namespace {

// GoogleTest builds a new fixture object for each test, so the manager starts without a model each
// time. The journal is a process-wide static and does not.
class ModelManagerTest : public ::testing::Test {
 protected:
  // Discards what earlier tests wrote, including any "drop" lines from engines destroyed while
  // they were torn down; the exact journal comparisons below would fail on leftovers. Only the
  // entries are cleared: samples, threads and hold keep their values.
  void SetUp() override { Journal::get().take(); }
  Manager manager;
};

}  // namespace

TEST_F(ModelManagerTest, ReusesTheLoadedModelForAnEqualPath) {
  auto first = manager.get_or_load_whisper("/models/ggml-base.bin");
  ASSERT_TRUE(first.has_value());
  // The doubled slash spells the same path differently, so a plain string comparison would load a
  // second time.
  auto second = manager.get_or_load_whisper("/models//ggml-base.bin");
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(first->get(), second->get());
  EXPECT_EQ(Journal::get().take(), Strings{"load whisper /models/ggml-base.bin gpu"});
  ASSERT_TRUE((*first)->engine.has_value());
  EXPECT_EQ((*first)->engine->kind(), vt::EngineKind::Whisper);
}

TEST_F(ModelManagerTest, UnloadsTheOldModelBeforeLoadingTheNext) {
  ASSERT_TRUE(manager.get_or_load_whisper("/m/a.bin"));
  ASSERT_TRUE(manager.get_or_load_whisper("/m/b.bin"));
  // The fake's unload clears its path, and its destructor writes "drop" only while a path is set.
  // The exact list therefore also shows that the old engine was unloaded explicitly, not merely
  // destroyed.
  EXPECT_EQ(Journal::get().take(),
            (Strings{"load whisper /m/a.bin gpu", "unload whisper /m/a.bin", "load whisper /m/b.bin gpu"}));
}

TEST_F(ModelManagerTest, SwitchesKindOnTheSamePath) {
  const std::string p = "/models/shared";
  ASSERT_TRUE(manager.get_or_load_whisper(p));
  // The trailing slash leaves the path equal by components, so only the change of kind can cause
  // this load.
  ASSERT_TRUE(manager.get_or_load_parakeet(p + "/"));
  ASSERT_TRUE(manager.get_or_load_moonshine(p, MoonshineVariant::Base));
  ASSERT_TRUE(manager.get_or_load_whisper(p));
  auto cell = manager.get_or_load_parakeet(p);
  ASSERT_TRUE(cell);
  EXPECT_EQ((*cell)->engine->kind(), vt::EngineKind::Parakeet);
  // Each line prints the path as that call spelled it, hence the slash in the first parakeet pair
  // alone. The number after "variant" is the enum value cast to int.
  EXPECT_EQ(Journal::get().take(), (Strings{
                                       "load whisper /models/shared gpu",
                                       "unload whisper /models/shared",
                                       "load parakeet /models/shared/ int8",
                                       "unload parakeet /models/shared/",
                                       "load moonshine /models/shared variant 7",
                                       "unload moonshine /models/shared",
                                       "load whisper /models/shared gpu",
                                       "unload whisper /models/shared",
                                       "load parakeet /models/shared int8",
                                   }));
}

TEST_F(ModelManagerTest, AFailedLoadEmptiesTheCacheAndTheNextCallLoadsAgain) {
  auto a = manager.get_or_load_whisper("/m/a.bin");
  ASSERT_TRUE(a);
  // The fake refuses file names that start with "bad". By then the old model is already unloaded,
  // so a failed load does not fall back to it.
  auto bad = manager.get_or_load_whisper("/m/bad.bin");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "Failed to load Whisper model: no such model");
  // The manager empties the shared cell in place instead of swapping in a new one, so code holding
  // a handle must check for an engine before using it.
  EXPECT_FALSE((*a)->engine.has_value()) << "the handle callers kept sees the empty cell";
  ASSERT_TRUE(manager.get_or_load_whisper("/m/a.bin"));
  // No unload line appears for bad.bin, because a failed load never sets the fake's path. The
  // second load of a.bin shows that the cache did not still count it as loaded.
  EXPECT_EQ(Journal::get().take(), (Strings{"load whisper /m/a.bin gpu", "unload whisper /m/a.bin",
                                            "load whisper /m/bad.bin gpu", "load whisper /m/a.bin gpu"}));
  auto p = manager.get_or_load_parakeet("/m/bad-dir");
  ASSERT_FALSE(p);
  EXPECT_EQ(p.error(), "Failed to load Parakeet model: no such model");
  auto m = manager.get_or_load_moonshine("/m/bad-dir", MoonshineVariant::Tiny);
  EXPECT_EQ(m.error(), "Failed to load Moonshine model: no such model");
}

TEST_F(ModelManagerTest, MoonshineVariantIsNotPartOfTheKey) {
  ASSERT_TRUE(manager.get_or_load_moonshine("/m/moonshine-tiny-en", MoonshineVariant::Tiny));
  // Asking for Base under an equal path returns the engine already loaded as Tiny: no second load
  // is journaled.
  ASSERT_TRUE(manager.get_or_load_moonshine("/m/moonshine-tiny-en/", MoonshineVariant::Base));
  EXPECT_EQ(Journal::get().take(), Strings{"load moonshine /m/moonshine-tiny-en variant 0"});
}

TEST_F(ModelManagerTest, ALoadWaitsForTheRunningTranscriptionThenReplacesItsModel) {
  auto cell = manager.get_or_load_whisper("/m/a.bin");
  ASSERT_TRUE(cell);
  std::promise<void> release;
  auto& journal = Journal::get();
  // A promise can be fulfilled only once, so each held transcription needs a new one. Both it and
  // the hold are set before the thread starts, since the fake reads them without locking.
  journal.transcribing = {};
  journal.hold = release.get_future().share();
  auto started = journal.transcribing.get_future();
  auto transcription = std::async(std::launch::async, [&] {
    return vt::transcribe_in_cell<FakeEngines::Whisper>(**cell, std::vector<float>(10, 0.1f), std::nullopt, "Whisper");
  });
  // Without this wait the load could take the engine lock first, and the transcription would then
  // run against b.bin.
  started.wait();
  auto load = std::async(std::launch::async, [&] { return manager.get_or_load_whisper("/m/b.bin"); });
  // A load that respects the lock cannot finish before the release below, however slow the
  // machine, so the timeout causes no false failure. The 200 ms only give a load that ignores the
  // lock time to show itself.
  EXPECT_EQ(load.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout)
      << "the load must wait for the engine lock";
  // Must come before either get(): the transcription waits for this release and the load waits for
  // the transcription.
  release.set_value();
  auto text = transcription.get();
  ASSERT_TRUE(load.get());
  // Cleared only once both threads are done with it. Left set, it would make the next
  // transcription in this process fulfil the same promise again, which throws.
  journal.hold.reset();
  ASSERT_TRUE(text.has_value());
  // The fake returns its text with spaces and a newline around it, so this also checks the
  // trimming.
  EXPECT_EQ(*text, "fake transcript");
  EXPECT_EQ(journal.take(), (Strings{"load whisper /m/a.bin gpu", "transcribe whisper 10 defaults",
                                     "unload whisper /m/a.bin", "load whisper /m/b.bin gpu"}));
}

// Whatever an inference call leaves with its thread (an OpenMP team, a malloc arena holding its
// freed buffers) must exist once, not once per pool thread that happened to call.
TEST_F(ModelManagerTest, InferenceRunsOnTheCellsOneThreadWhicheverThreadCalls) {
  auto cell = manager.get_or_load_whisper("/m/a.bin");
  ASSERT_TRUE(cell);
  auto& journal = Journal::get();
  // Taking the entries does not clear the thread ids, and those of earlier tests would break the
  // count of five.
  journal.threads.clear();
  std::vector<std::thread::id> callers;
  for (int i = 0; i < 4; ++i) {
    std::thread caller([&] {
      auto text = vt::transcribe_in_cell<FakeEngines::Whisper>(**cell, {0.1f}, std::nullopt, "Whisper");
      EXPECT_TRUE(text.has_value());
    });
    // Read before join(), which resets the thread object's id to the "no thread" value.
    callers.push_back(caller.get_id());
    caller.join();
  }
  callers.push_back(std::this_thread::get_id());
  auto text = vt::transcribe_in_cell<FakeEngines::Whisper>(**cell, {0.1f}, std::nullopt, "Whisper");
  ASSERT_TRUE(text.has_value());
  ASSERT_EQ(journal.threads.size(), 5u);
  for (auto id : journal.threads) {
    EXPECT_EQ(id, journal.threads.front());
    // Equal ids alone would not be enough: inference must also stay off all five calling threads,
    // the test's own included.
    EXPECT_EQ(std::count(callers.begin(), callers.end(), id), 0);
  }
}

TEST_F(ModelManagerTest, TranscribeInCellChecksPresenceAndKindUnderTheLock) {
  // A default-constructed cell holds no engine, the same state a failed load leaves behind.
  Manager::EngineCell empty;
  auto r = vt::transcribe_in_cell<FakeEngines::Whisper>(empty, {0.1f}, std::nullopt, "Whisper");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), vt::TranscriptionError::model_load(
                           "Model not loaded (may have been cleared after previous error). Please try again."));

  auto cell = manager.get_or_load_whisper("/m/a.bin");
  struct Case {
    std::expected<std::string, vt::TranscriptionError> result;
    const char* message;
  } cases[] = {
      {vt::transcribe_in_cell<FakeEngines::Parakeet>(**cell, {0.1f}, std::nullopt, "Parakeet"),
       "Expected Parakeet engine but got different type"},
      {vt::transcribe_in_cell<FakeEngines::Moonshine>(**cell, {0.1f}, std::nullopt, "Moonshine"),
       "Expected Moonshine engine but got different type"},
  };
  for (const auto& c : cases) {
    ASSERT_FALSE(c.result);
    EXPECT_EQ(c.result.error(), vt::TranscriptionError::model_load(c.message));
  }
  // Empty samples are passed on to the engine, and its refusal comes back as a transcription
  // error, while a missing or mismatched engine gives a model load error.
  auto failed = vt::transcribe_in_cell<FakeEngines::Whisper>(**cell, {}, std::nullopt, "Whisper");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), vt::TranscriptionError::transcription("fake engine refuses silence"));
  EXPECT_EQ(failed.error().to_json().dump(),
            R"({"name":"TranscriptionError","message":"fake engine refuses silence"})");
  EXPECT_EQ(failed.error().display(), "Transcription error: fake engine refuses silence");
}

// Repeated slashes, a trailing slash and inner "." parts are ignored, but a leading "./" counts.
// So "./a/b" and ".//a/./b/" both reduce to ".", "a", "b", while "./a" differs from "a". ".." is
// not resolved: "a/../b" is not "b".
TEST(ModelPath, ComparesByComponents) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  } cases[] = {
      {"a/b", "a/b/", true},        {"a//b", "a/b", true}, {"a/./b", "a/b", true}, {"a/b/.", "a/b", true},
      {"/./a", "/a", true},         {"//a", "/a", true},   {"./a", "a", false},    {"/a", "a", false},
      {"a/../b", "b", false},       {"A/b", "a/b", false}, {"a/b", "a/c", false},  {"", ".", false},
      {"./a/b", ".//a/./b/", true},
  };
  for (const auto& c : cases) EXPECT_EQ(vt::same_model_path(c.a, c.b), c.same) << c.a << " vs " << c.b;
}

// The variant text is what follows the first hyphen of the last component, up to the next:
// "moonshine-base-en" gives "base". With no hyphen it defaults to "tiny" and counts as known. An
// unrecognized text, such as "Base" or the empty part in "moonshine--x", also selects Tiny but is
// reported with known false.
TEST(MoonshinePathVariant, ReadsTheFamilyFromTheDirectoryName) {
  struct Case {
    const char* path;
    MoonshineVariant variant;
    const char* text;
    const char* last;
    bool known;
  } cases[] = {
      {"/models/moonshine/moonshine-base-en", MoonshineVariant::Base, "base", "moonshine-base-en", true},
      {"/models/moonshine/moonshine-base-en/", MoonshineVariant::Base, "base", "moonshine-base-en", true},
      {"/models/moonshine/moonshine-tiny-en", MoonshineVariant::Tiny, "tiny", "moonshine-tiny-en", true},
      {"/models/moonshine-Base-en", MoonshineVariant::Tiny, "Base", "moonshine-Base-en", false},
      {"/models/moonshine", MoonshineVariant::Tiny, "tiny", "moonshine", true},
      {"/models/moonshine--x", MoonshineVariant::Tiny, "", "moonshine--x", false},
      {"/models/..", MoonshineVariant::Tiny, "tiny", "", true},
      {"", MoonshineVariant::Tiny, "tiny", "", true},
  };
  for (const auto& c : cases) {
    auto v = vt::moonshine_variant_from_path(c.path);
    EXPECT_EQ(v.variant, c.variant) << c.path;
    EXPECT_EQ(v.text, c.text) << c.path;
    EXPECT_EQ(v.last_component, c.last) << c.path;
    EXPECT_EQ(v.known, c.known) << c.path;
  }
}

// 830ms stays in milliseconds because 0.83 s is below one, and zero falls through to nanoseconds.
// The unit is chosen before rounding: 999999 ns is 999.999 µs, still under 1 ms, so it prints as
// "1000µs". Seconds are the largest unit, hence "65s".
TEST(DurationText, UsesTheLargestUnitAtLeastOne) {
  using namespace std::chrono;
  struct Case {
    nanoseconds d;
    const char* text;
  } cases[] = {{1520ms, "1.52s"}, {830ms, "830ms"}, {nanoseconds(12500), "12.5µs"},  {40ns, "40ns"},
               {0ns, "0ns"},      {2s, "2s"},       {nanoseconds(999999), "1000µs"}, {65s, "65s"}};
  for (const auto& c : cases) EXPECT_EQ(vt::duration_text(c.d), c.text);
}
