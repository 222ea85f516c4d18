/*
 * Runs speech recognition with three ONNX sessions and a vocabulary. Samples pass through the
 * preprocessor and the encoder once per batch; then the joint decoder runs repeatedly over each
 * item's encoder frames, picking the best token each time. Its two state tensors and the last
 * emitted token link one step to the next and start afresh for each item. The chosen tokens are
 * finally joined into cleaned text, with a time taken from the frame where each was emitted.
 * Failures along the way are returned as ParakeetError values.
 */
#include "engines/parakeet/parakeet_model.h"

// PCRE2 needs this before its header is included; it maps the generic names such as pcre2_compile
// to the 8-bit functions, which fit UTF-8 text.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "engines/argmax.h"
#include "engines/parakeet/parakeet_vocabulary.h"
#include "log/logger.h"
#include "ort/ort_runtime.h"

namespace sonorel::engines::parakeet {
namespace {

constexpr Logger logger("sonorel::engines::parakeet::model");

// A decoder state is at most this many floats; real models use a few thousand. A larger
// declared shape comes from a damaged file.
constexpr std::size_t kMaxStateElements = std::size_t{1} << 24;

// When `buffer` is in use, `value` points into its heap block. Moving a State keeps that block at
// the same address, so the tensor stays bound; changing the size of the buffer could break it.
struct State {
  std::vector<float> buffer;  // backs `value` for the zero state; empty for a run's outputs
  ort::Value value;
};

ParakeetError ort_error(const ort::OrtFailure& f) {
  return ParakeetError::ort(f.message);
}

// Checks that an output is an f32 tensor and returns its shape and data.
ParakeetResult<std::pair<ort::TensorInfo, const float*>> read_f32(const ort::Value& value) {
  // The element type is checked before the data pointer is cast, and the element count before
  // anyone computes offsets from the shape. The returned pointer belongs to `value`, which must
  // outlive its use.
  auto info = value.info();
  if (!info) return std::unexpected(ort_error(info.error()));
  if (info->element_type != ort::c::kElementFloat) {
    return std::unexpected(
        ParakeetError::ort(fmt::format("expected a tensor of f32, got element type {}", info->element_type)));
  }
  if (!info->element_count())
    return std::unexpected(ParakeetError::shape("invalid tensor shape " + info->shape_text()));
  auto data = value.data();
  if (!data) return std::unexpected(ort_error(data.error()));
  return std::pair{std::move(*info), static_cast<const float*>(*data)};
}

ParakeetResult<ort::Outputs> run(ort::Session& session, std::span<const ort::NamedInput> inputs,
                                 std::span<const std::string> outputs) {
  // Ask only for declared outputs: the runtime refuses undeclared names with a less useful error.
  for (const auto& name : outputs) {
    if (!session.has_output(name)) return std::unexpected(ParakeetError::output_not_found(name));
  }
  auto result = session.run(inputs, outputs);
  if (!result) return std::unexpected(ort_error(result.error()));
  return std::move(*result);
}

}  // namespace

ParakeetResult<ort::Session> load_parakeet_session(const std::filesystem::path& directory, std::string_view stem,
                                                   bool quantized) {
  const std::string quantized_name = fmt::format("{}.int8.onnx", stem);
  const std::string regular_name = fmt::format("{}.onnx", stem);
  std::string chosen = regular_name;
  if (quantized) {
    std::error_code ec;
    // A missing int8 file, or one whose status cannot be read, is not an error: the regular file
    // is tried instead. Only a failure to open the chosen file is returned.
    auto st = std::filesystem::status(directory / quantized_name, ec);
    if (!ec && std::filesystem::exists(st)) {
      chosen = quantized_name;
      logger.info("Loading quantized model from {}...", chosen);
    } else {
      logger.info("Quantized model not found, loading regular model from {}...", chosen);
    }
  } else {
    logger.info("Loading model from {}...", chosen);
  }
  auto session = ort::Session::open(directory / chosen);
  if (!session) return std::unexpected(ort_error(session.error()));
  for (const auto& input : session->inputs()) {
    logger.info("Model '{}' input: name={}, type={}", chosen, input.name, input.describe());
  }
  return std::move(*session);
}

std::string clean_parakeet_text(std::string_view text) {
  struct Pattern {
    pcre2_code* code = nullptr;
    Pattern() {
      int error = 0;
      PCRE2_SIZE offset = 0;
      // The three alternatives are tried in order. The first drops whitespace at the very start,
      // the second drops it where no word character follows, and the third captures it before a
      // word character. Only the third sets group 1, which is how the loop knows to write a space.
      code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(R"(\A\s|\s\B|(\s)\b)"), PCRE2_ZERO_TERMINATED,
                           PCRE2_UTF | PCRE2_UCP, &error, &offset, nullptr);
    }
    ~Pattern() { pcre2_code_free(code); }
  };
  // Compiled once on the first call and shared by later ones; C++ makes this initialization
  // thread-safe. If compilation fails, text is returned unchanged.
  static const Pattern pattern;
  if (!pattern.code) return std::string(text);

