// Transcription time on two cores against all cores, with the engines' threads sized to the usable
// cores ("sized") against the inference libraries' own defaults ("library": pools sized from the
// whole machine, idle ONNX Runtime workers spinning). Prints figures; never fails on speed.
//
//   engine_threads_bench --whisper <ggml model> --onnx <bench models dir> [--rounds N] [--seconds S]
//
// Each configuration loads a fresh engine on a thread confined to its cores (as `taskset` confines
// a whole program; the libraries' workers inherit the mask), transcribes once to warm up and then
// times one transcription: the span from the end of a recording to its text. The configurations
// are visited in turn every round, in reverse order on odd rounds, and every one must give the
// same text. Median of the rounds.
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engines/engine_threads.h"
#include "engines/usable_cores.h"
#include "sonorel/log.h"
#include "sonorel/moonshine.h"
#include "sonorel/parakeet.h"
#include "sonorel/whisper.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::vector<float> audio(double seconds) {
  std::mt19937 rng(42);
  std::normal_distribution<float> noise(0.0f, 0.05f);
  std::vector<float> out(static_cast<std::size_t>(seconds * 16000));
  for (std::size_t i = 0; i < out.size(); ++i) {
    const float t = static_cast<float>(i) / 16000.0f;
    const float env = 0.5f + 0.5f * std::sin(2.0f * 3.14159f * 3.0f * t);
    out[i] =
        env * (0.3f * std::sin(2 * 3.14159f * 220.0f * t) + 0.2f * std::sin(2 * 3.14159f * 660.0f * t)) + noise(rng);
  }
  return out;
}

// The first `cores` cores of the process's mask; all of them for 0.
cpu_set_t first_cores(std::size_t cores) {
  cpu_set_t all;
  CPU_ZERO(&all);
  sched_getaffinity(0, sizeof all, &all);
  if (cores == 0) return all;
  cpu_set_t chosen;
  CPU_ZERO(&chosen);
  std::size_t taken = 0;
  for (int cpu = 0; cpu < CPU_SETSIZE && taken < cores; ++cpu) {
    if (CPU_ISSET(cpu, &all)) {
      CPU_SET(cpu, &chosen);
      ++taken;
    }
  }
  return chosen;
}

struct Outcome {
  double load_s = 0;
  double transcribe_s = 0;
  std::string text;
  bool ok = false;
};

// Loads and transcribes on one confined thread: the libraries size and place their workers there.
using Job = std::function<Outcome(const std::vector<float>&)>;

template <typename Engine, typename LoadParams>
Job job(fs::path model, LoadParams load) {
  return [model, load](const std::vector<float>& samples) {
    Outcome out;
    Engine engine;
    auto start = Clock::now();
    if (auto ok = engine.load_model_with_params(model, load); !ok) {
      out.text = "load failed: " + ok.error().display();
      return out;
    }
    out.load_s = std::chrono::duration<double>(Clock::now() - start).count();
    (void)engine.transcribe_samples(samples, std::nullopt);  // warm-up
    start = Clock::now();
    auto t = engine.transcribe_samples(samples, std::nullopt);
    out.transcribe_s = std::chrono::duration<double>(Clock::now() - start).count();
    out.ok = t.has_value();
    out.text = t ? t->text : "failed: " + t.error().display();
    return out;
  };
}

Outcome run_confined(const cpu_set_t& cores, bool library_defaults, const Job& work,
                     const std::vector<float>& samples) {
  Outcome out;
  std::thread thread([&] {
    sched_setaffinity(0, sizeof cores, &cores);
    sonorel::engines::use_library_thread_defaults(library_defaults);
    out = work(samples);
    sonorel::engines::use_library_thread_defaults(false);
  });
  thread.join();
  return out;
}

