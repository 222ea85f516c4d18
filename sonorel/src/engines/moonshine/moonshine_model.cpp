/*
 * Loads the encoder, the decoder and the tokenizer from one directory, then turns audio into token
 * ids by greedy decoding. generate runs the encoder once and the decoder once per step, feeding
 * each chosen token and the updated attention cache into the next step. The cache and the input
 * buffers belong to a single generate call, so no decoding state passes from one clip to the next.
 * Tensors wrap buffers owned by that call or its caller, which must stay alive and unmoved while
 * the runs use them.
 */
#include "engines/moonshine/moonshine_model.h"

#include <algorithm>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "engines/argmax.h"
#include "engines/moonshine/kv_cache.h"
#include "log/logger.h"
#include "ort/ort_runtime.h"

namespace sonorel::engines::moonshine {
namespace {

constexpr Logger logger("sonorel::engines::moonshine::model");

MoonshineError ort_error(const ort::OrtFailure& f) {
  return MoonshineError(MoonshineErrorKind::Ort, f.message);
}
MoonshineError shape_error(std::string text) {
  return MoonshineError(MoonshineErrorKind::Shape, std::move(text));
}

std::vector<std::string> input_names(const ort::Session& session) {
  std::vector<std::string> names;
  for (const auto& in : session.inputs()) names.push_back(in.name);
  return names;
}

bool contains(const std::vector<std::string>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

MoonshineResult<ort::Session> load_moonshine_session(const std::filesystem::path& model_file) {
  auto session = ort::Session::open(model_file);
  if (!session) return std::unexpected(ort_error(session.error()));
  for (const auto& input : session->inputs()) {
    logger.info("Model input: name={}, type={}", input.name, input.describe());
  }
  // *session is an lvalue, so the move is needed to hand the session out of the expected instead
  // of asking for a copy.
  return std::move(*session);
}

// create fills this as an aggregate, so the member order must match its initialiser list.
struct MoonshineModel::Impl {
  ort::Session encoder;
  ort::Session decoder;
  MoonshineTokenizer tokenizer;
  std::vector<std::string> encoder_inputs;
  std::vector<std::string> decoder_inputs;
  MoonshineVariant variant;

  ~Impl() { logger.debug("Dropping MoonshineModel ({})", moonshine_variant_name(variant)); }
};

MoonshineModel::MoonshineModel(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defined here because unique_ptr can only destroy Impl where that type is complete; the same
// holds for move assignment.
MoonshineModel::~MoonshineModel() = default;
MoonshineModel::MoonshineModel(MoonshineModel&&) noexcept = default;
MoonshineModel& MoonshineModel::operator=(MoonshineModel&&) noexcept = default;

const MoonshineTokenizer& MoonshineModel::tokenizer() const {
  return impl_->tokenizer;
}
MoonshineVariant MoonshineModel::variant() const {
  return impl_->variant;
}
const std::vector<std::string>& MoonshineModel::encoder_inputs() const {
  return impl_->encoder_inputs;
}
const std::vector<std::string>& MoonshineModel::decoder_inputs() const {
  return impl_->decoder_inputs;
}

MoonshineResult<MoonshineModel> MoonshineModel::create(const std::filesystem::path& directory,
                                                       MoonshineVariant variant) {
  const auto encoder_path = directory / "encoder_model.onnx";
  const auto decoder_path = directory / "decoder_model_merged.onnx";
  // Both files are looked for before either is opened, so a missing decoder is reported without
  // first loading the encoder. A status call that fails counts as not found as well.
  for (const auto& path : {encoder_path, decoder_path}) {
    std::error_code ec;
    auto status = std::filesystem::status(path, ec);
    if (ec || !std::filesystem::exists(status))
      return std::unexpected(MoonshineError(MoonshineErrorKind::ModelNotFound, path.string()));
  }
  logger.info("Loading Moonshine encoder from {}...", fmt::format("{:?}", encoder_path.string()));
  auto encoder = load_moonshine_session(encoder_path);
  if (!encoder) return std::unexpected(encoder.error());
  logger.info("Loading Moonshine decoder from {}...", fmt::format("{:?}", decoder_path.string()));
  auto decoder = load_moonshine_session(decoder_path);
  if (!decoder) return std::unexpected(decoder.error());

  auto encoder_inputs = input_names(*encoder);
  auto decoder_inputs = input_names(*decoder);
  logger.debug("Encoder inputs: {}", encoder_inputs);
  logger.debug("Decoder inputs: {}", decoder_inputs);

  auto tokenizer = load_moonshine_tokenizer(directory);
  if (!tokenizer) return std::unexpected(tokenizer.error());
  return MoonshineModel(std::unique_ptr<Impl>(new Impl{std::move(*encoder), std::move(*decoder), std::move(*tokenizer),
                                                       std::move(encoder_inputs), std::move(decoder_inputs), variant}));
}

MoonshineResult<std::vector<std::int64_t>> MoonshineModel::generate(std::span<const float> samples,
                                                                    std::size_t max_steps) {
  auto& m = *impl_;
  const float duration = static_cast<float>(samples.size()) / 16000.0f;
  // Both limits are inclusive: 1600 samples give 0.1 s and 1024000 give 64 s, while 1599 or
  // 1024001 are refused. An empty clip has duration 0 and stops here too.
  if (duration < 0.1f || duration > 64.0f) return std::unexpected(MoonshineError::audio_duration(duration));
  const auto& rt = m.encoder.runtime();
  const auto n = static_cast<std::int64_t>(samples.size());
  const std::int64_t audio_shape[] = {1, n};

  // ONNX Runtime rejects input names that a graph does not declare, so each mask is passed only to
  // a model that lists it.
  const bool encoder_mask = contains(m.encoder_inputs, "attention_mask");
  const bool decoder_mask = contains(m.decoder_inputs, "encoder_attention_mask");
  // The mask tensor wraps this buffer, so the buffer has to live until the last decoder step. One
  // mask serves both models, since each expects one entry per sample.
  std::vector<std::int64_t> mask_buffer;
  ort::Value mask;
  if (encoder_mask || decoder_mask) {
    mask_buffer.assign(samples.size(), 1);
    auto v = ort::Value::over(rt, mask_buffer.data(), mask_buffer.size() * sizeof(std::int64_t), audio_shape,
                              ort::c::kElementInt64);
    if (!v) return std::unexpected(ort_error(v.error()));
    mask = std::move(*v);
  }

  logger.trace("Running encoder...");
  // The runtime only reads its inputs, so the samples are wrapped rather than copied.
  auto audio = ort::Value::over(rt, const_cast<float*>(samples.data()), samples.size() * sizeof(float), audio_shape,
                                ort::c::kElementFloat);
  if (!audio) return std::unexpected(ort_error(audio.error()));
  std::vector<ort::NamedInput> encoder_inputs{{"input_values", &*audio}};
  if (encoder_mask) encoder_inputs.push_back({"attention_mask", &mask});
  if (!m.encoder.has_output("last_hidden_state"))
    return std::unexpected(MoonshineError(MoonshineErrorKind::OutputNotFound, "last_hidden_state"));
  static const std::string encoder_outputs[] = {"last_hidden_state"};
  auto encoded = m.encoder.run(encoder_inputs, encoder_outputs);
  if (!encoded) return std::unexpected(ort_error(encoded.error()));
  // Taken out of the encoder's outputs because every decoder step reads it again.
  ort::Value hidden = encoded->take("last_hidden_state");
  auto hidden_info = hidden.info();
  if (!hidden_info) return std::unexpected(ort_error(hidden_info.error()));
  logger.trace("Encoder output shape: {}", hidden_info->shape_text());

  // A new cache per call keeps the attention of an earlier clip out of this one.
  auto cache = KVCache::create(rt, m.variant);
  if (!cache) return std::unexpected(cache.error());
  if (!m.decoder.has_output("logits"))
    return std::unexpected(MoonshineError(MoonshineErrorKind::OutputNotFound, "logits"));
  // Every declared output is asked for: "logits" and whichever "present" entries the decoder has.
  const auto& decoder_outputs = m.decoder.output_names();

  std::vector<std::int64_t> tokens{kStartToken};
  // The tensors below wrap these one-element vectors, so writing element 0 inside the loop changes
  // what the next run reads without making new tensors. Resizing either vector could leave its
  // tensor pointing at freed memory.
  std::vector<std::int64_t> input_id{kStartToken};
  std::vector<std::uint8_t> use_cache{0};
  const std::int64_t id_shape[] = {1, 1};
  const std::int64_t flag_shape[] = {1};
  auto id_value = ort::Value::over(rt, input_id.data(), sizeof(std::int64_t), id_shape, ort::c::kElementInt64);
  auto flag_value = ort::Value::over(rt, use_cache.data(), 1, flag_shape, ort::c::kElementBool);
  if (!id_value) return std::unexpected(ort_error(id_value.error()));
  if (!flag_value) return std::unexpected(ort_error(flag_value.error()));

  // With max_steps 0 the decoder never runs and the result is just the start token; otherwise at
  // most max_steps tokens follow it.
  for (std::size_t step = 0; step < max_steps; ++step) {
    // The cache is still empty at step 0, so the flag selects the branch that works without it;
    // later steps use the cached branch.
    use_cache[0] = step != 0 ? 1 : 0;
    std::vector<ort::NamedInput> inputs{
        {"input_ids", &*id_value}, {"encoder_hidden_states", &hidden}, {"use_cache_branch", &*flag_value}};
    if (decoder_mask) inputs.push_back({"encoder_attention_mask", &mask});
    for (const auto& entry : cache->inputs()) inputs.push_back(entry);

    auto out = m.decoder.run(inputs, decoder_outputs);
    if (!out) return std::unexpected(ort_error(out.error()));
    auto* logits = out->find("logits");
    auto info = logits->info();
    if (!info) return std::unexpected(ort_error(info.error()));
    if (info->element_type != ort::c::kElementFloat)
      return std::unexpected(ort_error({"logits is not a tensor of f32"}));
    const auto& shape = info->shape;
    // These checks keep the pointer arithmetic below in bounds: with no batch or no position there
    // would be no last row to read.
    if (shape.size() != 3 || shape[0] < 1 || shape[1] < 1 || !info->element_count()) {
      return std::unexpected(
          shape_error(fmt::format("logits must be [1, positions >= 1, vocabulary], got {}", info->shape_text())));
    }
    auto data = logits->data();
    if (!data) return std::unexpected(ort_error(data.error()));
    const auto width = static_cast<std::size_t>(shape[2]);
    // Only the last position predicts the next token. For shape [1, 4, 100] the row starts at (4 -
    // 1) * 100 = 300 and spans 100 scores.
    const float* row = static_cast<const float*>(*data) + static_cast<std::size_t>(shape[1] - 1) * width;
    const auto best = argmax_last_wins({row, width});
    // A token id is simply its index in the row. An empty row has no best index and is treated as
    // the end of the text.
    const std::int64_t token = best ? static_cast<std::int64_t>(*best) : kEndToken;
    // Stored before the end test, so a finished sequence includes the end token, while one cut off
    // by max_steps does not.
    tokens.push_back(token);
    if (token == kEndToken) {
      logger.trace("EOS token reached at position {}", step + 1);
      break;
    }
    input_id[0] = token;
    // Must follow the decoder run and precede the next one, because it moves the outputs into the
    // next step's inputs. Step 0 passes false and so stores the encoder entries too; later steps
    // pass true and keep them.
    if (auto ok = cache->update_from_outputs(*out, step != 0); !ok) return std::unexpected(ok.error());
  }
  logger.trace("Generated {} tokens", tokens.size());
  return tokens;
}

}  // namespace sonorel::engines::moonshine