  std::unique_ptr<pcre2_match_data, void (*)(pcre2_match_data*)> match(
      pcre2_match_data_create_from_pattern(pattern.code, nullptr), pcre2_match_data_free);
  if (!match) return std::string(text);
  const auto* subject = reinterpret_cast<PCRE2_SPTR>(text.data());
  std::string out;
  out.reserve(text.size());
  PCRE2_SIZE offset = 0;
  // For " Hello , world" the first space is dropped, the one before the comma is dropped, and the
  // one before "world" is kept, giving "Hello, world". In "a  b" the first space is followed by
  // another space and goes, so one remains.
  while (offset < text.size()) {
    int rc = pcre2_match(pattern.code, subject, text.size(), offset, 0, match.get(), nullptr);
    // A negative result means no further match or an error such as invalid UTF-8. Either way the
    // rest of the text is appended as it is after the loop.
    if (rc < 0) break;
    const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(match.get());
    out.append(text.substr(offset, ov[0] - offset));
    // ov[0] and ov[1] bound the whole match, and ov[2] is the start of group 1. Writing a plain
    // space here also turns a tab or line break into a space.
    if (rc >= 2 && ov[2] != PCRE2_UNSET) out.push_back(' ');
    // Every alternative consumes one whitespace character, so the scan always advances.
    offset = ov[1];
  }
  if (offset < text.size()) out.append(text.substr(offset));
  return out;
}

// create() fills this struct by position, so the order of the fields must match the initializer
// there.
struct ParakeetModel::Impl {
  ort::Session encoder;
  ort::Session decoder_joint;
  ort::Session preprocessor;
  ParakeetVocabulary vocabulary;
  std::int32_t blank_idx = 0;
  std::size_t vocab_size = 0;

  // The model holds its Impl through a unique_ptr, so moving a model does not run this; the line
  // is logged once when the loaded data is really destroyed.
  ~Impl() { logger.debug("Dropping ParakeetModel with {} vocab tokens", vocabulary.size()); }

  ParakeetResult<std::pair<ort::Value, ort::Value>> preprocess(std::span<const float> waveforms,
                                                               std::span<const std::int64_t> lengths);
  ParakeetResult<std::pair<ort::Value, ort::Value>> encode(ort::Value features, ort::Value features_lens);
  ParakeetResult<std::pair<State, State>> create_decoder_state() const;
};