std::string fmt_cores(std::size_t n) {
  return std::to_string(n) + " cores";
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  fs::path whisper_model, onnx_models;
  int rounds = 3;
  double seconds = 5;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string a = argv[i];
    if (a == "--whisper")
      whisper_model = argv[i + 1];
    else if (a == "--onnx")
      onnx_models = argv[i + 1];
    else if (a == "--rounds")
      rounds = std::max(1, std::atoi(argv[i + 1]));
    else if (a == "--seconds")
      seconds = std::max(0.5, std::atof(argv[i + 1]));
  }
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  sonorel::set_log_callback([](sonorel::LogLevel, const char*, const char*, void*) {}, nullptr);

  std::vector<std::pair<std::string, Job>> engines;
  if (!whisper_model.empty())
    engines.emplace_back("Whisper (" + whisper_model.filename().string() + ")",
                         job<sonorel::WhisperEngine>(whisper_model, sonorel::WhisperLoadParams{}));
  if (!onnx_models.empty()) {
    engines.emplace_back("Parakeet",
                         job<sonorel::ParakeetEngine>(onnx_models / "parakeet", sonorel::ParakeetLoadParams{}));
    engines.emplace_back("Moonshine Tiny",
                         job<sonorel::MoonshineEngine>(onnx_models / "moonshine_tiny", sonorel::MoonshineLoadParams{}));
  }
  if (engines.empty()) {
    std::fprintf(stderr, "usage: %s [--whisper <ggml model>] [--onnx <bench models dir>] [--rounds N] [--seconds S]\n",
                 argv[0]);
    return 2;
  }

  const std::size_t all = sonorel::engines::usable_core_count();
  struct Config {
    std::string name;
    cpu_set_t cores;
    bool library_defaults;
  };
  const std::vector<Config> configs{
      {fmt_cores(all) + ", library", first_cores(0), true},
      {fmt_cores(all) + ", sized", first_cores(0), false},
      {"2 cores, library", first_cores(2), true},
      {"2 cores, sized", first_cores(2), false},
  };
  const auto samples = audio(seconds);
  std::printf(
      "Release -> text: one transcription of %.1f s of audio after a warm-up, median of %d rounds.\n"
      "This process may use %zu cores; \"library\" = the libraries' default thread pools (spinning),\n"
      "\"sized\" = threads sized to the usable cores, idle workers sleeping.\n",
      seconds, rounds, all);

  for (const auto& [name, work] : engines) {
    std::printf("\n== %s\n", name.c_str());
    std::map<std::string, std::vector<double>> times, loads;
    std::map<std::string, std::string> texts;
    bool same = true;
    for (int r = 0; r < rounds; ++r) {
      std::vector<std::size_t> order{0, 1, 2, 3};
      if (r % 2) std::reverse(order.begin(), order.end());
      for (std::size_t i : order) {
        const auto& c = configs[i];
        auto out = run_confined(c.cores, c.library_defaults, work, samples);
        if (!out.ok) std::printf("  %s: %s\n", c.name.c_str(), out.text.c_str());
        times[c.name].push_back(out.transcribe_s);
        loads[c.name].push_back(out.load_s);
        if (texts.contains(c.name) && texts[c.name] != out.text) same = false;
        texts[c.name] = out.text;
      }
    }
    for (const auto& [n, t] : texts) same = same && t == texts.begin()->second;
    std::printf("  %-22s %12s %12s   runs (s)\n", "configuration", "transcribe", "load");
    for (const auto& c : configs) {
      std::string runs;
      for (double t : times[c.name]) runs += (runs.empty() ? "" : " ") + std::to_string(t).substr(0, 5);
      std::printf("  %-22s %10.0f ms %10.0f ms   %s\n", c.name.c_str(), median(times[c.name]) * 1000,
                  median(loads[c.name]) * 1000, runs.c_str());
    }
    std::printf("  2 cores: library / sized = %.1fx; sized: 2 cores / all = %.1fx; texts %s (\"%s\")\n",
                median(times["2 cores, library"]) / median(times["2 cores, sized"]),
                median(times["2 cores, sized"]) / median(times[configs[1].name]), same ? "equal" : "DIFFER",
                texts.begin()->second.substr(0, 60).c_str());
  }
  return 0;
}
