/*
 * Finds the format and the samples in a WAV image without copying it. parse() checks the RIFF and
 * WAVE tags, then steps from chunk to chunk; parse_fmt() turns the fmt chunk into a WavSpec, and
 * the first data chunk after it ends the walk. The byte helpers do no bounds checks, so their
 * callers test the length first. Once parse() has succeeded, check_sample_width() comes before the
 * typed accessors.
 */
#include "audio/wav_reader.h"

#include <algorithm>
#include <array>

#include <fmt/format.h>

namespace voxquill_lib::audio {
namespace {

std::uint16_t u16_at(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}
std::uint32_t u32_at(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8) |
         (static_cast<std::uint32_t>(b[at + 2]) << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}
// The parameter takes only five-element arrays, so a tag literal of the wrong length does not
// compile; the NUL is left out of the comparison.
bool tag_at(std::span<const std::uint8_t> b, std::size_t at, const char (&tag)[5]) {
  return std::memcmp(b.data() + at, tag, 4) == 0;
}

constexpr std::uint16_t kFormatPcm = 0x0001;
constexpr std::uint16_t kFormatFloat = 0x0003;
constexpr std::uint16_t kFormatExtensible = 0xFFFE;
// The tail shared by every KSDATAFORMAT_SUBTYPE_* GUID; the first four bytes hold the format tag.
constexpr std::array<std::uint8_t, 12> kSubformatTail = {0x00, 0x00, 0x10, 0x00, 0x80, 0x00,
                                                         0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

std::expected<WavSpec, std::string> parse_fmt(std::span<const std::uint8_t> fmt) {
  if (fmt.size() < 16) return std::unexpected(fmt::format("fmt chunk is too short ({} bytes)", fmt.size()));
  WavSpec spec;
  std::uint16_t tag = u16_at(fmt, 0);
  spec.channels = u16_at(fmt, 2);
  spec.sample_rate = u32_at(fmt, 4);
  std::uint16_t block_align = u16_at(fmt, 12);
  spec.bits_per_sample = u16_at(fmt, 14);

  if (tag == kFormatExtensible) {
    // Bytes 24 to 39 are read below, so 40 are needed.
    if (fmt.size() < 40) return std::unexpected(std::string("extensible fmt chunk is too short"));
    std::uint32_t sub = u32_at(fmt, 24);
    if ((sub != kFormatPcm && sub != kFormatFloat) ||
        !std::equal(kSubformatTail.begin(), kSubformatTail.end(), fmt.begin() + 28)) {
      return std::unexpected(std::string("unsupported extensible sub-format"));
    }
    tag = static_cast<std::uint16_t>(sub);
  }
  if (tag == kFormatPcm) {
    spec.format = WavSampleFormat::Int;
  } else if (tag == kFormatFloat) {
    spec.format = WavSampleFormat::Float;
  } else {
    return std::unexpected(fmt::format("unsupported format tag {:#06x}", tag));
  }
  if (spec.channels == 0) return std::unexpected(std::string("invalid number of channels: 0"));
  if (spec.bits_per_sample == 0) return std::unexpected(std::string("invalid bits per sample: 0"));
  // Bits round up to whole bytes: stereo at 24 bits expects 2 * 3 = 6, at 12 bits 2 * 2 = 4. The
  // zero checks above also keep sample_count() from dividing by zero.
  std::uint32_t expected_align = spec.channels * ((spec.bits_per_sample + 7u) / 8u);
  if (block_align != expected_align) {
    return std::unexpected(fmt::format("invalid block align {} for {} channels of {} bits", block_align, spec.channels,
                                       spec.bits_per_sample));
  }
  return spec;
}

}  // namespace

std::expected<WavReader, std::string> WavReader::parse(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 12) return std::unexpected(std::string("file is too short for a RIFF header"));
  if (!tag_at(bytes, 0, "RIFF")) return std::unexpected(std::string("no RIFF tag found"));
  if (!tag_at(bytes, 8, "WAVE")) return std::unexpected(std::string("no WAVE tag found"));
  // The RIFF size is not trusted: recorders that stop abruptly leave a placeholder there.

  WavReader reader;
  bool have_fmt = false;
  std::size_t pos = 12;
  // pos never exceeds bytes.size(), since the break below stops a step past the end; otherwise
  // this unsigned subtraction would wrap.
  while (bytes.size() - pos >= 8) {
    std::uint32_t size = u32_at(bytes, pos + 4);
    std::size_t body = pos + 8;
    std::size_t present = std::min<std::size_t>(size, bytes.size() - body);
    if (tag_at(bytes, pos, "fmt ")) {
      // A clipped fmt chunk is an error, whereas a clipped data chunk is just shortened to what is
      // present.
      if (present < size) return std::unexpected(std::string("fmt chunk is truncated"));
      auto spec = parse_fmt(bytes.subspan(body, size));
      if (!spec) return std::unexpected(spec.error());
      reader.spec_ = *spec;
      have_fmt = true;
    } else if (tag_at(bytes, pos, "data")) {
      if (!have_fmt) return std::unexpected(std::string("data chunk comes before the fmt chunk"));
      reader.data_ = bytes.subspan(body, present);
      return reader;
    }
    // Chunks are padded to an even length. A chunk running past the end simply ends the walk.
    std::size_t advance = 8 + static_cast<std::size_t>(size) + (size & 1u);
    if (advance > bytes.size() - pos) break;
    pos += advance;
  }
  return std::unexpected(std::string(have_fmt ? "no data chunk found" : "no fmt chunk found"));
}

// Compares the width alone: 32-bit integers and 32-bit floats both pass for 32, so the caller
// picks the accessor by spec().format.
std::expected<void, std::string> WavReader::check_sample_width(unsigned bits) const {
  if (spec_.bits_per_sample != bits) {
    return std::unexpected(fmt::format("cannot read {}-bit samples as {}-bit values", spec_.bits_per_sample, bits));
  }
  return {};
}

}  // namespace voxquill_lib::audio
