/*
 * Walks a model file from start to end and returns the first thing that does not fit as an error
 * text. The header comes first because the rest is judged by it: the mel filter size, the
 * vocabulary length, and the exact list of tensors with their shapes and types. The reader counts
 * its position against the file size throughout, so lengths claimed by the file are compared with
 * the bytes left. Weight values are passed over without being examined.
 */
#include "engines/whisper/whisper_model_file_check.h"

#include <sys/stat.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>

#include <fmt/format.h>

#include "ggml.h"

namespace sonorel::engines::whisper {
namespace {

constexpr std::uint32_t kMagic = 0x67676d6c;        // "ggml", the legacy whisper.cpp container
constexpr std::int32_t kQuantVersionFactor = 1000;  // ftype = version * 1000 + type
// whisper.cpp fixes the special token ids, so only these vocabulary sizes decode correctly:
// English-only, multilingual, and multilingual with the extra language.
constexpr std::int32_t kMinVocab = 51864;
constexpr std::int32_t kMaxVocab = 51866;
constexpr std::int32_t kFftBins = 201;  // 1 + 400 / 2; whisper.cpp's spectrogram assumes it
// Also sizes the stack buffer in Reader::skip and decides when it seeks, so raising it affects
// both.
constexpr std::uint32_t kMaxTokenBytes = 4096;
constexpr std::int32_t kMaxNameBytes = 256;

// Shape and type a tensor must have, with unused dimensions set to 1; `seen` is set once the file
// has supplied it.
struct Expected {
  std::array<std::int64_t, 4> ne;
  ggml_type type;
  bool seen = false;
};

using Err = std::unexpected<std::string>;

// Borrows the FILE, which must stay open while the reader is in use. After a failed call the
// stream position may no longer match pos_, so callers stop there.
class Reader {
 public:
  Reader(std::FILE* f, std::uint64_t size) : f_(f), size_(size) {}
  // Cannot wrap below zero: pos_ only advances after a check that enough bytes remain.
  std::uint64_t remaining() const { return size_ - pos_; }

  template <typename T>
  bool read(T& out) {
    if (remaining() < sizeof(T) || std::fread(&out, sizeof(T), 1, f_) != 1) return false;
    pos_ += sizeof(T);
    return true;
  }
  bool read_bytes(std::string& out, std::size_t n) {
    // The string is sized before the remaining bytes are checked, so the caller has to bound `n`;
    // kMaxNameBytes does that for tensor names.
    out.resize(n);
    if (remaining() < n || (n > 0 && std::fread(out.data(), 1, n, f_) != n)) return false;
    pos_ += n;
    return true;
  }
  bool skip(std::uint64_t n) {
    // fseek can move past the end of a file without failing, so this comparison is what detects a
    // truncated tensor.
    if (remaining() < n) return false;
    if (n <= kMaxTokenBytes) {
      // Short skips (every vocabulary token) go through the stdio buffer: a seek would drop
      // the buffer and cost a system call per token, tens of thousands in a large model.
      char scratch[kMaxTokenBytes];
      if (n > 0 && std::fread(scratch, 1, n, f_) != n) return false;
    } else if (std::fseek(f_, static_cast<long>(n), SEEK_CUR) != 0) {
      return false;
    }
    pos_ += n;
    return true;
  }

