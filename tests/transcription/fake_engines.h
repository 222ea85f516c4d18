#pragma once
// Engines with the shape of sonorel's, for testing the engine cache without models. Every
// operation is written to a shared journal; a model path whose name starts with "bad" fails to
// load; a transcription can be held open to test what waits on the engine lock; the samples of
// the last transcription are kept.
#include <filesystem>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "sonorel/moonshine.h"
#include "sonorel/parakeet.h"
#include "sonorel/transcription_engine.h"
#include "sonorel/whisper.h"

namespace voxquill_test {

struct Journal {
  std::mutex mutex;
  std::vector<std::string> entries;
  std::string text = "  fake transcript \n";
  std::vector<float> samples;                    // what the last transcription received
  std::vector<std::thread::id> threads;          // where each transcription ran
  std::optional<std::shared_future<void>> hold;  // transcriptions wait for it when set
  std::promise<void> transcribing;               // set when a held transcription has started

  void add(std::string e) {
    std::lock_guard lock(mutex);
    entries.push_back(std::move(e));
  }
  std::vector<std::string> take() {
    std::lock_guard lock(mutex);
    return std::exchange(entries, {});
  }
  static Journal& get() {
    static Journal j;
    return j;
  }
};

template <const char* Name, class Load, class Transcribe>
class FakeEngine {
 public:
  using LoadParams = Load;
  using TranscribeParams = Transcribe;

  FakeEngine() = default;
  FakeEngine(FakeEngine&& o) noexcept : path_(std::exchange(o.path_, std::nullopt)) {}
  FakeEngine& operator=(FakeEngine&& o) noexcept {
    path_ = std::exchange(o.path_, std::nullopt);
    return *this;
  }
  ~FakeEngine() {
    if (path_) Journal::get().add(std::string("drop ") + Name + " " + path_->string());
  }

  sonorel::EngineResult<void> load_model_with_params(const std::filesystem::path& path, Load params) {
    Journal::get().add(std::string("load ") + Name + " " + path.string() + describe(params));
    if (path.filename().string().starts_with("bad"))
      return std::unexpected(sonorel::EngineError::message("no such model"));
    path_ = path;
    return {};
  }
  sonorel::EngineResult<sonorel::Transcript> transcribe_samples(std::vector<float> samples,
                                                                std::optional<Transcribe> params) {
    auto& j = Journal::get();
    j.add(std::string("transcribe ") + Name + " " + std::to_string(samples.size()) +
          (params ? " params" : " defaults"));
    {
      std::lock_guard lock(j.mutex);
      j.samples = samples;
      j.threads.push_back(std::this_thread::get_id());
    }
    if (j.hold) {
      j.transcribing.set_value();
      j.hold->wait();
    }
    if (!path_) return std::unexpected(sonorel::EngineError::message("Model not loaded. Call load_model() first."));
    if (samples.empty()) return std::unexpected(sonorel::EngineError::message("fake engine refuses silence"));
    return sonorel::Transcript{j.text, std::nullopt};
  }
  void unload_model() noexcept {
    if (path_) Journal::get().add(std::string("unload ") + Name + " " + path_->string());
    path_.reset();
  }

 private:
  static std::string describe(const sonorel::WhisperLoadParams& p) { return p.use_gpu ? " gpu" : " cpu"; }
  static std::string describe(const sonorel::ParakeetLoadParams& p) { return p.quantized ? " int8" : " f32"; }
  static std::string describe(const sonorel::MoonshineLoadParams& p) {
    return " variant " + std::to_string(static_cast<int>(p.variant));
  }

  std::optional<std::filesystem::path> path_;
};

inline constexpr char kWhisperName[] = "whisper";
inline constexpr char kParakeetName[] = "parakeet";
inline constexpr char kMoonshineName[] = "moonshine";

struct FakeEngines {
  using Whisper = FakeEngine<kWhisperName, sonorel::WhisperLoadParams, sonorel::WhisperTranscribeParams>;
  using Parakeet = FakeEngine<kParakeetName, sonorel::ParakeetLoadParams, sonorel::ParakeetTranscribeParams>;
  using Moonshine = FakeEngine<kMoonshineName, sonorel::MoonshineLoadParams, sonorel::MoonshineTranscribeParams>;
};

}  // namespace voxquill_test
