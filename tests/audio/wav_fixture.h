/*
 * Turns a WavShape and raw sample bytes into a complete WAV image in memory. make_wav writes the
 * fmt chunk, any extra chunks and the data chunk in file order, and fills in the RIFF size last
 * because it depends on the total length. float_wav and pcm16_wav wrap it for typed samples. The
 * size overrides change only the declared numbers, never the bytes written.
 */
#pragma once
// Builds WAV files byte by byte for tests, including the malformed shapes real files arrive in.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

namespace voxquill_test {

struct WavChunk {
  std::string id;
  std::vector<std::uint8_t> body;
};

struct WavShape {
  std::uint16_t format_tag = 1;  // 1 PCM, 3 float, 0xFFFE extensible
  std::uint16_t sub_format = 1;  // for extensible
  std::uint16_t channels = 1;
  std::uint32_t sample_rate = 16000;
  std::uint16_t bits = 16;
  std::vector<WavChunk> before_data;  // chunks between "fmt " and "data"
  std::vector<WavChunk> after_data;
  std::optional<std::uint32_t> riff_size;  // override (e.g. 0xFFFFFFFF)
  std::optional<std::uint32_t> data_size;
};

// Appends the low `bytes` bytes of v, lowest first, and drops the rest: 16000 in 4 bytes becomes
// 80 3E 00 00.
inline void put_le(std::vector<std::uint8_t>& out, std::uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

inline void put_chunk(std::vector<std::uint8_t>& out, const WavChunk& c) {
  out.insert(out.end(), c.id.begin(), c.id.end());
  put_le(out, c.body.size(), 4);
  out.insert(out.end(), c.body.begin(), c.body.end());
  // RIFF chunks start on even offsets, so an odd body gets a pad byte that the declared size
  // leaves out.
  if (c.body.size() & 1) out.push_back(0);
}

inline std::vector<std::uint8_t> make_wav(const WavShape& s, const std::vector<std::uint8_t>& data) {
  std::vector<std::uint8_t> fmt;
  put_le(fmt, s.format_tag, 2);
  put_le(fmt, s.channels, 2);
  put_le(fmt, s.sample_rate, 4);
  // Bytes per frame, with bits rounded up to whole bytes: 24-bit stereo gives 2 * 3 = 6.
  const std::uint32_t align = s.channels * ((s.bits + 7) / 8);
  put_le(fmt, static_cast<std::uint64_t>(s.sample_rate) * align, 4);
  put_le(fmt, align, 2);
  put_le(fmt, s.bits, 2);
  if (s.format_tag == 0xFFFE) {
    // The 22 extension bytes are the valid bits (2), the channel mask (4) and the sub-format GUID
    // (16), whose first four bytes carry sub_format.
    put_le(fmt, 22, 2);
    put_le(fmt, s.bits, 2);
    put_le(fmt, 0, 4);
    const std::uint8_t guid_tail[12] = {0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    put_le(fmt, s.sub_format, 4);
    fmt.insert(fmt.end(), guid_tail, guid_tail + 12);
  }
  std::vector<std::uint8_t> out = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
  put_chunk(out, {"fmt ", fmt});
  for (const auto& c : s.before_data) put_chunk(out, c);
  out.insert(out.end(), {'d', 'a', 't', 'a'});
  put_le(out, s.data_size.value_or(static_cast<std::uint32_t>(data.size())), 4);
  out.insert(out.end(), data.begin(), data.end());
  // Padding follows the real length of the data, even when data_size declares another one.
  if (data.size() & 1) out.push_back(0);
  for (const auto& c : s.after_data) put_chunk(out, c);
  // The RIFF size leaves out its own 8-byte header: 100 data bytes after a 16-byte fmt chunk make
  // a 144-byte file and a size of 136.
  const std::uint32_t riff = s.riff_size.value_or(static_cast<std::uint32_t>(out.size() - 8));
  for (int i = 0; i < 4; ++i) out[4 + i] = static_cast<std::uint8_t>(riff >> (8 * i));
  return out;
}

template <class T>
std::vector<std::uint8_t> sample_bytes(const std::vector<T>& samples) {
  // The bytes keep the host's order, so the result is valid WAV data only on a little-endian
  // machine.
  std::vector<std::uint8_t> out(samples.size() * sizeof(T));
  std::memcpy(out.data(), samples.data(), out.size());
  return out;
}

inline std::vector<float> sine(double freq, std::uint32_t rate, std::size_t n, double amplitude = 0.5) {
  std::vector<float> out(n);
  for (std::size_t i = 0; i < n; ++i) {
    out[i] = static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * freq * static_cast<double>(i) / rate));
  }
  return out;
}

// Interleaves the same signal into `channels` channels.
inline std::vector<float> interleave(const std::vector<float>& mono, std::size_t channels) {
  std::vector<float> out;
  out.reserve(mono.size() * channels);
  for (float v : mono) out.insert(out.end(), channels, v);
  return out;
}

inline std::vector<std::uint8_t> float_wav(std::uint32_t rate, std::uint16_t channels, const std::vector<float>& s) {
  WavShape shape;
  shape.format_tag = 3;
  shape.bits = 32;
  shape.channels = channels;
  shape.sample_rate = rate;
  return make_wav(shape, sample_bytes(s));
}

inline std::vector<std::uint8_t> pcm16_wav(std::uint32_t rate, std::uint16_t channels,
                                           const std::vector<std::int16_t>& s) {
  WavShape shape;
  shape.channels = channels;
  shape.sample_rate = rate;
  return make_wav(shape, sample_bytes(s));
}

inline double rms(const float* p, std::size_t n) {
  double acc = 0;
  for (std::size_t i = 0; i < n; ++i) acc += static_cast<double>(p[i]) * p[i];
  // An empty range gives 0 instead of dividing by zero.
  return n ? std::sqrt(acc / static_cast<double>(n)) : 0.0;
}

}  // namespace voxquill_test