ParakeetResult<std::pair<ort::Value, ort::Value>> ParakeetModel::Impl::preprocess(
    std::span<const float> waveforms, std::span<const std::int64_t> lengths) {
  logger.trace("Running preprocessor inference...");
  const auto& rt = preprocessor.runtime();
  const auto batch = static_cast<std::int64_t>(lengths.size());
  // All items in a batch share one row length: 32000 samples with two lengths give the shape [2,
  // 16000]. The division also avoids a zero divisor when there are no lengths.
  const auto samples = static_cast<std::int64_t>(lengths.empty() ? 0 : waveforms.size() / lengths.size());
  const std::int64_t wave_shape[] = {batch, samples};
  const std::int64_t lens_shape[] = {batch};
  // The runtime only reads its inputs; wrapping the caller's samples avoids a copy.
  auto wave = ort::Value::over(rt, const_cast<float*>(waveforms.data()), waveforms.size() * sizeof(float), wave_shape,
                               ort::c::kElementFloat);
  if (!wave) return std::unexpected(ort_error(wave.error()));
  // Both tensors borrow the caller's memory, so the spans must stay valid until the run below is
  // over.
  auto lens = ort::Value::over(rt, const_cast<std::int64_t*>(lengths.data()), lengths.size() * sizeof(std::int64_t),
                               lens_shape, ort::c::kElementInt64);
  if (!lens) return std::unexpected(ort_error(lens.error()));
  const ort::NamedInput inputs[] = {{"waveforms", &*wave}, {"waveforms_lens", &*lens}};
  static const std::string names[] = {"features", "features_lens"};
  auto out = run(preprocessor, inputs, names);
  if (!out) return std::unexpected(out.error());
  return std::pair{out->take("features"), out->take("features_lens")};
}

// Takes over the two tensors made by preprocess(). The input names differ from the names under
// which they were produced, so they are bound anew here.
ParakeetResult<std::pair<ort::Value, ort::Value>> ParakeetModel::Impl::encode(ort::Value features,
                                                                              ort::Value features_lens) {
  logger.trace("Running encoder inference...");
  const ort::NamedInput inputs[] = {{"audio_signal", &features}, {"length", &features_lens}};
  static const std::string names[] = {"outputs", "encoded_lengths"};
  auto out = run(encoder, inputs, names);
  if (!out) return std::unexpected(out.error());
  return std::pair{out->take("outputs"), out->take("encoded_lengths")};
}

ParakeetResult<std::pair<State, State>> ParakeetModel::Impl::create_decoder_state() const {
  auto make = [&](const char* name) -> ParakeetResult<State> {
    // The sizes come from the decoder's declared inputs, so models with other state sizes work
    // without a code change.
    const auto* input = decoder_joint.input(name);
    if (!input) return std::unexpected(ParakeetError::input_not_found(name));
    if (!input->is_tensor() || input->dims.size() < 3) return std::unexpected(ParakeetError::tensor_shape(name));
    const std::int64_t d0 = input->dims[0];
    const std::int64_t d2 = input->dims[2];
    // Negative dimensions cannot size a buffer. The limit is tested by division, so the product d0
    // * d2 is never computed when it would be too large; a zero d0 skips the division.
    if (d0 < 0 || d2 < 0 || (d0 != 0 && static_cast<std::uint64_t>(d2) > kMaxStateElements / d0)) {
      return std::unexpected(ParakeetError::tensor_shape(name));
    }
    // The middle axis is the batch and is fixed at 1, because items are decoded one by one.
    // Dimensions 2 and 640 give 1280 zeros in the shape [2, 1, 640].
    auto tensor = ort::make_tensor<float>(decoder_joint.runtime(), std::vector<float>(d0 * d2, 0.0f), {d0, 1, d2});
    if (!tensor) return std::unexpected(ort_error(tensor.error()));
    return State{std::move(tensor->buffer), std::move(tensor->value)};
  };
  auto s1 = make("input_states_1");
  if (!s1) return std::unexpected(s1.error());
  auto s2 = make("input_states_2");
  if (!s2) return std::unexpected(s2.error());
  return std::pair{std::move(*s1), std::move(*s2)};
}

