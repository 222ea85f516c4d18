// Benchmark of the ONNX engines (Parakeet, Moonshine) on synthetic models with realistic tensor
// shapes: load time, real-time factor against audio length, decoder runs per audio second and
// peak memory during transcription and during a reload. Prints figures; never fails on speed.
//
//   onnx_engines_bench [models-dir] [repeats]
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "sonorel/log.h"
#include "sonorel/moonshine.h"
#include "sonorel/parakeet.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace sonorel;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double rss_mib() {
  // The second field of statm is the resident size in pages, so the first is read only to step
  // over it. The file is opened again on each call to get current figures, and the result is 0 if
  // it cannot be read.
  std::ifstream statm("/proc/self/statm");
  std::size_t size = 0, resident = 0;
  statm >> size >> resident;
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// The largest resident size seen while `work` runs, sampled every 2 ms (the kernel's own high-water
// mark cannot be reset everywhere).
template <typename Work>
double peak_rss_during(Work&& work) {
  std::atomic<bool> done{false};
  // The peak starts from a reading taken before the sampler exists, so even work that ends before
  // the first sample has a starting level.
  std::atomic<double> peak{rss_mib()};
  std::thread sampler([&] {
    while (!done) {
      const double now = rss_mib();
      // Only the sampler thread writes the peak while it runs, so the separate compare and store
      // cannot lose an update.
      if (now > peak) peak = now;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  work();
  done = true;
  // The join comes before the peak is read, so no sample is still being stored. The extra reading
  // on the next line catches growth that is still resident after the last sample.
  sampler.join();
  return std::max(peak.load(), rss_mib());
}

// Speech-like noise: a few tones with a slow envelope plus noise, within [-1, 1].
std::vector<float> audio(double seconds) {
  // The fixed seed makes every call with the same length return the same samples, so the repeats
  // and the counted run all work on equal input.
  std::mt19937 rng(42);
  std::normal_distribution<float> noise(0.0f, 0.05f);
  std::vector<float> out(static_cast<std::size_t>(seconds * 16000));
  for (std::size_t i = 0; i < out.size(); ++i) {
    const float t = static_cast<float>(i) / 16000.0f;
    // The envelope swings between 0 and 1 three times a second and scales only the tones; the
    // noise is added at a constant level.
    const float env = 0.5f + 0.5f * std::sin(2.0f * 3.14159f * 3.0f * t);
    out[i] =
        env * (0.3f * std::sin(2 * 3.14159f * 220.0f * t) + 0.2f * std::sin(2 * 3.14159f * 660.0f * t)) + noise(rng);
  }
  return out;
}

// Counts decoder runs from the engines' Trace records while installed: Parakeet logs one record per
// run; Moonshine logs "Generated N tokens" (start token included, so N - 1 runs). Every other
// record is dropped, so the timed runs see the same callback cost as the counted ones.
struct StepCounter {
  std::string target;
  std::string message;
  std::size_t count = 0;

  static void on_log(sonorel::LogLevel, const char* target, const char* text, void* user_data) {
    auto* self = static_cast<StepCounter*>(user_data);
    // A null user pointer means "discard", which is how main and count_steps install this callback
    // when nothing is to be counted.
    if (self == nullptr || self->target != target) return;
    const std::string_view line(text);
    if (line == self->message) {
      ++self->count;
    } else if (self->message == "Generated" && line.starts_with("Generated ")) {
      // "Generated " is 10 characters long, so for "Generated 7 tokens" the parse starts at the 7,
      // stops at the space and adds 6 runs.
      self->count += std::stoul(std::string(line.substr(10))) - 1;
    }
  }
};

// Does one extra, untimed transcription with a counter attached and returns the decoder runs it
// logged. The count depends on the exact target and message text of the engine's records; if
// either changes there, this returns 0 without an error.
template <typename Engine, typename Params>
std::size_t count_steps(Engine& engine, const std::vector<float>& samples, const char* target, const char* message,
                        std::optional<Params> params) {
  StepCounter counter{target, message};
  // The callback gets the address of a local, so it must be replaced before this function returns,
  // or a later record would write through a dangling pointer.
  sonorel::set_log_callback(&StepCounter::on_log, &counter);
  auto r = engine.transcribe_samples(samples, params);
  sonorel::set_log_callback(&StepCounter::on_log, nullptr);
  if (!r) std::printf("  transcription failed: %s\n", r.error().display().c_str());
  return counter.count;
}

// Measures one engine in a fixed order: load time, then speed for each audio length, then memory.
// Only Engine is named by the caller; the other template types are deduced from the arguments.
template <typename Engine, typename LoadParams, typename Params>
void run(const char* name, const std::filesystem::path& dir, LoadParams load, std::optional<Params> params,
         const char* step_target, const char* step_message, int repeats) {
  std::printf("\n== %s (%s)\n", name, dir.string().c_str());
  Engine engine;
  double best_load = 1e9;
  for (int i = 0; i < 3; ++i) {
    // Each timed load uses a new engine, so it never includes the release of an earlier model. The
    // engine is destroyed at the end of the iteration, after the clock has been read.
    Engine fresh;
    auto start = Clock::now();
    auto ok = fresh.load_model_with_params(dir, load);
    best_load = std::min(best_load, seconds_since(start));
    if (!ok) {
      std::printf("  load failed: %s\n", ok.error().display().c_str());
      return;
    }
  }
  // This engine is loaded once, outside the timing, and then serves all the transcriptions below.
  if (auto ok = engine.load_model_with_params(dir, load); !ok) return;
  std::printf("  load time (best of 3): %.0f ms\n", best_load * 1000);
  std::printf("  %8s %12s %10s %14s %16s\n", "audio s", "time ms", "RTF", "decoder runs", "runs per audio s");
  for (double len : {1.0, 5.0, 15.0, 30.0, 60.0}) {
    const auto samples = audio(len);
    // The first transcription at each length is thrown away, so one-off costs such as first
    // allocations for that size stay out of the best time.
    engine.transcribe_samples(samples, params);  // warm-up
    double best = 1e9;
    for (int r = 0; r < repeats; ++r) {
      auto start = Clock::now();
      auto t = engine.transcribe_samples(samples, params);
      // The minimum is kept because other activity on the machine can only make a run slower.
      best = std::min(best, seconds_since(start));
      if (!t) std::printf("  failed: %s\n", t.error().display().c_str());
    }
    // The decoder runs are counted in a separate transcription, so parsing the records adds
    // nothing to the times above.
    const auto steps = count_steps(engine, samples, step_target, step_message, params);
    // With 0.5 s of processing for 5 s of audio, the RTF column shows 0.1000; values below 1 are
    // faster than real time.
    std::printf("  %8.0f %12.1f %10.4f %14zu %16.1f\n", len, best * 1000, best / len, steps,
                static_cast<double>(steps) / len);
  }
  const auto long_audio = audio(60.0);
  // Read after all the lengths have run, so this includes whatever the engine and the allocator
  // still hold from them, not just the freshly loaded model.
  const double before = rss_mib();
  const double during = peak_rss_during([&] { engine.transcribe_samples(long_audio, params); });
  std::printf("  RSS: %.0f MiB with the model loaded; peak %.0f MiB during a 60 s transcription\n", before, during);
  // The load goes into the engine that already holds a model, unlike the timed loads above, which
  // start from empty engines.
  const double reload = peak_rss_during([&] { (void)engine.load_model_with_params(dir, load); });
  std::printf("  peak RSS during a reload (old and new model together): %.0f MiB\n", reload);
}

}  // namespace

int main(int argc, char** argv) {
  // Without an argument the models directory comes from a macro that the build has to define.
  const std::filesystem::path models = argc > 1 ? argv[1] : SONOREL_ONNX_BENCH_MODELS;
  const int repeats = argc > 2 ? std::atoi(argv[2]) : 2;
  // Line buffering makes each row appear as soon as it is finished, also when the output goes to a
  // pipe or a file.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  sonorel::set_log_callback(&StepCounter::on_log, nullptr);  // the engines' records stay out of the figures
  std::printf(
      "ONNX engine benchmark. The models are synthetic: realistic tensor shapes with random weights and\n"
      "far less compute than the real networks, so these figures measure engine overhead (sessions,\n"
      "tensors, the decoder loop, the attention cache), not acoustic accuracy or real-model speed.\n"
      "Best of %d runs after a warm-up; RTF = processing time / audio time.\n",
      repeats);
  // The empty optional is spelled with its full type because Params is deduced from it; a plain
  // std::nullopt would not compile here.
  run<ParakeetEngine>("Parakeet (TDT layout: 1024-wide encoder, 80 ms frames, 1025 tokens + 5 durations)",
                      models / "parakeet", ParakeetLoadParams{}, std::optional<ParakeetTranscribeParams>{},
                      "sonorel::engines::parakeet::model", "Running decoder inference...", repeats);
  // The message "Generated" selects the branch of StepCounter that reads a number from the record
  // instead of counting whole matching lines.
  run<MoonshineEngine>("Moonshine Tiny (6 layers, 8x36 heads, 32768 tokens; runs to the step limit of 6 per second)",
                       models / "moonshine_tiny", MoonshineLoadParams{MoonshineVariant::Tiny},
                       std::optional<MoonshineTranscribeParams>{}, "sonorel::engines::moonshine::model", "Generated",
                       repeats);
  run<MoonshineEngine>("Moonshine Base (8 layers, 8x52 heads, 32768 tokens; runs to the step limit of 6 per second)",
                       models / "moonshine_base", MoonshineLoadParams{MoonshineVariant::Base},
                       std::optional<MoonshineTranscribeParams>{}, "sonorel::engines::moonshine::model", "Generated",
                       repeats);
  return 0;
}
