// Thread counts under a confined affinity mask: the cores the process may use, and the workers a
// whisper.cpp transcription starts there (its OpenMP pool stays alive after the run, idle, so it
// can be counted).
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "confined_thread.h"
#include "engines/usable_cores.h"
#include "sonorel/whisper.h"
#include "whisper_test_support.h"

namespace {

using engine_threads_test::process_thread_count;
using engine_threads_test::run_confined;

TEST(UsableCores, FollowTheAffinityMaskNotTheMachine) {
  const std::size_t all = sonorel::engines::usable_core_count();
  EXPECT_GE(all, 1u);
  EXPECT_LE(all, std::max(1u, std::thread::hardware_concurrency()));
  for (std::size_t cores : {1u, 2u, 3u}) {
    if (cores > all) break;
    std::size_t seen = 0;
    ASSERT_TRUE(run_confined(cores, [&] { seen = sonorel::engines::usable_core_count(); }));
    EXPECT_EQ(seen, cores);
  }
}

TEST(WhisperThreads, ATranscriptionUsesNoMoreWorkersThanUsableCores) {
  if (sonorel::engines::usable_core_count() < 2) GTEST_SKIP() << "needs two usable cores";
  sonorel::WhisperEngine engine;
  ASSERT_TRUE(engine.load_model_with_params(whisper_test::phrase_model(), {}));
  std::size_t started = 0;
  ASSERT_TRUE(run_confined(2, [&] {
    const std::size_t before = process_thread_count();
    auto t = engine.transcribe_samples(whisper_test::tone(2.0), std::nullopt);
    ASSERT_TRUE(t) << t.error().display();
    EXPECT_EQ(t->text, WHISPER_FIXTURE_PHRASE_TEXT);
    started = process_thread_count() - before;
  }));
  EXPECT_EQ(started, 1u);  // two threads compute: this one and one worker
}

}  // namespace
