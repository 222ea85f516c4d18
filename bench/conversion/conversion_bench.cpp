// Conversion benchmarks; they print figures and never fail on speed.
//
// 1. Ten minutes of 48 kHz stereo float WAV to 16 kHz mono 16-bit: our in-process tier against
//    ffmpeg (the command line of the ffmpeg tier) and sox on the same file.
// 2. The stop-to-text path without inference: a 10 s 48 kHz stereo recording from the bytes
//    arriving at a transcription command to the samples the engine receives.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <unistd.h>

#include "desktop/ipc/command_args.h"
#include "audio/decode_to_engine_samples.h"
#include "audio/wav_memory_writer.h"

namespace fs = std::filesystem;
namespace va = voxquill_lib::audio;
using Clock = std::chrono::steady_clock;

namespace {

void put(std::vector<std::uint8_t>& out, std::uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// Speech-like test signal: a few tones and a little noise, both channels slightly different.
std::vector<std::uint8_t> recording(double seconds) {
  const std::uint32_t rate = 48000;
  const std::size_t frames = static_cast<std::size_t>(seconds * rate);
  std::vector<std::uint8_t> out = {'R', 'I', 'F', 'F'};
  put(out, 36 + frames * 8, 4);
  out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  put(out, 16, 4);
  put(out, 3, 2);
  put(out, 2, 2);
  put(out, rate, 4);
  put(out, rate * 8, 4);
  put(out, 8, 2);
  put(out, 32, 2);
  out.insert(out.end(), {'d', 'a', 't', 'a'});
  put(out, frames * 8, 4);
  const std::size_t header = out.size();
  out.resize(header + frames * 8);
  float* s = reinterpret_cast<float*>(out.data() + header);
  std::uint32_t noise = 12345;
  for (std::size_t i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i) / rate;
    noise = noise * 1664525u + 1013904223u;
    const double n = (static_cast<double>(noise >> 8) / 16777216.0 - 0.5) * 0.02;
    const double v = 0.3 * std::sin(2 * std::numbers::pi * 220 * t) + 0.2 * std::sin(2 * std::numbers::pi * 1250 * t) +
                     0.1 * std::sin(2 * std::numbers::pi * 9000 * t) + n;
    s[2 * i] = static_cast<float>(v);
    s[2 * i + 1] = static_cast<float>(v * 0.9);
  }
  return out;
}

template <class F>
double best_of(int runs, F f) {
  double best = 1e300;
  for (int i = 0; i < runs; ++i) {
    auto t0 = Clock::now();
    f();
    best = std::min(best, std::chrono::duration<double>(Clock::now() - t0).count());
  }
  return best;
}

double run_tool(const std::string& cmd) {
  int rc = 0;
  double t = best_of(3, [&] { rc = std::system(cmd.c_str()); });
  return rc == 0 ? t : -1.0;
}

}  // namespace

int main() {
  const fs::path dir = fs::temp_directory_path() / ("voxquill-conversion-bench-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path in = dir / "in.wav";

  std::printf("== 10 minutes of 48 kHz stereo float WAV -> 16 kHz mono 16-bit\n");
  auto ten_minutes = recording(600.0);
  std::ofstream(in, std::ios::binary).write(reinterpret_cast<const char*>(ten_minutes.data()),
                                            static_cast<std::streamsize>(ten_minutes.size()));
  std::size_t out_bytes = 0;
  double ours = 1e300;
  double decode_only = 1e300;
  for (int run = 0; run < 3; ++run) {
    auto input = ten_minutes;  // the command hands its bytes over; the copy is not the conversion's
    auto t0 = Clock::now();
    // Like the tools, ours ends in a 16-bit WAV file (in memory).
    auto decoded = va::decode_to_engine_samples(std::move(input));
    decode_only = std::min(decode_only, std::chrono::duration<double>(Clock::now() - t0).count());
    if (!decoded) {
      std::printf("conversion failed: %s\n", decoded.error().display().c_str());
      return 1;
    }
    std::vector<std::int16_t> pcm(decoded->samples.size());
    for (std::size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<std::int16_t>(decoded->samples[i] * 32768.0f);
    auto writer = va::WavMemoryWriter::create(16000, 1, pcm.size());
    if (!writer || !writer->write(pcm)) return 1;
    auto wav = std::move(*writer).finish();
    ours = std::min(ours, std::chrono::duration<double>(Clock::now() - t0).count());
    if (!wav) {
      std::printf("writing failed: %s\n", wav.error().c_str());
      return 1;
    }
    out_bytes = wav->size();
  }
  const std::string q = "'" + in.string() + "'";
  const std::string out = "'" + (dir / "out.wav").string() + "'";
  const double ffmpeg =
      run_tool("ffmpeg -loglevel error -i " + q + " -ar 16000 -ac 1 -c:a pcm_s16le -y " + out + " </dev/null");
  const double sox = run_tool("sox -V1 " + q + " -b 16 -c 1 -r 16000 " + out);
  const double sox_q = run_tool("sox -V1 " + q + " -b 16 -c 1 " + out + " rate -q 16000");
  std::printf("ours (in process, %zu bytes out): %.3f s, of which the decode to engine samples %.3f s\n",
              out_bytes, ours, decode_only);
  auto report = [&](const char* name, double t) {
    if (t < 0) std::printf("%-22s not available\n", name);
    else std::printf("%-22s %.3f s   ours is %.1fx faster\n", name, t, t / ours);
  };
  report("ffmpeg:", ffmpeg);
  report("sox (default):", sox);
  report("sox (rate -q):", sox_q);

  std::printf("\n== stop-to-text path without inference: 10 s of 48 kHz stereo float\n");
  nlohmann::ordered_json args = {{"audioData", nlohmann::ordered_json::binary(recording(10.0))}};
  std::size_t samples = 0;
  const double path = best_of(20, [&] {
    platform::desktop::CommandArgs decoded("transcribe_audio_whisper", args);
    auto bytes = decoded.bytes("audioData");
    auto engine = va::decode_to_engine_samples(std::move(*bytes));
    samples = engine->samples.size();
  });
  std::printf("bytes at the command -> %zu samples for the engine: %.2f ms\n", samples, path * 1e3);

  fs::remove_all(dir);
  return 0;
}
