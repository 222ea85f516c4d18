// The decode from audio bytes to engine samples (its in-process tiers), the sample extraction
// and the in-memory WAV writer.
#include <algorithm>
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "audio/decode_to_engine_samples.h"
#include "audio/sinc_resampler.h"
#include "audio/wav_memory_writer.h"
#include "audio/wav_reader.h"
#include "wav_fixture.h"

namespace va = voxquill_lib::audio;
using namespace voxquill_test;

namespace {

// The 16-bit values behind engine samples; every engine sample is one such value / 32768.
std::vector<std::int16_t> pcm16(const std::vector<float>& samples) {
  std::vector<std::int16_t> out;
  for (float x : samples) {
    // Multiplying by 32768, a power of two, is exact, so a fraction left over means that the
    // sample was not a 16-bit value. -1.0 gives -32768.
    const float scaled = x * 32768.0f;
    EXPECT_EQ(scaled, std::trunc(scaled)) << x << " is not a 16-bit step";
    out.push_back(static_cast<std::int16_t>(scaled));
  }
  return out;
}

// Checks the 44-byte header field by field. The size comes first as an ASSERT, because the reads
// below index into the bytes.
void expect_canonical_16k_mono(const std::vector<std::uint8_t>& bytes, std::size_t samples) {
  ASSERT_EQ(bytes.size(), 44 + samples * 2);
  // Assembles little-endian values: 0x80 0x3E followed by two zero bytes gives 16000.
  auto u32 = [&](std::size_t at) { return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | bytes[at + 3] << 24; };
  auto u16 = [&](std::size_t at) { return bytes[at] | bytes[at + 1] << 8; };
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "RIFF");
  EXPECT_EQ(u32(4), bytes.size() - 8);
  EXPECT_EQ(std::string(bytes.begin() + 8, bytes.begin() + 16), "WAVEfmt ");
  EXPECT_EQ(u32(16), 16);
  EXPECT_EQ(u16(20), 1);
  EXPECT_EQ(u16(22), 1);
  EXPECT_EQ(u32(24), 16000);
  // 16000 frames of 2 bytes each per second; the block size below is the same 2 bytes.
  EXPECT_EQ(u32(28), 32000);
  EXPECT_EQ(u16(32), 2);
  EXPECT_EQ(u16(34), 16);
  EXPECT_EQ(std::string(bytes.begin() + 36, bytes.begin() + 40), "data");
  EXPECT_EQ(u32(40), samples * 2);
}

// Two digits make one byte, so "5249" gives 0x52 and 0x49; an odd last digit is dropped.
std::vector<std::uint8_t> from_hex(std::string_view hex) {
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  return out;
}

}  // namespace

