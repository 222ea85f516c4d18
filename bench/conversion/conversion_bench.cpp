// Conversion benchmarks; they print figures and never fail on speed.
//
// 1. Ten minutes of 48 kHz stereo float WAV to a 16 kHz mono 16-bit WAV file, as whole processes
//    doing the same work: this program's `convert` mode (the input memory-mapped, our in-process
//    conversion, the output written to a file) against ffmpeg's and sox's command lines, on the
//    same input file, alternated in one run after one untimed round that warms the page cache for
//    all of them. Each output is compared with a high-quality reference (sox `rate -v`, float
//    output) and its SNR printed, since different resamplers never give equal samples.
// 2. The stop-to-text path without inference: a 10 s 48 kHz stereo recording from the bytes
//    arriving at a transcription command to the samples the engine receives.
//
//   conversion_bench                      (runs both)
//   conversion_bench convert IN OUT       (the converter on its own, as a user's tool would run)
//   conversion_bench measure CMD...       (runs CMD, prints its wall time and peak RSS)
#include <fcntl.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "audio/decode_to_engine_samples.h"
#include "audio/wav_memory_writer.h"
#include "audio/wav_reader.h"
#include "platform/desktop/ipc/command_args.h"

namespace fs = std::filesystem;
namespace va = voxquill_lib::audio;
using Clock = std::chrono::steady_clock;

extern char** environ;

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

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? -1.0 : v[v.size() / 2];
}

// Read-only memory map of a whole file, unmapped on destruction.
class MappedFile {
 public:
  explicit MappedFile(const char* path) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && st.st_size > 0) {
      size_ = static_cast<std::size_t>(st.st_size);
      void* p = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd, 0);
      if (p != MAP_FAILED) {
        data_ = static_cast<const std::uint8_t*>(p);
        // One sequential pass: let the kernel read ahead instead of faulting page by page.
        ::madvise(p, size_, MADV_SEQUENTIAL | MADV_WILLNEED);
      }
    }
    ::close(fd);
  }
  ~MappedFile() {
    if (data_) ::munmap(const_cast<std::uint8_t*>(data_), size_);
  }
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  std::span<const std::uint8_t> bytes() const {
    return data_ ? std::span(data_, size_) : std::span<const std::uint8_t>{};
  }

 private:
  const std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
};

// The converter as a whole process: file in, 16 kHz mono 16-bit WAV file out.
int convert_file(const char* in_path, const char* out_path) {
  MappedFile in(in_path);
  if (in.bytes().empty()) {
    std::fprintf(stderr, "cannot map %s\n", in_path);
    return 1;
  }
  auto samples = va::convert_wav_in_process(in.bytes());
  if (!samples) {
    std::fprintf(stderr, "conversion failed: %s\n", samples.error().display().c_str());
    return 1;
  }
  // The samples are already in 16-bit steps (s / 32768), so this is exact.
  std::vector<std::int16_t> pcm(samples->size());
  std::transform(samples->begin(), samples->end(), pcm.begin(),
                 [](float f) { return static_cast<std::int16_t>(std::lrint(f * 32768.0f)); });
  auto writer = va::WavMemoryWriter::create(16000, 1, pcm.size());
  if (!writer || !writer->write(pcm)) return 1;
  auto wav = std::move(*writer).finish();
  if (!wav) return 1;
  std::ofstream out(out_path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(wav->data()), static_cast<std::streamsize>(wav->size()));
  return out.good() ? 0 : 1;
}

struct ProcessRun {
  double seconds = -1;  // -1 when the process could not run or failed
  double peak_mib = 0;
};

// Runs `args` to completion; the answer is its wall time and its own peak RSS from wait4. Called
// in a small process of its own (the `measure` mode), because a child spawned from this one would
// inherit the high-water mark of the parent's address space (the test input) at exec.
ProcessRun spawn_and_wait(const std::vector<std::string>& args, const char* stdout_path) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  if (stdout_path) posix_spawn_file_actions_addopen(&fa, 1, stdout_path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const auto t0 = Clock::now();
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return {};
  int status = 0;
  struct rusage usage {};
  ::wait4(pid, &status, 0, &usage);
  const double elapsed = std::chrono::duration<double>(Clock::now() - t0).count();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
  return {elapsed, static_cast<double>(usage.ru_maxrss) / 1024.0};
}

int measure(const std::vector<std::string>& args) {
  const auto r = spawn_and_wait(args, nullptr);
  std::printf("%.6f %.3f\n", r.seconds, r.peak_mib);
  return r.seconds < 0 ? 1 : 0;
}

ProcessRun run_process(const std::string& self, const std::vector<std::string>& args, const fs::path& figures) {
  std::vector<std::string> wrapped{self, "measure"};
  wrapped.insert(wrapped.end(), args.begin(), args.end());
  if (spawn_and_wait(wrapped, figures.c_str()).seconds < 0) return {};
  ProcessRun r;
  std::ifstream(figures) >> r.seconds >> r.peak_mib;
  return r;
}

std::vector<double> read_mono(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto wav = va::WavReader::parse(bytes);
  std::vector<double> out;
  if (!wav || wav->spec().channels != 1) return out;
  out.resize(wav->sample_count());
  const bool is_float = wav->spec().format == va::WavSampleFormat::Float;
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = is_float ? wav->f32_at(i) : wav->i16_at(i) / 32768.0;
  return out;
}