ParakeetModel::ParakeetModel(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
ParakeetModel::~ParakeetModel() = default;
ParakeetModel::ParakeetModel(ParakeetModel&&) noexcept = default;
ParakeetModel& ParakeetModel::operator=(ParakeetModel&&) noexcept = default;

// These accessors read through impl_, which is null after a move, so they must not be called on a
// moved-from model.
const ParakeetVocabulary& ParakeetModel::vocabulary() const {
  return impl_->vocabulary;
}
std::int32_t ParakeetModel::blank_idx() const {
  return impl_->blank_idx;
}
std::size_t ParakeetModel::vocab_size() const {
  return impl_->vocab_size;
}

ParakeetResult<ParakeetModel> ParakeetModel::create(const std::filesystem::path& directory, bool quantized) {
  auto encoder = load_parakeet_session(directory, "encoder-model", quantized);
  if (!encoder) return std::unexpected(encoder.error());
  auto decoder = load_parakeet_session(directory, "decoder_joint-model", quantized);
  if (!decoder) return std::unexpected(decoder.error());
  // The preprocessor is always loaded from its regular file, whatever `quantized` says.
  auto preprocessor = load_parakeet_session(directory, "nemo128", false);
  if (!preprocessor) return std::unexpected(preprocessor.error());

  const auto vocab_path = directory / "vocab.txt";
  std::ifstream file(vocab_path, std::ios::binary);
  if (!file)
    return std::unexpected(ParakeetError::io(fmt::format("{}: {}", vocab_path.string(), std::strerror(errno))));
  std::ostringstream text;
  text << file.rdbuf();
  if (file.bad()) return std::unexpected(ParakeetError::io(fmt::format("{}: read failed", vocab_path.string())));
  auto vocab = ParakeetVocabulary::parse(text.view());
  // Vocabulary problems, including a missing blank token, are reported with the I/O kind.
  if (!vocab) return std::unexpected(ParakeetError::io(vocab.error()));
  // Decoding cannot work without the blank token: it is the first decoder input and the signal to
  // go on to the next frame.
  const auto blank = vocab->blank_idx();
  if (!blank) return std::unexpected(ParakeetError::io("Missing <blk> token in vocabulary"));
  logger.info("Loaded vocabulary with {} tokens, blank_idx={}", vocab->size(), *blank);

  auto impl = std::unique_ptr<Impl>(
      new Impl{std::move(*encoder), std::move(*decoder), std::move(*preprocessor), std::move(*vocab), *blank, 0});
  // Set after construction, because the vocabulary has been moved into impl by then and the local
  // one must no longer be read.
  impl->vocab_size = impl->vocabulary.size();
  return ParakeetModel(std::move(impl));
}

ParakeetResult<RecognizedUtterance> ParakeetModel::transcribe_samples(std::span<const float> samples) {
  // A single recording is a batch of one whose only length is the full sample count.
  const std::int64_t lengths[] = {static_cast<std::int64_t>(samples.size())};
  auto batch = recognize_batch(samples, lengths);
  if (!batch) return std::unexpected(batch.error());
  if (batch->empty()) return std::unexpected(ParakeetError::io("No transcription result returned"));
  return std::move(batch->front());
}

ParakeetResult<std::vector<RecognizedUtterance>> ParakeetModel::recognize_batch(std::span<const float> waveforms,
                                                                                std::span<const std::int64_t> lengths) {
  auto& m = *impl_;
  auto features = m.preprocess(waveforms, lengths);
  if (!features) return std::unexpected(features.error());
  auto encoded = m.encode(std::move(features->first), std::move(features->second));
  if (!encoded) return std::unexpected(encoded.error());

  // The pointers read from `encoded` here and below refer to its tensors, so it has to live until
  // the last item is decoded.
  auto enc = read_f32(encoded->first);
  if (!enc) return std::unexpected(enc.error());
  const auto& enc_shape = enc->first.shape;
  if (enc_shape.size() != 3)
    return std::unexpected(ParakeetError::shape("encoder outputs must have 3 axes, got " + enc->first.shape_text()));
  const auto batch = static_cast<std::size_t>(enc_shape[0]);
  const auto width = static_cast<std::size_t>(enc_shape[1]);
  const auto frames = static_cast<std::size_t>(enc_shape[2]);

  auto lens_info = encoded->second.info();
  if (!lens_info) return std::unexpected(ort_error(lens_info.error()));
  if (lens_info->element_type != ort::c::kElementInt64)
    return std::unexpected(ParakeetError::ort("encoded_lengths is not a tensor of i64"));
  // One length is read per batch item below, so a shorter tensor would be read past its end.
  if (lens_info->element_count().value_or(0) < batch)
    return std::unexpected(ParakeetError::shape("encoded_lengths has fewer entries than the batch"));
  auto lens_data = encoded->second.data();
  if (!lens_data) return std::unexpected(ort_error(lens_data.error()));
  const auto* encoded_lengths = static_cast<const std::int64_t*>(*lens_data);

  const auto& rt = m.decoder_joint.runtime();
  // Step inputs are rewritten in place before every run; the values stay bound to the buffers.
  std::vector<float> frame(width);
  std::vector<std::int32_t> target(1, 0);
  std::vector<std::int32_t> target_length(1, 1);
  const std::int64_t frame_shape[] = {1, static_cast<std::int64_t>(width), 1};
  const std::int64_t target_shape[] = {1, 1};
  const std::int64_t length_shape[] = {1};
  auto frame_value =
      ort::Value::over(rt, frame.data(), frame.size() * sizeof(float), frame_shape, ort::c::kElementFloat);
  auto target_value = ort::Value::over(rt, target.data(), sizeof(std::int32_t), target_shape, ort::c::kElementInt32);
  auto length_value =
      ort::Value::over(rt, target_length.data(), sizeof(std::int32_t), length_shape, ort::c::kElementInt32);
  if (!frame_value) return std::unexpected(ort_error(frame_value.error()));
  if (!target_value) return std::unexpected(ort_error(target_value.error()));
  if (!length_value) return std::unexpected(ort_error(length_value.error()));
  static const std::string step_outputs[] = {"outputs", "output_states_1", "output_states_2"};

  std::vector<RecognizedUtterance> results;
  for (std::size_t b = 0; b < batch; ++b) {
    const float* item = enc->second + b * width * frames;
    // A length past the last frame would read outside the encoder output.
    const auto declared = static_cast<std::uint64_t>(encoded_lengths[b]);
    const std::size_t length = declared > frames ? frames : static_cast<std::size_t>(declared);
    if (declared > frames) logger.warn("Encoded length {} exceeds {} frames; clamping", encoded_lengths[b], frames);

    // Fresh zero states keep one item's speech from influencing the next.
    auto states = m.create_decoder_state();
    if (!states) return std::unexpected(states.error());
    std::vector<std::int32_t> tokens;
    std::vector<std::size_t> frame_of_token;
    std::size_t t = 0;
    std::size_t emitted = 0;
    while (t < length) {
      logger.trace("Running decoder inference...");
      // Frames are not contiguous in the [B, D, T] layout, so one value is gathered from each
      // feature row. With 100 frames, feature 2 of frame 3 is at item[203].
      for (std::size_t d = 0; d < width; ++d) frame[d] = item[d * frames + t];
      // The decoder is fed the last emitted token, or blank before there is one. After a blank
      // step this value is unchanged, so only the frame differs.
      target[0] = tokens.empty() ? m.blank_idx : tokens.back();
      const ort::NamedInput inputs[] = {{"encoder_outputs", &*frame_value},
                                        {"targets", &*target_value},
                                        {"target_length", &*length_value},
                                        {"input_states_1", &states->first.value},
                                        {"input_states_2", &states->second.value}};
      auto out = run(m.decoder_joint, inputs, step_outputs);
      if (!out) return std::unexpected(out.error());
      auto logits = read_f32(*out->find("outputs"));
      if (!logits) return std::unexpected(logits.error());
      const auto& logit_shape = logits->first.shape;
      logger.trace("Logits shape: {}, vocab_size: {}", logits->first.shape_text(), m.vocab_size);
      if (logit_shape.size() != 4 || logit_shape[0] < 1) {
        return std::unexpected(ParakeetError::shape("logits must have 4 axes and a first axis of at least 1, got " +
                                                    logits->first.shape_text()));
      }
      // Gives the logits belonging to the first entry of the first axis. The shape [1, 1, 1, 1030]
      // gives 1030.
      std::size_t n = *logits->first.element_count() / static_cast<std::size_t>(logit_shape[0]);
      // The states are checked before they can be fed back, so a wrong type or rank is reported
      // with the output's name.
      for (const char* name : {"output_states_1", "output_states_2"}) {
        auto info = out->find(name)->info();
        if (!info) return std::unexpected(ort_error(info.error()));
        if (info->element_type != ort::c::kElementFloat)
          return std::unexpected(ParakeetError::ort(fmt::format("{} is not a tensor of f32", name)));
        if (info->shape.size() != 3)
          return std::unexpected(
              ParakeetError::shape(fmt::format("{} must have 3 axes, got {}", name, info->shape_text())));
      }
      // Only the vocabulary part competes for the best token: with 1030 logits and 1025 entries,
      // the last 5 are ignored. The duration scores are not used, and the loop still moves at most
      // one frame per step.
      if (n > m.vocab_size) {
        logger.trace("TDT model detected: splitting {} logits into vocab({}) + duration", n, m.vocab_size);
        n = m.vocab_size;
      }
      const auto best = argmax_last_wins({logits->second, n});
      // If there is no best index, the step counts as blank, so the loop still moves forward.
      const auto token = best ? static_cast<std::int32_t>(*best) : m.blank_idx;
      if (token == m.blank_idx) {
        // A blank ends this frame. The new states are dropped with `out`, since the decoder state
        // may advance only when a token is emitted.
        ++t;
        emitted = 0;
        continue;
      }
      // The states are taken out of `out` before it is destroyed at the end of this step. The
      // logits are no longer needed by now.
      states->first = State{{}, out->take("output_states_1")};
      states->second = State{{}, out->take("output_states_2")};
      tokens.push_back(token);
      frame_of_token.push_back(t);
      // A token leaves t unchanged so that a frame can yield several. Without this cap, a model
      // that never predicts blank would loop forever; after the tenth token the next frame is
      // forced.
      if (++emitted == kMaxTokensPerFrame) {
        ++t;
        emitted = 0;
      }
    }

    RecognizedUtterance utterance;
    std::string joined;
    for (auto token : tokens) {
      // Guards the vocabulary lookup. The logits were cut to the vocabulary size, so tokens and
      // timestamps normally keep the same count.
      if (token < 0 || static_cast<std::size_t>(token) >= m.vocabulary.size()) continue;
      utterance.tokens.emplace_back(m.vocabulary[token]);
      joined += m.vocabulary[token];
    }
    // Cleaning runs on the joined pieces, because whether a space stays depends on the character
    // after it, which may come from the next token.
    utterance.text = clean_parakeet_text(joined);
    utterance.timestamps.reserve(frame_of_token.size());
    // The time is the frame index times the frame length: frame 25 gives 25 * 0.08 = 2 seconds.
    // Tokens emitted on the same frame share one time.
    for (auto f : frame_of_token) utterance.timestamps.push_back(static_cast<float>(f) * kSecondsPerFrame);
    results.push_back(std::move(utterance));
  }
  return results;
}

}  // namespace sonorel::engines::parakeet