TEST(WavReader, ParsesEveryShapeItShouldAndRejectsTheRest) {
  // The values 1 to 4 as little-endian 16-bit samples; read as 32-bit they make two.
  std::vector<std::uint8_t> four_samples = {1, 0, 2, 0, 3, 0, 4, 0};
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    std::string error;  // empty: parses
    std::size_t samples = 0;
  };
  // Builds a default WavShape and lets `edit` change it, so each case names just what differs.
  auto shape = [](auto edit) {
    WavShape s;
    edit(s);
    return s;
  };
  std::vector<std::uint8_t> truncated = make_wav({}, four_samples);
  // Five of the eight data bytes stay: two whole samples and one stray byte.
  truncated.resize(truncated.size() - 3);  // the last sample is cut in half
  std::vector<std::uint8_t> header_only = make_wav({}, {});
  // 12 bytes of RIFF header, 8 of chunk header and 16 of fmt body make 36.
  header_only.resize(36);  // ends right after the fmt chunk
  std::vector<std::uint8_t> not_wave = make_wav({}, four_samples);
  // Offset 8 is where the WAVE tag starts, so the RIFF tag stays valid.
  not_wave[8] = 'X';
  std::vector<Case> cases = {
      {"plain", make_wav({}, four_samples), "", 4},
      {"placeholder sizes", make_wav(shape([](WavShape& s) { s.riff_size = s.data_size = 0xFFFFFFFF; }), four_samples),
       "", 4},
      {"data size past the end", make_wav(shape([](WavShape& s) { s.data_size = 1000; }), four_samples), "", 4},
      {"cut mid-sample", truncated, "", 2},
      {"odd chunk with pad byte",
       make_wav(shape([](WavShape& s) {
                  // Three bytes need a pad byte after them; a reader that did not skip it would
                  // look for the data chunk one byte early.
                  s.before_data = {{"LIST", {1, 2, 3}}};
                }),
                four_samples),
       "", 4},
      {"extensible PCM", make_wav(shape([](WavShape& s) { s.format_tag = 0xFFFE; }), four_samples), "", 4},
      {"extensible float",
       make_wav(shape([](WavShape& s) {
                  s.format_tag = 0xFFFE;
                  s.sub_format = 3;
                  s.bits = 32;
                }),
                four_samples),
       "", 2},
      {"empty", {}, "file is too short for a RIFF header"},
      {"not RIFF", std::vector<std::uint8_t>(64, 'x'), "no RIFF tag found"},
      {"not WAVE", not_wave, "no WAVE tag found"},
      {"zero channels", make_wav(shape([](WavShape& s) { s.channels = 0; }), four_samples),
       "invalid number of channels: 0"},
      {"unknown tag", make_wav(shape([](WavShape& s) { s.format_tag = 0x55; }), four_samples),
       "unsupported format tag 0x0055"},
      {"extensible other",
       make_wav(shape([](WavShape& s) {
                  s.format_tag = 0xFFFE;
                  s.sub_format = 0x55;
                }),
                four_samples),
       "unsupported extensible sub-format"},
      {"header only", header_only, "no data chunk found"},
  };
  for (const auto& c : cases) {
    auto wav = va::WavReader::parse(c.bytes);
    if (c.error.empty()) {
      ASSERT_TRUE(wav.has_value()) << c.name << ": " << wav.error();
      EXPECT_EQ(wav->sample_count(), c.samples) << c.name;
    } else {
      ASSERT_FALSE(wav.has_value()) << c.name;
      // The message is compared in full, so a change to the reader's wording has to be made here
      // too.
      EXPECT_EQ(wav.error(), c.error) << c.name;
    }
  }
}

TEST(ConvertAudio, PassesEngineFormatThroughSampleForSample) {
  WavShape s;
  // Chunks on both sides of the data, some with an odd length, must not disturb the pass-through.
  s.before_data = {{"LIST", {'I', 'N', 'F', 'O', 'x'}}, {"fact", {4, 0, 0, 0}}};
  s.after_data = {{"id3 ", {9, 9, 9}}};
  auto input = make_wav(s, sample_bytes(std::vector<std::int16_t>{100, -100, 32767, -32768}));
  auto out = va::decode_to_engine_samples(input);
  ASSERT_TRUE(out.has_value());
  // -32768 comes back only from the pass-through: the conversion's lowest value is -32767.
  EXPECT_EQ(pcm16(out->samples), (std::vector<std::int16_t>{100, -100, 32767, -32768}));
  // Passed-through input keeps its full size, extra chunks included, whereas a converted one
  // counts 44 bytes plus 2 per sample.
  EXPECT_EQ(out->wav_bytes, input.size());

  WavShape placeholder;
  placeholder.riff_size = placeholder.data_size = 0xFFFFFFFF;
  auto unfinished = make_wav(placeholder, sample_bytes(std::vector<std::int16_t>{1, 2, 3}));
  EXPECT_EQ(pcm16(va::decode_to_engine_samples(unfinished).value().samples), (std::vector<std::int16_t>{1, 2, 3}));
}

TEST(ConvertAudio, NeverPassesFloatThroughAndKeepsTheSixteenBitStep) {
  auto input = float_wav(16000, 1, {0.5f, -0.5f, 1.5f, -1.5f, 0.0f});
  auto out = va::decode_to_engine_samples(input);
  ASSERT_TRUE(out.has_value()) << out.error().display();
  EXPECT_EQ(out->wav_bytes, 44u + 5 * 2);
  // 0.5 * 32767 is 16383.5, cut to 16383; 1.5 is clamped to 1 first and gives 32767.
  EXPECT_EQ(pcm16(out->samples), (std::vector<std::int16_t>{16383, -16383, 32767, -32767, 0}));
}

