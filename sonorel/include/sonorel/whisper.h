#pragma once
// WhisperEngine: speech to text with one whisper.cpp model file (ggml format).
//
//   sonorel::WhisperEngine engine;
//   if (auto ok = engine.load_model_with_params("/models/ggml-base.en.bin", {.use_gpu = false}); !ok) {
//       // display(): "Failed to create a new whisper context."; source(): why, when it is known
//       report(ok.error().display(), ok.error().source());
//       return;
//   }
//   sonorel::WhisperTranscribeParams params;          // the defaults below, adjusted field by field
//   params.language = "en";
//   auto t = engine.transcribe_samples(std::move(samples16k), params);
//   if (t) use(t->text);                               // trimmed; t->segments holds one untrimmed
//                                                      // entry per decoded segment, times in seconds
//
// Loading checks the model file before whisper.cpp reads it (whisper.cpp itself can abort or hang
// on damaged files), then builds the new context and its one decoding state completely before the
// old model is released, so a failed load leaves the previous model in place. A transcription
// runs on as many threads as the cores the process may use, at most 4. Not thread-safe:
// callers serialise all calls (the decoding state is shared by every transcription).
//
// Failures (all returned as an EngineError holding a WhisperError, except where noted):
//   load_model_with_params
//     InvalidModelPath    the path is not valid UTF-8
//     NullByteInString    the path holds a NUL byte
//     InitError           the file was refused (missing, unreadable, not a model, damaged) or
//                         whisper.cpp built no context or state; source() says which
//   transcribe_samples
//     "Model not loaded. Call load_model() first." (a MessageError) without a loaded model
//     NullByteInLanguage, NullByteInPrompt
//     NoSamples, TooManySamples      no samples, or more than whisper.cpp can index
//     SpectrogramError, EncodeError, DecodeError, GenericError   whisper.cpp's own failures
//     NullPointer, InvalidUtf8       a segment text whisper.cpp gave back was null or not UTF-8
//     "whisper.cpp failed: ..." (a MessageError) when whisper.cpp throws
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sonorel/transcription_engine.h"

namespace sonorel {

struct WhisperLoadParams {
  bool use_gpu = false;  // let whisper.cpp use its GPU back end
};

// The member initialisers are the defaults that apply when no record is given.
struct WhisperTranscribeParams {
  std::optional<std::string> language;  // a language code; absent = automatic detection
  std::optional<std::string> initial_prompt;
  bool translate = false;
  bool print_special = false;
  bool print_progress = false;
  bool print_realtime = false;
  bool print_timestamps = false;
  bool suppress_blank = true;
  bool suppress_non_speech_tokens = true;
  float no_speech_thold = 0.2f;
};

enum class WhisperErrorCode {
  InvalidModelPath,  // the path is not valid UTF-8
  NullByteInString,  // NUL inside the model path; `index` is its byte position
  InitError,         // whisper.cpp gave no context or no state (or the file was refused)
  NullByteInLanguage,
  NullByteInPrompt,
  NoSamples,
  TooManySamples,    // more samples than whisper.cpp can index
  SpectrogramError,  // whisper_full_with_state returned -1
  EncodeError,       // ... returned 7
  DecodeError,       // ... returned 8
  GenericError,      // ... returned any other nonzero code; `code` holds it
  NullPointer,       // a segment text was null
  InvalidUtf8,       // `index` = valid prefix length; `length` = bad sequence length, or
                     // absent when the text ends inside an incomplete sequence
};

// The errors of the whisper.cpp wrapper, one kind with a code and the numbers its text needs.
class WhisperError final : public ErrorKind {
 public:
  explicit WhisperError(WhisperErrorCode code) : code_(code) {}
  WhisperErrorCode code() const { return code_; }

  static WhisperError null_byte(std::size_t index);
  static WhisperError generic(int code);
  static WhisperError invalid_utf8(std::size_t index, std::optional<std::size_t> length);
  // InitError with the reason the model could not be used (e.g. why its file was refused).
  static WhisperError init_error(std::string reason);

  // The reason behind the message, when one is known; empty otherwise. Also source().
  const std::string& detail() const { return detail_; }

  std::string display() const override;
  std::optional<std::string> source() const override;

 private:
  WhisperErrorCode code_;
  std::size_t index_ = 0;
  std::optional<std::size_t> length_;
  int return_code_ = 0;
  std::string detail_;
};

class WhisperEngine {
 public:
  using LoadParams = WhisperLoadParams;
  using TranscribeParams = WhisperTranscribeParams;

  WhisperEngine();
  ~WhisperEngine();
  WhisperEngine(WhisperEngine&&) noexcept;
  WhisperEngine& operator=(WhisperEngine&&) noexcept;
  WhisperEngine(const WhisperEngine&) = delete;
  WhisperEngine& operator=(const WhisperEngine&) = delete;

  EngineResult<void> load_model_with_params(const std::filesystem::path& model_path, WhisperLoadParams params);
  EngineResult<Transcript> transcribe_samples(std::vector<float> samples,
                                              std::optional<WhisperTranscribeParams> params);
  void unload_model() noexcept;

  // The file the loaded model came from; absent while empty.
  std::optional<std::filesystem::path> model_path() const;
  bool is_loaded() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace sonorel