// SNR of `x` against `ref` in dB, at the lag within ±32 samples that fits best (resamplers may
// differ by a delay), over the overlap away from both ends. The lag found is reported too.
std::pair<double, int> snr_db(const std::vector<double>& ref, const std::vector<double>& x) {
  const std::size_t n = std::min(ref.size(), x.size());
  if (n < 4000) return {-1e9, 0};
  const std::size_t from = 1000, to = n - 1000;
  double best = -1e9;
  int best_lag = 0;
  for (int lag = -32; lag <= 32; ++lag) {
    double sig = 0, err = 0;
    for (std::size_t i = from; i < to; ++i) {
      const double r = ref[i], d = x[static_cast<std::size_t>(static_cast<long>(i) + lag)] - r;
      sig += r * r;
      err += d * d;
    }
    const double snr = 10.0 * std::log10(sig / std::max(err, 1e-30));
    if (snr > best) best = snr, best_lag = lag;
  }
  return {best, best_lag};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "convert") return convert_file(argv[2], argv[3]);
  if (argc > 2 && std::string(argv[1]) == "measure") return measure({argv + 2, argv + argc});
  std::setvbuf(stdout, nullptr, _IOLBF, 0);

  const fs::path dir = fs::temp_directory_path() / ("voxquill-conversion-bench-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::string in = (dir / "in.wav").string();
  const std::string self = fs::canonical("/proc/self/exe").string();

  std::printf("== 10 minutes of 48 kHz stereo float WAV (file) -> 16 kHz mono 16-bit WAV (file), whole processes\n");
  {
    auto ten_minutes = recording(600.0);
    std::ofstream(in, std::ios::binary)
        .write(reinterpret_cast<const char*>(ten_minutes.data()), static_cast<std::streamsize>(ten_minutes.size()));
  }
  struct Side {
    const char* name;
    std::vector<std::string> args;
    std::string out;
    std::vector<double> times, peaks;
    bool failed = false;
  };
  auto out_of = [&](const char* n) { return (dir / (std::string(n) + ".wav")).string(); };
  std::vector<Side> sides = {
      {"ours (mmap)", {self, "convert", in, out_of("ours")}, out_of("ours")},
      {"ffmpeg",
       {"ffmpeg", "-nostdin", "-loglevel", "error", "-i", in, "-ar", "16000", "-ac", "1", "-c:a", "pcm_s16le", "-y",
        out_of("ffmpeg")},
       out_of("ffmpeg")},
      {"sox (default)", {"sox", "-V1", in, "-b", "16", "-c", "1", "-r", "16000", out_of("sox")}, out_of("sox")},
      {"sox (rate -q)",
       {"sox", "-V1", in, "-b", "16", "-c", "1", out_of("soxq"), "rate", "-q", "16000"},
       out_of("soxq")},
  };
  const int rounds = 7;
  for (int round = -1; round < rounds; ++round) {  // round -1 warms the page cache, untimed
    for (std::size_t k = 0; k < sides.size(); ++k) {
      // Rotate the order each round, so no side always runs right after the same neighbour.
      auto& side = sides[(k + static_cast<std::size_t>(std::max(round, 0))) % sides.size()];
      if (side.failed) continue;
      const auto r = run_process(self, side.args, dir / "figures.txt");
      if (r.seconds < 0)
        side.failed = true;
      else if (round >= 0)
        side.times.push_back(r.seconds), side.peaks.push_back(r.peak_mib);
    }
  }
  const std::string ref = (dir / "reference.wav").string();
  const bool have_ref =
      run_process(self,
                  {"sox", "-V1", in, "-e", "floating-point", "-b", "32", ref, "remix", "-", "rate", "-v", "16000"},
                  dir / "figures.txt")
          .seconds >= 0;
  const auto reference = have_ref ? read_mono(ref) : std::vector<double>{};
  const double ours = median(sides[0].times);
  std::printf("median of %d alternated rounds after a warm-up round; SNR against sox `rate -v` in float\n", rounds);
  std::printf("%-15s %10s %10s %10s %14s\n", "", "wall", "vs ours", "peak RSS", "SNR");
  for (const auto& side : sides) {
    if (side.failed) {
      std::printf("%-15s not available\n", side.name);
      continue;
    }
    const double t = median(side.times);
    char snr[48] = "-";
    if (!reference.empty()) {
      const auto [db, lag] = snr_db(reference, read_mono(side.out));
      std::snprintf(snr, sizeof snr, "%.1f dB (lag %d)", db, lag);
    }
    std::printf("%-15s %8.3f s %9.2fx %6.1f MiB %s\n", side.name, t, t / ours, median(side.peaks), snr);
  }
  std::printf(
      "vs ours = that side's wall time / ours; above 1 means ours is faster. Ours maps its input,\n"
      "so its peak RSS counts the input file's page-cache pages (%.0f MiB) as well.\n"
      "The test signal holds a 9 kHz tone, above the 8 kHz limit of the output: a weak anti-alias\n"
      "filter folds it to 7 kHz and lowers the SNR; a delay shows as the lag.\n",
      static_cast<double>(fs::file_size(in)) / 1048576.0);

  std::printf("\n== stop-to-text path without inference: 10 s of 48 kHz stereo float (in process, median of 21)\n");
  nlohmann::ordered_json args = {{"audioData", nlohmann::ordered_json::binary(recording(10.0))}};
  std::size_t samples = 0;
  std::vector<double> path;
  for (int i = 0; i < 21; ++i) {
    const auto t0 = Clock::now();
    platform::desktop::CommandArgs decoded("transcribe_audio_whisper", args);
    auto bytes = decoded.bytes("audioData");
    auto engine = va::decode_to_engine_samples(std::move(*bytes));
    path.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
    samples = engine ? engine->samples.size() : 0;
  }
  std::printf("bytes at the command -> %zu samples for the engine: %.2f ms\n", samples, median(path) * 1e3);

  if (!std::getenv("VOXQUILL_BENCH_KEEP"))
    fs::remove_all(dir);
  else
    std::printf("files kept in %s\n", dir.c_str());
  return 0;
}
