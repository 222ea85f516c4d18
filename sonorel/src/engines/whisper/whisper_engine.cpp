/*
 * Loads a whisper.cpp model and turns audio samples into a transcript with timed segments. Loading
 * checks the path and the file, builds a context and a separate decoding state, and only then
 * replaces what the engine held. Transcribing needs that state, checks its inputs, runs the
 * decoder and copies the segments out of the state. Library failures, whether null results, return
 * codes or exceptions, come back as error values.
 */
#include "sonorel/whisper.h"

#include <algorithm>
#include <exception>
#include <string>
#include <utility>

#include "log/logger.h"

#include "engines/engine_threads.h"
#include "engines/whisper/whisper_log_bridge.h"
#include "engines/whisper/whisper_model_file_check.h"
#include "engines/whisper/whisper_return_codes.h"
#include "engines/whisper/whisper_text.h"
#include "engines/whisper/whisper_times.h"
#include "sonorel/transcription_engine.h"
#include "whisper.h"

namespace sonorel {

using namespace engines;
using namespace engines::whisper;
namespace {

// Used only to turn a sample count into seconds (32000 samples are 2 s); nothing here resamples
// the input.
constexpr float kSampleRate = 16000.0f;
constexpr std::size_t kDtwMemSize = 128u * 1024u * 1024u;
// whisper.cpp's own ceiling for its default thread count.
constexpr std::size_t kMaxThreads = 4;

EngineError error(WhisperErrorCode code) {
  return EngineError(WhisperError(code));
}

// The decoding state holds its own reference to the context, so the context outlives it
// whatever order the owners are dropped in.
struct StateHandle {
  whisper_state* state = nullptr;
  std::shared_ptr<whisper_context> context;

  StateHandle(whisper_state* s, std::shared_ptr<whisper_context> c) : state(s), context(std::move(c)) {}
  // The destructor frees a raw pointer, so a copy would free the same state twice.
  StateHandle(const StateHandle&) = delete;
  StateHandle& operator=(const StateHandle&) = delete;
  ~StateHandle() {
    // The state is freed while this handle's context reference still holds; the reference is
    // dropped after it.
    whisper_free_state(state);
    context.reset();
  }
};

whisper_context_params context_params(const WhisperLoadParams& params) {
  // Starting from the library's defaults gives any field not set below a defined value.
  whisper_context_params p = whisper_context_default_params();
  p.use_gpu = params.use_gpu;
  p.flash_attn = false;
  p.gpu_device = 0;
  p.dtw_token_timestamps = false;
  p.dtw_aheads_preset = WHISPER_AHEADS_NONE;
  p.dtw_n_top = -1;
  p.dtw_aheads = whisper_aheads{0, nullptr};
  p.dtw_mem_size = kDtwMemSize;
  return p;
}

// whisper.cpp counts the machine's cores, not the ones this process may run on; more threads than
// usable cores leave its workers spinning at barriers for threads that are not running.
int whisper_thread_count(int library_default) {
  const auto threads = engine_threads();
  // A count of 0 leaves the library's own choice in place. Otherwise 2 gives 2 threads and 16
  // gives 4.
  if (threads.count == 0) return library_default;
  return static_cast<int>(std::min(threads.count, kMaxThreads));
}

}  // namespace

struct WhisperEngine::Impl {
  std::optional<std::filesystem::path> model_path;
  // A non-null state is what is_loaded and transcribe_samples take as "a model is loaded".
  std::unique_ptr<StateHandle> state;
  std::shared_ptr<whisper_context> context;