 private:
  std::FILE* f_;
  std::uint64_t size_;
  std::uint64_t pos_ = 0;
};

struct Hparams {
  std::int32_t n_vocab, n_audio_ctx, n_audio_state, n_audio_head, n_audio_layer, n_text_ctx, n_text_state, n_text_head,
      n_text_layer, n_mels, ftype;
};

std::expected<void, std::string> check_hparams(const Hparams& h) {
  auto in = [](std::int32_t v, std::int32_t lo, std::int32_t hi) { return v >= lo && v <= hi; };
  if (!in(h.n_vocab, kMinVocab, kMaxVocab)) return Err(fmt::format("unsupported vocabulary size {}", h.n_vocab));
  if (!in(h.n_audio_ctx, 1, 1500)) return Err(fmt::format("audio context {} out of range", h.n_audio_ctx));
  if (!in(h.n_text_ctx, 16, 4096)) return Err(fmt::format("text context {} out of range", h.n_text_ctx));
  // Both widths must be equal because expected_tensors uses a single width for encoder and
  // decoder.
  if (!in(h.n_audio_state, 1, 8192) || h.n_text_state != h.n_audio_state)
    return Err(fmt::format("model width {}/{} out of range", h.n_audio_state, h.n_text_state));
  // The range test stands before each remainder, so a head count of 0 never becomes a divisor. A
  // width of 512 passes with 8 heads and fails with 7.
  if (!in(h.n_audio_head, 1, 128) || h.n_audio_state % h.n_audio_head != 0 || !in(h.n_text_head, 1, 128) ||
      h.n_text_state % h.n_text_head != 0)
    return Err(fmt::format("head counts {}/{} do not divide the width", h.n_audio_head, h.n_text_head));
  // Also bounds the size of the expected tensor list, which gets 15 entries per encoder layer and
  // 24 per decoder layer.
  if (!in(h.n_audio_layer, 1, 128) || !in(h.n_text_layer, 1, 128))
    return Err(fmt::format("layer counts {}/{} out of range", h.n_audio_layer, h.n_text_layer));
  if (!in(h.n_mels, 1, 256)) return Err(fmt::format("mel band count {} out of range", h.n_mels));
  if (h.ftype < 0) return Err(fmt::format("bad weight type {}", h.ftype));
  return {};
}

// Lists every tensor the model must have, keyed by its name in the file. Large matrices take the
// model's weight type; biases, norms and positional embeddings are f32. With 4 encoder and 4
// decoder layers that makes 11 + 4 * 15 + 4 * 24 = 167 tensors.
std::map<std::string, Expected> expected_tensors(const Hparams& h, ggml_type wtype) {
  // Convolution kernels are not quantized: a model with quantized weights still has them as f16.
  const ggml_type vtype = wtype == GGML_TYPE_F32 ? GGML_TYPE_F32 : GGML_TYPE_F16;
  const std::int64_t s = h.n_audio_state;
  std::map<std::string, Expected> t;
  auto add = [&](std::string name, std::int64_t ne0, std::int64_t ne1, std::int64_t ne2, ggml_type type) {
    t.emplace(std::move(name), Expected{{ne0, ne1, ne2, 1}, type});
  };
  auto block = [&](const std::string& p, bool cross) {
    const std::string a = cross ? p + "cross_attn" : p + "attn";
    add(a + "_ln.weight", s, 1, 1, GGML_TYPE_F32);
    add(a + "_ln.bias", s, 1, 1, GGML_TYPE_F32);
    add(a + ".query.weight", s, s, 1, wtype);
    add(a + ".query.bias", s, 1, 1, GGML_TYPE_F32);
    // The key projection has no bias, unlike query, value and out.
    add(a + ".key.weight", s, s, 1, wtype);
    add(a + ".value.weight", s, s, 1, wtype);
    add(a + ".value.bias", s, 1, 1, GGML_TYPE_F32);
    add(a + ".out.weight", s, s, 1, wtype);
    add(a + ".out.bias", s, 1, 1, GGML_TYPE_F32);
  };
  auto mlp = [&](const std::string& p) {
    add(p + "mlp_ln.weight", s, 1, 1, GGML_TYPE_F32);
    add(p + "mlp_ln.bias", s, 1, 1, GGML_TYPE_F32);
    // The block widens to four times the model width and narrows back: 512 to 2048 to 512.
    add(p + "mlp.0.weight", s, 4 * s, 1, wtype);
    add(p + "mlp.0.bias", 4 * s, 1, 1, GGML_TYPE_F32);
    add(p + "mlp.2.weight", 4 * s, s, 1, wtype);
    add(p + "mlp.2.bias", s, 1, 1, GGML_TYPE_F32);
  };
  add("encoder.positional_embedding", s, h.n_audio_ctx, 1, GGML_TYPE_F32);
  add("encoder.conv1.weight", 3, h.n_mels, s, vtype);
  // The convolution biases have a leading dimension of 1, unlike the others. Shapes are compared
  // exactly, so {s, 1} would be refused here.
  add("encoder.conv1.bias", 1, s, 1, GGML_TYPE_F32);
  add("encoder.conv2.weight", 3, s, s, vtype);
  add("encoder.conv2.bias", 1, s, 1, GGML_TYPE_F32);
  add("encoder.ln_post.weight", s, 1, 1, GGML_TYPE_F32);
  add("encoder.ln_post.bias", s, 1, 1, GGML_TYPE_F32);
  for (int i = 0; i < h.n_audio_layer; ++i) {
    const std::string p = fmt::format("encoder.blocks.{}.", i);
    block(p, false);
    mlp(p);
  }
  add("decoder.positional_embedding", s, h.n_text_ctx, 1, GGML_TYPE_F32);
  // Sized by the header's vocabulary size, not by the number of tokens the file lists, which may
  // be smaller.
  add("decoder.token_embedding.weight", s, h.n_vocab, 1, wtype);
  add("decoder.ln.weight", s, 1, 1, GGML_TYPE_F32);
  add("decoder.ln.bias", s, 1, 1, GGML_TYPE_F32);
  for (int i = 0; i < h.n_text_layer; ++i) {
    const std::string p = fmt::format("decoder.blocks.{}.", i);
    block(p, false);
    // Decoder layers hold a second attention block under the "cross_attn" names.
    block(p, true);
    mlp(p);
  }
  return t;
}

std::uint64_t tensor_bytes(const Expected& e) {
  const std::uint64_t n = static_cast<std::uint64_t>(e.ne[0]) * e.ne[1] * e.ne[2] * e.ne[3];
  // Quantized types store whole blocks, hence the division first. Q8_0 packs 32 elements into 34
  // bytes, so 512 x 512 elements are 8192 blocks, or 278528 bytes.
  return n / ggml_blck_size(e.type) * ggml_type_size(e.type);
}

// ggml_ftype_to_ggml_type aborts on values it does not know, so only known ones reach it.
bool known_ftype(std::int32_t f) {
  return (f >= 0 && f <= 3) || (f >= 7 && f <= 27);
}

bool valid_type(std::int32_t t) {
  // The range is tested first, so the ggml lookups only see values inside the enum.
  return t >= 0 && t < GGML_TYPE_COUNT && ggml_type_size(static_cast<ggml_type>(t)) > 0 &&
         ggml_blck_size(static_cast<ggml_type>(t)) > 0;
}

}  // namespace

std::expected<void, std::string> check_whisper_model_file(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return Err(fmt::format("cannot open {}", path.string()));
  // The reader relies on st_size, which gives the length of the contents only for regular files.
  // stat follows symbolic links, so a link to a model file passes.
  if (!S_ISREG(st.st_mode)) return Err(fmt::format("{} is not a regular file", path.string()));

  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
  if (!file) return Err(fmt::format("cannot open {}", path.string()));
  Reader r(file.get(), static_cast<std::uint64_t>(st.st_size));

  std::uint32_t magic = 0;
  if (!r.read(magic) || magic != kMagic) return Err("not a whisper.cpp model (bad magic)");

  Hparams h{};
  // The order of this list is the order of the fields in the file.
  for (std::int32_t* field : {&h.n_vocab, &h.n_audio_ctx, &h.n_audio_state, &h.n_audio_head, &h.n_audio_layer,
                              &h.n_text_ctx, &h.n_text_state, &h.n_text_head, &h.n_text_layer, &h.n_mels, &h.ftype}) {
    if (!r.read(*field)) return Err("file ends inside the header");
  }
  if (auto ok = check_hparams(h); !ok) return ok;
  // A quantized file carries its version in the thousands: 2007 is version 2 of type 7.
  // check_hparams has already refused negative values, so the remainder is not negative either.
  if (!known_ftype(h.ftype % kQuantVersionFactor)) return Err(fmt::format("bad weight type {}", h.ftype));
  const ggml_type wtype = ggml_ftype_to_ggml_type(static_cast<ggml_ftype>(h.ftype % kQuantVersionFactor));
  // ggml's convolution path aborts the process on f32 kernels.
  if (wtype == GGML_TYPE_F32) return Err("all-f32 models are not supported");

  std::int32_t n_mel = 0, n_fft = 0;
  if (!r.read(n_mel) || !r.read(n_fft)) return Err("file ends inside the mel filters");
  // Comes before the size calculation: n_mel now equals a checked header value, so the product
  // below stays small. 80 bands give 80 * 201 * 4 = 64320 bytes.
  if (n_mel != h.n_mels || n_fft != kFftBins)
    return Err(fmt::format("mel filters {}x{} do not match the model", n_mel, n_fft));
  if (!r.skip(static_cast<std::uint64_t>(n_mel) * n_fft * sizeof(float)))
    return Err("file ends inside the mel filters");

  std::int32_t n_tokens = 0;
  if (!r.read(n_tokens)) return Err("file ends before the vocabulary");
  // Fewer tokens than the header announces are accepted, more are not.
  if (n_tokens < 0 || n_tokens > h.n_vocab) return Err(fmt::format("vocabulary length {} out of range", n_tokens));
  for (std::int32_t i = 0; i < n_tokens; ++i) {
    std::uint32_t len = 0;
    if (!r.read(len)) return Err("file ends inside the vocabulary");
    if (len > kMaxTokenBytes) return Err(fmt::format("token {} is {} bytes long", i, len));
    if (!r.skip(len)) return Err("file ends inside the vocabulary");
  }

  auto tensors = expected_tensors(h, wtype);
  std::size_t seen = 0;
  // whisper.cpp's loader stops when fewer bytes than a record header remain.
  while (r.remaining() >= 3 * sizeof(std::int32_t)) {
    std::int32_t n_dims = 0, name_len = 0, ttype = 0;
    r.read(n_dims);
    r.read(name_len);
    r.read(ttype);
    if (n_dims < 1 || n_dims > 4) return Err(fmt::format("tensor with {} dimensions", n_dims));
    if (name_len < 1 || name_len > kMaxNameBytes) return Err("tensor name length out of range");
    if (!valid_type(ttype)) return Err(fmt::format("tensor of unknown type {}", ttype));
    // Dimensions the record leaves out stay 1, so a one-dimensional {512} equals the expected
    // {512, 1, 1, 1}.
    std::array<std::int64_t, 4> ne{1, 1, 1, 1};
    for (int d = 0; d < n_dims; ++d) {
      std::int32_t v = 0;
      if (!r.read(v)) return Err("file ends inside a tensor header");
      ne[d] = v;
    }
    std::string name;
    if (!r.read_bytes(name, static_cast<std::size_t>(name_len))) return Err("file ends inside a tensor header");
    auto it = tensors.find(name);
    if (it == tensors.end()) return Err(fmt::format("unknown tensor '{}'", name));
    Expected& e = it->second;
    if (e.seen) return Err(fmt::format("tensor '{}' appears twice", name));
    // Also disposes of zero and negative dimensions, so the products below work on expected sizes
    // only.
    if (ne != e.ne) return Err(fmt::format("tensor '{}' has the wrong shape", name));
    const std::uint64_t nbytes = tensor_bytes(e);
    const std::uint64_t n = static_cast<std::uint64_t>(ne[0]) * ne[1] * ne[2] * ne[3];
    // Compares byte counts instead of type ids. For 512 elements expected as f32, f16 data gives
    // 1024 bytes against 2048 and is refused.
    if (n * ggml_type_size(static_cast<ggml_type>(ttype)) / ggml_blck_size(e.type) != nbytes)
      return Err(fmt::format("tensor '{}' has the wrong type", name));
    if (!r.skip(nbytes)) return Err(fmt::format("file ends inside tensor '{}'", name));
    e.seen = true;
    ++seen;
  }
  // Unknown and repeated names have been refused, so equal counts mean that every expected tensor
  // was found.
  if (seen != tensors.size()) return Err(fmt::format("file holds {} of the model's {} tensors", seen, tensors.size()));
  return {};
}

}  // namespace sonorel::engines::whisper