TEST(WavMemoryWriter, WritesTheCanonicalHeaderWithExactSizes) {
  // The empty case makes sure that a writer with no samples still ends in a complete header.
  for (std::vector<std::int16_t> samples : {std::vector<std::int16_t>{}, std::vector<std::int16_t>{1, -2, 3}}) {
    auto writer = va::WavMemoryWriter::create(16000, 1);
    ASSERT_TRUE(writer.has_value());
    ASSERT_TRUE(writer->write(samples).has_value());
    // finish is called on an rvalue: it uses the writer up, so it comes last.
    auto bytes = std::move(*writer).finish();
    ASSERT_TRUE(bytes.has_value());
    expect_canonical_16k_mono(*bytes, samples.size());
    EXPECT_EQ(std::vector<std::uint8_t>(bytes->begin() + 44, bytes->end()), sample_bytes(samples));
  }
}

TEST(ConvertAudio, FloatToPcm16ClampsAndTruncates) {
  const float inf = std::numeric_limits<float>::infinity();
  // Infinities clamp like other values out of range, NaN ends at the lower limit, and 1e-6 * 32767
  // is about 0.03, which truncates to 0.
  struct Case {
    float in;
    std::int16_t out;
  } cases[] = {{0.5f, 16383}, {-0.5f, -16383}, {1.5f, 32767},  {-1.5f, -32767},         {1.0f, 32767}, {-1.0f, -32767},
               {0.0f, 0},     {inf, 32767},    {-inf, -32767}, {std::nanf(""), -32767}, {1e-6f, 0},    {-1e-6f, 0}};
  for (const auto& c : cases) EXPECT_EQ(va::float_to_pcm16(c.in), c.out) << c.in;
}

TEST(ConvertAudio, DownmixAveragesWholeFramesAndDropsAnIncompleteOne) {
  // Stereo 16-bit at 16 kHz: no resampling, so the averages show directly.
  auto stereo = pcm16_wav(16000, 2, {1000, 3000, -2000, 0, 5000});  // 2.5 frames
  // The fifth value has no partner and is dropped, so two frames come out; the second averages to
  // -1000, scales to -999.97 and truncates to -999.
  auto out = va::convert_wav_in_process(stereo);
  ASSERT_TRUE(out.has_value()) << out.error().display();
  // (1000 + 3000) / 2 / 32768 * 32767, truncated.
  EXPECT_EQ(pcm16(*out), (std::vector<std::int16_t>{1999, -999}));

  auto three = float_wav(16000, 3, {0.3f, 0.3f, 0.3f, -0.6f, 0.0f, 0.0f});
  out = va::convert_wav_in_process(three);
  ASSERT_TRUE(out.has_value());
  // The second frame averages to -0.2, and -0.2 * 32767 is -6553.4.
  EXPECT_EQ(pcm16(*out), (std::vector<std::int16_t>{static_cast<std::int16_t>(0.3f * 32767.0f), -6553}));

  WavShape i32;
  i32.bits = 32;
  // 2^30 is half of the 32-bit full scale, so it gives the same 16383 as 0.5f.
  out = va::convert_wav_in_process(make_wav(i32, sample_bytes(std::vector<std::int32_t>{1 << 30, -(1 << 30)})));
  ASSERT_TRUE(out.has_value());
  EXPECT_EQ(pcm16(*out), (std::vector<std::int16_t>{16383, -16383}));
}

TEST(ConvertAudio, ResampledLengthIsTheRoundedRatioOrLess) {
  struct Case {
    std::uint32_t rate;
    std::size_t frames;
  } cases[] = {{48000, 0},
               {48000, 1},
               {48000, 2},
               {48000, 1024},
               {48000, 1025},
               {48000, 48000},
               {48000, 48001},
               {44100, 44100},
               {22050, 1000},
               {8000, 3000},
               {2000, 500},
               // Below a ratio of 1/8 (studio rates) the in-process tier still resamples.
               {192000, 192000},
               {176400, 5000}};
  for (const auto& c : cases) {
    auto input = float_wav(c.rate, 2, interleave(sine(440, c.rate, c.frames), 2));
    auto out = va::decode_to_engine_samples(input);
    ASSERT_TRUE(out.has_value()) << c.rate << "/" << c.frames << ": " << out.error().display();
    // At 48 kHz 1024 frames make 341.33, rounded to 341, and 1025 make 341.67, rounded to 342; a
    // single frame makes 0.33 and so no sample.
    const auto expected = static_cast<std::size_t>(std::llround(c.frames * 16000.0 / c.rate));
    const auto& samples = out->samples;
    EXPECT_LE(samples.size(), expected) << c.rate << "/" << c.frames;
    // The whole padded last chunk is resampled, so nothing short of the expected count is lost.
    EXPECT_EQ(samples.size(), expected) << c.rate << "/" << c.frames;
    EXPECT_EQ(out->wav_bytes, 44 + 2 * samples.size());
  }
}

