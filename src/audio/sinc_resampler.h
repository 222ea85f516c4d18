#pragma once
// Band-limited sinc resampler with fixed-size input chunks, for one channel of float samples.
//
// Design, fixed for the transcription path: 64-tap sinc, 128 table points per input sample with
// linear interpolation between neighbouring points, Blackman-Harris window squared, low-pass
// cutoff at 0.95 of the lower Nyquist frequency, input in chunks of exactly chunk_size samples.
// The filter's delay is not compensated: output n is the band-limited input at position
// n * in_rate / out_rate - 32 input samples, so the output lags the input by half the sinc length.
//
//   auto rs = SincResampler::create(48000, 16000, 1024);
//   std::vector<float> out;
//   for (each chunk of 1024 samples) rs->process(chunk, out);   // appends what is ready
//
// Output positions are tracked in exact integer arithmetic, so long inputs do not drift.
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace voxquill_lib::audio {

class SincResampler {
 public:
  static constexpr std::size_t kSincLength = 64;
  static constexpr std::size_t kOversampling = 128;
  static constexpr double kCutoff = 0.95;

  // Fails for a zero rate, a zero chunk size, or a ratio out_rate / in_rate above 8. Any
  // downsampling ratio works: the cutoff follows the output rate down (192 kHz input included).
  static std::expected<SincResampler, std::string> create(std::uint32_t in_rate, std::uint32_t out_rate,
                                                          std::size_t chunk_size);

  // Consumes exactly chunk_size() input samples and appends every output sample whose input is
  // now complete.
  std::expected<void, std::string> process(std::span<const float> chunk, std::vector<float>& out);

  // How many output samples the first `consumed` input samples give: the outputs whose input
  // position lies before `consumed`.
  std::uint64_t outputs_before(std::uint64_t consumed) const;

  // Carries on as a resampler would that had been given the first `consumed` input samples in
  // chunks, the last kSincLength of them being `history` (zeros for positions before the
  // input): what it produces from here on is sample for sample what that one would produce.
  // Parts of one long input can so be resampled apart and joined. `consumed` must be a
  // multiple of chunk_size().
  std::expected<void, std::string> resume_at(std::uint64_t consumed, std::span<const float> history);

  std::size_t chunk_size() const { return chunk_size_; }
  double ratio() const { return static_cast<double>(out_rate_) / static_cast<double>(in_rate_); }

 private:
  SincResampler() = default;
  void run(std::vector<float>& out);

  std::uint64_t in_rate_ = 0;  // reduced by their gcd
  std::uint64_t out_rate_ = 0;
  std::size_t chunk_size_ = 0;
  // (kOversampling + 1) rows of kSincLength taps: row p holds the kernel for a fractional
  // position p / kOversampling; the extra last row saves a branch at the wrap-around.
  std::vector<float> table_;
  // The last kSincLength input samples of the previous chunk, then the current chunk.
  std::vector<float> buffer_;
  std::uint64_t consumed_ = 0;    // input samples received before the current chunk
  std::uint64_t next_index_ = 0;  // integer part of the next output's input position
  std::uint64_t next_rem_ = 0;    // fractional part, in units of 1 / out_rate_
};

}  // namespace voxquill_lib::audio
