#include "audio/sinc_resampler.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <numeric>

#include <fmt/format.h>

namespace voxquill_lib::audio {
namespace {

constexpr std::size_t kTaps = SincResampler::kSincLength;
constexpr std::size_t kRows = SincResampler::kOversampling + 1;

// Blackman-Harris over x in [0, 1], squared for a faster fall-off of the side lobes.
double window(double x) {
  constexpr double a0 = 0.35875, a1 = 0.48829, a2 = 0.14128, a3 = 0.01168;
  const double t = 2.0 * std::numbers::pi * x;
  double w = a0 - a1 * std::cos(t) + a2 * std::cos(2.0 * t) - a3 * std::cos(3.0 * t);
  return w * w;
}

double sinc(double x) {
  if (x == 0.0) return 1.0;
  const double px = std::numbers::pi * x;
  return std::sin(px) / px;
}

using v8sf = float __attribute__((vector_size(32)));

// 64-tap dot product written with vector extensions: plain vertical adds, so it vectorises
// without any licence to reassociate and uses AVX where the clone below is picked.
inline float dot64(const float* a, const float* b) {
  v8sf acc[4] = {};
  for (std::size_t i = 0; i < kTaps; i += 32) {
    for (std::size_t k = 0; k < 4; ++k) {
      v8sf va, vb;
      std::memcpy(&va, a + i + 8 * k, sizeof va);
      std::memcpy(&vb, b + i + 8 * k, sizeof vb);
      acc[k] += va * vb;
    }
  }
  v8sf s = (acc[0] + acc[1]) + (acc[2] + acc[3]);
  return ((s[0] + s[4]) + (s[1] + s[5])) + ((s[2] + s[6]) + (s[3] + s[7]));
}

}  // namespace

std::expected<SincResampler, std::string> SincResampler::create(std::uint32_t in_rate, std::uint32_t out_rate,
                                                                std::size_t chunk_size) {
  if (in_rate == 0 || out_rate == 0) return std::unexpected(std::string("sample rates must be positive"));
  if (chunk_size == 0) return std::unexpected(std::string("chunk size must be positive"));
  const double ratio = static_cast<double>(out_rate) / in_rate;
  if (ratio > 8.0) {
    return std::unexpected(fmt::format("resample ratio {} is above 8", ratio));
  }

  SincResampler rs;
  const std::uint64_t g = std::gcd<std::uint64_t, std::uint64_t>(in_rate, out_rate);
  rs.in_rate_ = in_rate / g;
  rs.out_rate_ = out_rate / g;
  rs.chunk_size_ = chunk_size;

  // Cutoff relative to the input Nyquist frequency: the lower of the two rates decides.
  const double cutoff = kCutoff * std::min(1.0, ratio);
  rs.table_.resize(kRows * kTaps);
  for (std::size_t p = 0; p < kRows; ++p) {
    const double frac = static_cast<double>(p) / kOversampling;
    double sum = 0.0;
    std::vector<double> row(kTaps);
    for (std::size_t j = 0; j < kTaps; ++j) {
      // Tap j multiplies input sample floor(pos) - 63 + j; its distance from the (delayed)
      // output position is frac + 31 - j, within [-32, 32).
      const double tau = frac + (kTaps / 2 - 1) - static_cast<double>(j);
      row[j] = cutoff * sinc(cutoff * tau) * window((tau + kTaps / 2.0) / kTaps);
      sum += row[j];
    }
    // Unity gain at DC for every fractional position.
    for (std::size_t j = 0; j < kTaps; ++j) rs.table_[p * kTaps + j] = static_cast<float>(row[j] / sum);
  }
  rs.buffer_.assign(kTaps + chunk_size, 0.0f);
  return rs;
}

std::expected<void, std::string> SincResampler::process(std::span<const float> chunk, std::vector<float>& out) {
  if (chunk.size() != chunk_size_) {
    return std::unexpected(fmt::format("expected a chunk of {} samples, got {}", chunk_size_, chunk.size()));
  }
  std::copy(chunk.begin(), chunk.end(), buffer_.begin() + kTaps);
  run(out);
  consumed_ += chunk_size_;
  std::copy(buffer_.end() - kTaps, buffer_.end(), buffer_.begin());
  return {};
}

std::uint64_t SincResampler::outputs_before(std::uint64_t consumed) const {
  // Output n sits at input position n * in / out; it lies before `consumed` when
  // n * in < consumed * out.
  return (consumed * out_rate_ + in_rate_ - 1) / in_rate_;
}

std::expected<void, std::string> SincResampler::resume_at(std::uint64_t consumed, std::span<const float> history) {
  if (history.size() != kTaps) {
    return std::unexpected(fmt::format("expected {} samples of history, got {}", kTaps, history.size()));
  }
  if (consumed % chunk_size_ != 0) {
    return std::unexpected(fmt::format("{} input samples are not whole chunks of {}", consumed, chunk_size_));
  }
  const std::uint64_t first = outputs_before(consumed);
  // The same integer position the running sums in run() reach after `first` outputs.
  next_index_ = first * in_rate_ / out_rate_;
  next_rem_ = first * in_rate_ % out_rate_;
  consumed_ = consumed;
  std::copy(history.begin(), history.end(), buffer_.begin());
  return {};
}

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
__attribute__((target_clones("arch=x86-64-v3", "default")))
#endif
void SincResampler::run(std::vector<float>& out) {
  const std::uint64_t end = consumed_ + chunk_size_;  // input samples available after this chunk
  const float* table = table_.data();
  // buffer_[0] holds input sample consumed_ - kTaps.
  const float* base = buffer_.data() + kTaps;
  std::uint64_t index = next_index_;
  std::uint64_t rem = next_rem_;
  const std::uint64_t step_whole = in_rate_ / out_rate_;
  const std::uint64_t step_rem = in_rate_ % out_rate_;
  const double to_phase = static_cast<double>(kOversampling) / static_cast<double>(out_rate_);

  while (index < end) {
    // Taps cover input samples index - 63 … index; index >= consumed_ keeps them in the buffer.
    const float* x = base + (static_cast<std::int64_t>(index) - static_cast<std::int64_t>(consumed_)) -
                     static_cast<std::int64_t>(kTaps - 1);
    float y;
    if (rem == 0) {
      y = dot64(table, x);
    } else {
      const double phase = static_cast<double>(rem) * to_phase;
      const std::size_t p = static_cast<std::size_t>(phase);
      const float f = static_cast<float>(phase - static_cast<double>(p));
      const float lo = dot64(table + p * kTaps, x);
      const float hi = dot64(table + (p + 1) * kTaps, x);
      y = lo + f * (hi - lo);
    }
    out.push_back(y);
    index += step_whole;
    rem += step_rem;
    if (rem >= out_rate_) {
      rem -= out_rate_;
      ++index;
    }
  }
  next_index_ = index;
  next_rem_ = rem;
}

}  // namespace voxquill_lib::audio