TEST(ConvertAudio, RejectsWhatTheInProcessTierCannotRead) {
  // Four silent samples of the given width; 24 bits make 12 bytes.
  auto with_bits = [](std::uint16_t bits) {
    WavShape s;
    s.bits = bits;
    return make_wav(s, std::vector<std::uint8_t>(bits / 8 * 4, 0));
  };
  WavShape f64;
  f64.format_tag = 3;
  f64.bits = 64;
  struct Case {
    std::vector<std::uint8_t> bytes;
    std::string message;
  } cases[] = {
      {with_bits(8), "Unsupported bit depth: 8 bits"},
      {with_bits(24), "Unsupported bit depth: 24 bits"},
      {make_wav(f64, std::vector<std::uint8_t>(16, 0)),
       "Failed to read float samples: cannot read 64-bit samples as 32-bit values"},
      {float_wav(1999, 1, sine(100, 1999, 100)), "Sample rate 1999 Hz is too low (minimum 2000 Hz)"},
      {float_wav(0, 1, {0.0f}), "Sample rate 0 Hz is too low (minimum 2000 Hz)"},
      // No samples at rate 0: the expected length once came from 0 × ∞.
      {from_hex("524946462400000057415645666d74201000000003000100000000000000000004002000"
                "6461746100000000"),
       "Sample rate 0 Hz is too low (minimum 2000 Hz)"},
      {{}, "Failed to parse WAV file: file is too short for a RIFF header"},
      {{'I', 'D', '3', 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, "Failed to parse WAV file: no RIFF tag found"},
  };
  // 1999 Hz is just under the minimum, while the length test above has 2000 Hz accepted.
  for (const auto& c : cases) {
    auto out = va::convert_wav_in_process(c.bytes);
    ASSERT_FALSE(out.has_value()) << c.message;
    EXPECT_EQ(out.error(), va::DecodeError::audio_read(c.message));
  }
}

TEST(ConvertAudio, HeaderOnlyWavConvertsToNoSamples) {
  auto out = va::decode_to_engine_samples(float_wav(48000, 2, {}));
  ASSERT_TRUE(out.has_value());
  // 44 is the size of a converted header with no data after it.
  EXPECT_EQ(out->wav_bytes, 44u);
  EXPECT_TRUE(out->samples.empty());
}

TEST(Resampler, KeepsAToneInBandAndRemovesOneAboveTheNewNyquist) {
  // Gain bounds: within 1% for a tone that must be kept, at most 1% for one that must vanish.
  struct Case {
    std::uint32_t rate;
    double freq;
    double min_gain, max_gain;
  } cases[] = {
      // Speech band: level kept.
      {48000, 440, 0.99, 1.01},
      {44100, 440, 0.99, 1.01},
      {8000, 440, 0.99, 1.01},
      {48000, 3000, 0.99, 1.01},
      {22050, 3000, 0.99, 1.01},
      {192000, 440, 0.99, 1.01},
      // Above the new Nyquist frequency (8 kHz): gone, not folded back into the speech band.
      {48000, 12000, 0.0, 0.01},
      {44100, 12000, 0.0, 0.01},
      {96000, 20000, 0.0, 0.01},
  };
  for (const auto& c : cases) {
    // Two seconds of tone give about 32000 outputs, of which some 28000 are measured.
    const std::size_t n = c.rate * 2;
    auto out = va::convert_wav_in_process(float_wav(c.rate, 1, sine(c.freq, c.rate, n, 0.5)));
    ASSERT_TRUE(out.has_value());
    const auto& samples = *out;
    // Away from both ends, where the filter ramps in and the zero padding ramps out.
    const std::size_t skip = 2000;
    // Also keeps the unsigned subtraction below from wrapping around.
    ASSERT_GT(samples.size(), 2 * skip);
    // A sine of amplitude 0.5 has an RMS of 0.5 / sqrt(2), so an unchanged level gives 1.
    const double gain = rms(samples.data() + skip, samples.size() - 2 * skip) / (0.5 / std::sqrt(2.0));
    EXPECT_GE(gain, c.min_gain) << c.rate << " Hz, tone " << c.freq;
    EXPECT_LE(gain, c.max_gain) << c.rate << " Hz, tone " << c.freq;
  }
}

TEST(Resampler, OutputLagsByHalfTheSincLength) {
  // An impulse at input sample 3000 (48 kHz) peaks at output (3000 + 32) / 3: the delay is left in.
  std::vector<float> impulse(6000, 0.0f);
  impulse[3000] = 1.0f;
  auto samples = va::convert_wav_in_process(float_wav(48000, 1, impulse)).value();
  auto peak = std::max_element(samples.begin(), samples.end()) - samples.begin();
  // Works out as 1010.67. The peak is a whole index, so one sample of tolerance is allowed.
  EXPECT_NEAR(static_cast<double>(peak), (3000.0 + 32.0) / 3.0, 1.0);
}

TEST(ExtractSamples, ReadsInterleaved16BitAndRefusesOtherWidths) {
  auto stereo = pcm16_wav(16000, 2, {16384, -16384, 32767, -32768});
  auto samples = va::extract_samples_from_wav(stereo);
  ASSERT_TRUE(samples.has_value());
  // Two stereo frames give four values: the channels stay interleaved and are not mixed. 16384 /
  // 32768 is 0.5.
  EXPECT_EQ(*samples, (std::vector<float>{0.5f, -0.5f, 32767.0f / 32768.0f, -1.0f}));

  auto f = va::extract_samples_from_wav(float_wav(16000, 1, {0.5f}));
  ASSERT_FALSE(f.has_value());
  EXPECT_EQ(f.error().message(), "Failed to read samples: cannot read 32-bit samples as 16-bit values");

  auto bad = va::extract_samples_from_wav(std::vector<std::uint8_t>{1, 2, 3});
  ASSERT_FALSE(bad.has_value());
  // The wording differs from the decoder's "Failed to parse WAV file", so the two are checked
  // separately.
  EXPECT_EQ(bad.error().message(), "Failed to parse WAV: file is too short for a RIFF header");
}

namespace {

// Noise with a tone in it, different in every channel, so that a sample taken from the wrong
// place or the wrong channel shows.
std::vector<float> noisy(std::size_t samples, std::uint32_t seed) {
  std::vector<float> out(samples);
  // The generator would stay at 0 from a seed of 0; the callers pass the rate, or the rate plus
  // the channels.
  std::uint32_t x = seed;
  for (std::size_t i = 0; i < samples; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    // The noise runs from -0.25 to 0.25, so with the tone the samples stay within about 0.65 and
    // are not clipped.
    out[i] = 0.4f * std::sin(static_cast<float>(i) * 0.01f) + static_cast<float>(x % 2001) / 4000.0f - 0.25f;
  }
  return out;
}

// The 1024-sample chunks of `mono` (the last one padded with silence) through one resampler.
std::vector<float> resample_whole(std::uint32_t rate, const std::vector<float>& mono) {
  auto rs = va::SincResampler::create(rate, 16000, 1024).value();
  std::vector<float> out;
  // Full chunks are fed even at the end: 1025 samples take two calls, the second with 1023 zeros.
  // Outputs collect in `out`, and empty input gives none.
  for (std::size_t pos = 0; pos < mono.size(); pos += 1024) {
    std::vector<float> chunk(1024, 0.0f);
    std::copy(mono.begin() + pos, mono.begin() + std::min(mono.size(), pos + 1024), chunk.begin());
    EXPECT_TRUE(rs.process(chunk, out).has_value());
  }
  return out;
}

}  // namespace

TEST(Resampler, ResumedPartsJoinIntoTheOnePass) {
  for (std::uint32_t rate : {48000u, 44100u, 22050u, 8000u, 192000u, 44101u}) {
    const auto input = noisy(40 * 1024, rate);
    const auto whole = resample_whole(rate, input);
    // Splits of the 40 chunks from right after the first to right before the last.
    for (std::size_t split : {1u, 2u, 17u, 39u}) {
      const std::size_t at = split * 1024;
      auto rs = va::SincResampler::create(rate, 16000, 1024).value();
      // The resumed resampler gets the 64 input samples just before the cut as its history; `at`
      // is at least 1024, so they exist.
      ASSERT_TRUE(rs.resume_at(at, std::span<const float>(input.data() + at - 64, 64)).has_value());
      // Number of outputs that belong to the part before the cut, which is also where this part
      // starts in the whole.
      const std::size_t first = rs.outputs_before(at);
      // The count of outputs the one pass had given after as many chunks.
      auto head = resample_whole(rate, std::vector<float>(input.begin(), input.begin() + at));
      EXPECT_EQ(first, head.size()) << rate << " Hz, split " << split;
      std::vector<float> rest;
      for (std::size_t pos = at; pos < input.size(); pos += 1024) {
        ASSERT_TRUE(rs.process(std::span<const float>(input.data() + pos, 1024), rest).has_value());
      }
      ASSERT_EQ(first + rest.size(), whole.size()) << rate << " Hz, split " << split;
      for (std::size_t i = 0; i < rest.size(); ++i) {
        // Exact equality: joined parts may not differ from one pass by even a rounding step.
        ASSERT_EQ(rest[i], whole[first + i]) << rate << " Hz, split " << split << ", output " << first + i;
      }
    }
  }
  auto rs = va::SincResampler::create(48000, 16000, 1024).value();
  std::vector<float> history(64);
  // 1000 is not a multiple of the 1024-sample chunk; the next call has one history sample too few.
  EXPECT_FALSE(rs.resume_at(1000, history).has_value());
  EXPECT_FALSE(rs.resume_at(1024, std::span<const float>(history.data(), 63)).has_value());
}

TEST(ConvertAudio, LongTakesGiveTheSamplesOfOneStreamedPass) {
  // 480007 frames are 468 chunks and 775 frames, so the last chunk needs padding; 300 * 1024
  // frames need none.
  struct Case {
    std::uint32_t rate;
    std::uint16_t channels;
    std::size_t frames;
    bool float_samples;
  } cases[] = {
      {48000, 2, 480007, true},  // 10 s and a few frames, as a take arrives
      {44100, 1, 6 * 44100, false},
      {96000, 2, 300 * 1024, true},  // whole chunks only
      {48000, 2, 64 * 1024 + 5, true},
  };
  for (const auto& c : cases) {
    const auto interleaved = noisy(c.frames * c.channels, c.rate + c.channels);
    std::vector<float> mono(c.frames);
    std::vector<std::uint8_t> bytes;
    if (c.float_samples) {
      bytes = float_wav(c.rate, c.channels, interleaved);
    } else {
      std::vector<std::int16_t> ints;
      for (float x : interleaved) ints.push_back(static_cast<std::int16_t>(x * 32767.0f));
      bytes = pcm16_wav(c.rate, c.channels, ints);
    }
    auto wav = va::WavReader::parse(bytes).value();
    va::downmix_to_mono(wav, 0, mono);
    auto reference = resample_whole(c.rate, mono);
    // The padded last chunk gives more than the take is worth: 480007 frames at 48 kHz come to
    // 160002 samples, and the rest is cut.
    reference.resize(std::min<std::size_t>(reference.size(), std::llround(c.frames * 16000.0 / c.rate)));
    // The conversion hands out 16-bit steps, so the reference is brought to the same steps before
    // the comparison.
    for (float& x : reference) x = va::to_pcm16_step(x);

    auto out = va::convert_wav_in_process(bytes);
    ASSERT_TRUE(out.has_value()) << c.rate;
    ASSERT_EQ(out->size(), reference.size()) << c.rate << " Hz, " << c.frames << " frames";
    // Sample by sample and exact, so a seam anywhere in a long take would show with its position.
    for (std::size_t i = 0; i < reference.size(); ++i) {
      ASSERT_EQ((*out)[i], reference[i]) << c.rate << " Hz, " << c.frames << " frames, sample " << i;
    }
  }
}
