// ONNX Runtime's worker threads under a confined affinity mask: a session starts one worker per
// usable core besides the caller, and no second pool, whatever the machine's core count. Both
// engines go through the same sessions, so each is loaded and run confined to two cores.
#include <gtest/gtest.h>

#include "confined_thread.h"
#include "engines/usable_cores.h"
#include "onnx_test_support.h"
#include "ort/ort_runtime.h"
#include "ort/ort_session.h"
#include "sonorel/moonshine.h"
#include "sonorel/parakeet.h"

namespace {

using engine_threads_test::process_thread_count;
using engine_threads_test::run_confined;
using onnx_test::fixture;

class OrtThreads : public ::testing::Test {
 protected:
  void SetUp() override {
    if (sonorel::engines::usable_core_count() < 2) GTEST_SKIP() << "needs two usable cores";
    // Loading the library starts a thread of its own, once per process.
    auto runtime = sonorel::ort::Runtime::instance();
    ASSERT_TRUE(runtime) << runtime.error().message;
  }
};

TEST_F(OrtThreads, ASessionStartsOneWorkerPerUsableCoreBesidesTheCaller) {
  for (std::size_t cores : {1u, 2u}) {
    SCOPED_TRACE(cores);
    std::size_t started = 0;
    ASSERT_TRUE(run_confined(cores, [&] {
      const std::size_t before = process_thread_count();
      auto session = sonorel::ort::Session::open(fixture("parakeet", "parakeet") / "decoder_joint-model.onnx");
      ASSERT_TRUE(session) << session.error().message;
      started = process_thread_count() - before;
    }));
    EXPECT_EQ(started, cores - 1);
  }
}

TEST_F(OrtThreads, EnginesLoadedOnTwoCoresRunOnTwoThreads) {
  std::size_t parakeet_started = 0, moonshine_started = 0;
  ASSERT_TRUE(run_confined(2, [&] {
    const std::size_t before = process_thread_count();
    sonorel::ParakeetEngine parakeet;
    ASSERT_TRUE(parakeet.load_model_with_params(fixture("parakeet", "parakeet"), {}));
    auto heard = parakeet.transcribe_samples(onnx_test::tone(16000), std::nullopt);
    ASSERT_TRUE(heard) << heard.error().display();
    EXPECT_EQ(heard->text, "Hello world. How are you?");
    parakeet_started = process_thread_count() - before;
    parakeet.unload_model();

    const std::size_t between = process_thread_count();
    sonorel::MoonshineEngine moonshine;
    ASSERT_TRUE(moonshine.load_model_with_params(fixture("moonshine", "moonshine"), {}));
    auto said = moonshine.transcribe_samples(onnx_test::tone(16000), std::nullopt);
    ASSERT_TRUE(said) << said.error().display();
    EXPECT_EQ(said->text, "hello moon shine");
    moonshine_started = process_thread_count() - between;
  }));
  EXPECT_EQ(parakeet_started, 3u);   // three sessions, one worker each
  EXPECT_EQ(moonshine_started, 2u);  // encoder and decoder
}

}  // namespace