  void unload() noexcept {
    model_path.reset();
    state.reset();
    context.reset();
  }
};

WhisperEngine::WhisperEngine() : impl_(std::make_unique<Impl>()) {
  // Runs before this engine makes any other whisper.cpp call, so the output of its first load
  // already goes to the logger.
  install_whisper_log_bridge();
}
WhisperEngine::~WhisperEngine() {
  unload_model();
}
// Leaves the source with a null impl_, which is why the other methods test it and loading creates
// it anew.
WhisperEngine::WhisperEngine(WhisperEngine&&) noexcept = default;
WhisperEngine& WhisperEngine::operator=(WhisperEngine&& other) noexcept {
  // Without this test, assigning an engine to itself would unload its model.
  if (this != &other) {
    unload_model();
    impl_ = std::move(other.impl_);
  }
  return *this;
}

EngineResult<void> WhisperEngine::load_model_with_params(const std::filesystem::path& model_path,
                                                         WhisperLoadParams params) {
  static constexpr Logger logger("sonorel::engines::whisper");
  const std::string& native = model_path.native();
  if (find_utf8_fault(native)) return std::unexpected(error(WhisperErrorCode::InvalidModelPath));
  // The library receives a C string, which would end at the first null byte and name a different
  // file.
  if (const auto nul = native.find('\0'); nul != std::string::npos)
    return std::unexpected(EngineError(WhisperError::null_byte(nul)));

  // Runs before whisper.cpp opens the file, because ggml aborts the process on some contents
  // instead of returning an error.
  if (auto checked = check_whisper_model_file(model_path); !checked) {
    logger.warn("Refusing model file {}: {}", native, checked.error());
    return std::unexpected(EngineError(WhisperError::init_error(std::move(checked.error()))));
  }

  // The new model is built in locals, so a failed load leaves the previous one usable. While a
  // reload runs, both models are in memory.
  std::shared_ptr<whisper_context> context;
  whisper_state* raw_state = nullptr;
  try {
    whisper_context* raw = whisper_init_from_file_with_params_no_state(native.c_str(), context_params(params));
    if (raw == nullptr)
      return std::unexpected(
          EngineError(WhisperError::init_error("whisper.cpp could not build a context from the file")));
    // Owned before the state is created: if whisper_init_state throws or returns null, the context
    // is still released through whisper_free.
    context = std::shared_ptr<whisper_context>(raw, &whisper_free);
    raw_state = whisper_init_state(raw);
  } catch (const std::exception& e) {
    logger.warn("whisper.cpp failed to load {}: {}", native, e.what());
    return std::unexpected(EngineError(WhisperError::init_error(std::string("whisper.cpp failed: ") + e.what())));
  }
  if (raw_state == nullptr)
    return std::unexpected(EngineError(WhisperError::init_error("whisper.cpp could not allocate a decoding state")));

  if (!impl_) impl_ = std::make_unique<Impl>();
  auto state = std::make_unique<StateHandle>(raw_state, context);
  // Drops the engine's reference to the old context; replacing the state on the next line then
  // frees the old state first and its context after it.
  impl_->context.reset();
  impl_->state = std::move(state);
  impl_->context = std::move(context);
  impl_->model_path = model_path;
  return {};
}

EngineResult<Transcript> WhisperEngine::transcribe_samples(std::vector<float> samples,
                                                           std::optional<WhisperTranscribeParams> given) {
  if (!impl_ || !impl_->state) return std::unexpected(EngineError::message(kModelNotLoaded));
  const WhisperTranscribeParams params = given.value_or(WhisperTranscribeParams{});

  // The string is passed on as a C string, so a null byte inside it would silently cut it short.
  if (params.language && params.language->find('\0') != std::string::npos)
    return std::unexpected(error(WhisperErrorCode::NullByteInLanguage));
  if (params.initial_prompt && params.initial_prompt->find('\0') != std::string::npos)
    return std::unexpected(error(WhisperErrorCode::NullByteInPrompt));
  // With no samples whisper.cpp skips the spectrogram and decodes the previous call's.
  if (auto refused = error_for_sample_count(samples.size())) return std::unexpected(EngineError(*refused));

  whisper_full_params full = whisper_full_default_params(WHISPER_SAMPLING_BEAM_SEARCH);
  full.beam_search.beam_size = 3;
  full.beam_search.patience = -1.0f;
  // `full` only borrows the characters of the language and the prompt, so `params` must stay alive
  // until the decoding call returns. A null language makes whisper.cpp detect it.
  full.language = params.language ? params.language->c_str() : nullptr;
  full.translate = params.translate;
  full.print_special = params.print_special;
  full.print_progress = params.print_progress;
  full.print_realtime = params.print_realtime;
  full.print_timestamps = params.print_timestamps;
  full.suppress_blank = params.suppress_blank;
  full.suppress_nst = params.suppress_non_speech_tokens;
  full.no_speech_thold = params.no_speech_thold;
  if (params.initial_prompt) full.initial_prompt = params.initial_prompt->c_str();
  full.n_threads = whisper_thread_count(full.n_threads);

  whisper_context* context = impl_->context.get();
  whisper_state* state = impl_->state->state;
  // Fits in an int because error_for_sample_count has refused anything larger.
  const int n_samples = static_cast<int>(samples.size());
  const float duration = static_cast<float>(samples.size()) / kSampleRate;

  int rc = 0;
  try {
    // Results go into the engine's own state, since the context was created without one; the loop
    // below reads them from there.
    rc = whisper_full_with_state(context, state, full, samples.data(), n_samples);
  } catch (const std::exception& e) {
    return std::unexpected(EngineError::message(std::string("whisper.cpp failed: ") + e.what()));
  }
  if (auto failed = error_for_full_return_code(rc)) return std::unexpected(EngineError(*failed));

  std::vector<TranscriptSegment> segments;
  std::string text;
  const int n_segments = whisper_full_n_segments_from_state(state);
  for (int i = 0; i < n_segments; ++i) {
    const char* raw = whisper_full_get_segment_text_from_state(state, i);
    // One unreadable segment fails the whole call; the segments gathered so far are discarded.
    if (raw == nullptr) return std::unexpected(error(WhisperErrorCode::NullPointer));
    const std::string_view piece(raw);
    if (auto fault = find_utf8_fault(piece))
      return std::unexpected(EngineError(WhisperError::invalid_utf8(fault->valid_up_to, fault->length)));
    // whisper.cpp reports times that can lie before the audio (t0 = -100726 without
    // timestamps) or past its end; segments are kept inside the audio.
    segments.push_back(TranscriptSegment{
        .start = segment_seconds(whisper_full_get_segment_t0_from_state(state, i), duration),
        .end = segment_seconds(whisper_full_get_segment_t1_from_state(state, i), duration),
        .text = std::string(piece),
    });
    // Pieces are joined without a separator. Only the joined text is trimmed, so each segment
    // keeps its outer spaces.
    text += piece;
  }
  return Transcript{.text = trim_unicode_whitespace(text), .segments = std::move(segments)};
}

void WhisperEngine::unload_model() noexcept {
  if (impl_) impl_->unload();
}

std::optional<std::filesystem::path> WhisperEngine::model_path() const {
  return impl_ ? impl_->model_path : std::nullopt;
}

bool WhisperEngine::is_loaded() const {
  return impl_ && impl_->state != nullptr;
}

static_assert(TranscriptionEngine<WhisperEngine>);

}  // namespace sonorel
