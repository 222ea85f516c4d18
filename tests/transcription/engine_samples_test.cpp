// What an engine receives: the real command body with capturing fake engines, against samples
// computed here from the signal's formula, not by the code under test.
#include <cmath>
#include <functional>
#include <numbers>

#include <gtest/gtest.h>

#include "fake_engines.h"
#include "transcription/model_manager.h"
#include "transcription/moonshine_transcriber.h"
#include "transcription/parakeet_transcriber.h"
#include "transcription/transcribe_audio.h"
#include "transcription/whisper_transcriber.h"
#include "wav_fixture.h"

namespace vt = voxquill_lib::transcription;
using namespace voxquill_test;

namespace {

using Manager = vt::BasicModelManager<FakeEngines>;
using Signal = std::function<double(double seconds)>;

// One input file and the 16 kHz mono samples an engine must receive for it.
struct Case {
  const char* name;
  std::vector<std::uint8_t> bytes;
  std::size_t count;  // samples expected
  Signal expected;    // the mono signal at output time n / 16000 s
  std::size_t edge;   // outputs at each end left out of the comparison (filter ramps)
  double tolerance;   // largest difference allowed from the formula
};

double tone(double hz, double amplitude, double t) {
  return amplitude * std::sin(2 * std::numbers::pi * hz * t);
}

std::vector<std::uint8_t> mono16k_pcm16(std::size_t n) {
  std::vector<std::int16_t> s(n);
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<std::int16_t>(std::lround(tone(523, 20000, i / 16000.0)));
  return pcm16_wav(16000, 1, s);
}

std::vector<std::uint8_t> stereo48k_float(std::size_t frames) {
  std::vector<float> s;
  for (std::size_t i = 0; i < frames; ++i) {
    s.push_back(static_cast<float>(tone(300, 0.4, i / 48000.0)));  // left
    s.push_back(static_cast<float>(tone(700, 0.3, i / 48000.0)));  // right
  }
  return float_wav(48000, 2, s);
}

std::vector<std::uint8_t> mono44k_pcm24(std::size_t frames) {
  WavShape shape;
  shape.sample_rate = 44100;
  shape.bits = 24;
  std::vector<std::uint8_t> data;
  for (std::size_t i = 0; i < frames; ++i)
    put_le(data, static_cast<std::uint32_t>(std::lround(tone(440, 0.5 * 8388608, i / 44100.0))), 3);
  return make_wav(shape, data);
}

std::vector<Case> cases() {
  return {
      // Read as they are: each engine sample is the 16-bit value / 32768.
      {"16 kHz mono 16-bit", mono16k_pcm16(16000), 16000,
       [](double t) { return std::lround(tone(523, 20000, t)) / 32768.0; }, 0, 0.0},
      // Mixed (left + right) / 2, resampled with the sinc filter's delay of 32 input samples left in,
      // and brought to 16-bit steps (truncation: up to one step).
      {"48 kHz stereo float", stereo48k_float(48000), 16000,
       [](double t) {
         const double at = t - 32.0 / 48000.0;
         return (tone(300, 0.4, at) + tone(700, 0.3, at)) / 2;
       },
       64, 1e-4},
      // 24-bit goes through ffmpeg, whose resampler compensates its delay.
      {"44.1 kHz 24-bit", mono44k_pcm24(44100), 16000, [](double t) { return tone(440, 0.5, t); }, 64, 1e-3},
  };
}

template <class Transcriber>
void expect_engine_receives(Transcriber transcriber, const Case& c) {
  Manager manager;
  Journal::get().samples.clear();
  auto text = vt::transcribe_audio(manager, std::move(transcriber), c.bytes, "/m/moonshine-tiny-en");
  ASSERT_TRUE(text.has_value()) << c.name << ": " << text.error().display();
  const std::vector<float> got = Journal::get().samples;
  ASSERT_EQ(got.size(), c.count) << c.name << " via " << Transcriber::kName;
  double worst = 0;
  std::size_t worst_at = 0;
  for (std::size_t n = c.edge; n + c.edge < got.size(); ++n) {
    const double diff = std::abs(got[n] - c.expected(static_cast<double>(n) / 16000.0));
    if (diff > worst) worst = diff, worst_at = n;
  }
  EXPECT_LE(worst, c.tolerance) << c.name << " via " << Transcriber::kName << ": sample " << worst_at;
}

}  // namespace

TEST(EngineSamples, EachEngineReceivesTheInputsSamplesAt16kMono) {
  ASSERT_EQ(std::system("command -v ffmpeg >/dev/null"), 0) << "ffmpeg must be installed for this test";
  for (const auto& c : cases()) {
    expect_engine_receives(vt::WhisperTranscriber<FakeEngines>(std::nullopt, std::nullopt), c);
    expect_engine_receives(vt::ParakeetTranscriber<FakeEngines>(), c);
    expect_engine_receives(vt::MoonshineTranscriber<FakeEngines>(), c);
  }
}
