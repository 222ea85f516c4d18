// Whisper engine benchmark: real-time factor against audio length, load time, peak memory during
// a transcription and during a reload (in this process), then our engine against whisper.cpp's own
// command-line tool as whole processes doing the same work (start, load the model, read the WAV
// file, transcribe, print): same model file, audio and decoding parameters (beam size 3, best of
// 5, no-speech threshold 0.2, non-speech tokens suppressed, no flash attention, automatic
// language, whisper.cpp's default thread count), alternated in one run, texts checked equal.
//
//   whisper_engine_bench --model <ggml model> --cli <whisper-cli> [--runs N] [--lengths 1,5,15]
//   whisper_engine_bench transcribe <ggml model> <16 kHz mono 16-bit WAV>   (our side on its own)
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "sonorel/whisper.h"

namespace fs = std::filesystem;
using sonorel::WhisperEngine;
using Clock = std::chrono::steady_clock;

// Handed to posix_spawn, so that the child processes inherit this process's environment.
extern char** environ;

namespace {

double seconds_since(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

// Returns an empty string for blank input. For " ab " the first kept index is 1 and the last is 2,
// which gives a length of 2.
std::string trim(const std::string& s) {
  const auto b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

// Takes the vector by value, so sorting leaves the caller's order alone. The input must not be
// empty; main ensures that by forcing at least one run. For an even count this is the upper of the
// two middle values: with 4 runs, the third smallest.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Speech-like test audio: a few harmonics with a slow amplitude envelope and some noise, then
// quantised to 16-bit as a WAV file would be, so both sides see identical samples.
std::vector<std::int16_t> make_pcm(double seconds) {
  const auto n = static_cast<std::size_t>(seconds * 16000.0);
  std::vector<std::int16_t> pcm(n);
  // The noise generator starts from the same nonzero state on each call, so equal lengths give
  // equal audio in both parts of the benchmark. A zero state would stay zero for ever under the
  // shifts and xors below.
  std::uint32_t x = 2463534242u;
  for (std::size_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / 16000.0;
    const double env = 0.5 + 0.5 * std::sin(2.0 * M_PI * 2.5 * t);
    double v = 0.0;
    // The harmonics are weighted 1/h, so their sum cannot exceed 1 + 1/2 + 1/3 + 1/4, about 2.08.
    // Scaled by 0.25 that is 0.52, and with the noise it stays below full scale, so the clamp does
    // not cut the signal with these constants.
    for (int h = 1; h <= 4; ++h) v += std::sin(2.0 * M_PI * 160.0 * h * t) / h;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    // Dividing by 2^32 maps the state to 0 up to 1; after centring and scaling, the noise lies
    // between -0.025 and 0.025.
    const double noise = (static_cast<double>(x) / 4294967296.0 - 0.5) * 0.05;
    pcm[i] = static_cast<std::int16_t>(std::clamp((0.25 * env * v + noise) * 32767.0, -32768.0, 32767.0));
  }
  return pcm;
}

// Divides by 32768, the same as transcribe_file does, so the in-process runs and the whole-process
// runs give the engine identical floats. -32768 becomes exactly -1, and 32767 stays just below 1.
std::vector<float> to_float(const std::vector<std::int16_t>& pcm) {
  std::vector<float> f(pcm.size());
  std::transform(pcm.begin(), pcm.end(), f.begin(), [](std::int16_t s) { return static_cast<float>(s) / 32768.0f; });
  return f;
}

// Writes a 44-byte header and then the samples; transcribe_file relies on that exact header size.
// Integers go out in host byte order, which is what WAV expects on a little-endian machine.
void write_wav(const fs::path& path, const std::vector<std::int16_t>& pcm) {
  std::ofstream out(path, std::ios::binary);
  auto u32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
  const auto bytes = static_cast<std::uint32_t>(pcm.size() * 2);
  out.write("RIFF", 4);
  // The RIFF size leaves out the first 8 bytes of the file, hence 36 of the 44 header bytes plus
  // the data. One second of audio has 32000 data bytes, so 32036 is stored.
  u32(36 + bytes);
  out.write("WAVEfmt ", 8);
  u32(16);
  u16(1);
  u16(1);
  u32(16000);
  // Bytes per second: 16000 samples of 2 bytes each on one channel. This and the block size of 2
  // below must change together with the rate, the channel count or the sample width.
  u32(32000);
  u16(2);
  u16(16);
  out.write("data", 4);
  u32(bytes);
  out.write(reinterpret_cast<const char*>(pcm.data()), bytes);
}

// Peak resident memory since the last reset (Linux: writing 5 to clear_refs resets VmHWM).
void reset_peak_rss() {
  // The temporary stream is flushed and closed at the end of this statement, so the reset has been
  // sent when the function returns. A failed write goes unreported, and the earlier peak then
  // stays in place.
  std::ofstream("/proc/self/clear_refs") << "5";
}
long peak_rss_kib() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    // The number starts after the 6 characters of "VmHWM:"; stol skips the blanks before it and
    // stops at the unit.
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

// Runs a whole process, stdout into `out`, stderr discarded; returns the wall time or -1.
double run_process(const std::vector<std::string>& args, const fs::path& out) {
  // The pointers refer to the strings in args, which therefore have to outlive the spawn call. The
  // array must end with a null pointer.
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // The child opens its own output file as descriptor 1. Truncating it keeps text from an earlier
  // run out of the comparison.
  posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  const auto t0 = Clock::now();
  pid_t pid = 0;
  // posix_spawn does not search PATH, so the first argument must be a path to the program. It
  // reports failure through its return value, and in that case there is no child to wait for.
  const int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return -1;
  int status = 0;
  // Waiting reaps the child and makes the elapsed time run until its exit, so start-up, model load
  // and shutdown are all included.
  waitpid(pid, &status, 0);
  const double elapsed = seconds_since(t0);
  // A child that was ended by a signal or returned a nonzero status counts as failed, even if it
  // wrote some output.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? elapsed : -1;
}

// The text of whisper-cli's output lines ("[00:00:00.000 --> 00:00:02.000]   text").
std::string cli_text(const fs::path& out) {
  std::ifstream in(out);
  std::string line, got;
  while (std::getline(in, line)) {
    const auto close = line.find("]  ");
    // Skips the bracket and two blanks. In the example above one blank is left before the text,
    // and it separates the segment from the one before it when they are joined.
    if (line.rfind("[", 0) == 0 && close != std::string::npos) got += line.substr(close + 3);
  }
  return trim(got);
}

std::string file_text(const fs::path& out) {
  std::ifstream in(out);
  return trim(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
}

// Our side as a whole process: load the model, read the WAV, transcribe with the engine's
// defaults, print the text.
int transcribe_file(const fs::path& model, const fs::path& wav_path) {
  std::ifstream in(wav_path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A file shorter than the header is refused, which also keeps the subtraction on the next line
  // from wrapping round. With 32044 bytes there are 16000 samples.
  if (bytes.size() < 44) return 1;
  std::vector<float> samples((bytes.size() - 44) / 2);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    std::int16_t v;
    // Copying the two bytes avoids reading an int16_t through a pointer into a char buffer.
    std::memcpy(&v, bytes.data() + 44 + 2 * i, 2);
    samples[i] = static_cast<float>(v) / 32768.0f;
  }
  WhisperEngine engine;
  if (auto ok = engine.load_model_with_params(model, {}); !ok) {
    std::fprintf(stderr, "load failed: %s\n", ok.error().display().c_str());
    return 1;
  }
  auto t = engine.transcribe_samples(std::move(samples), std::nullopt);
  if (!t) {
    std::fprintf(stderr, "transcription failed: %s\n", t.error().display().c_str());
    return 1;
  }
  // The text alone goes to stdout, because the parent process compares everything found there;
  // errors go to stderr.
  std::printf("%s\n", t->text.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Checked before the options, since this is the form in which the benchmark starts itself as a
  // child process.
  if (argc == 4 && std::string(argv[1]) == "transcribe") return transcribe_file(argv[2], argv[3]);
  fs::path model, cli;
  int runs = 3;
  std::vector<double> lengths{1.0, 5.0, 15.0, 30.0, 60.0};
  // Options are read as name and value pairs. An unknown name is skipped together with its value,
  // and a last name without a value is ignored.
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string a = argv[i];
    if (a == "--model")
      model = argv[i + 1];
    else if (a == "--cli")
      cli = argv[i + 1];
    else if (a == "--runs")
      runs = std::max(1, std::atoi(argv[i + 1]));
    else if (a == "--lengths") {
      lengths.clear();
      std::string list = argv[i + 1];
      for (std::size_t pos = 0; pos < list.size();) {
        const auto comma = list.find(',', pos);
        // For the last item comma is npos, so the length is huge and substr stops at the end of
        // the list. "1,5,15" gives 1, 5 and 15.
        lengths.push_back(std::atof(list.substr(pos, comma - pos).c_str()));
        pos = comma == std::string::npos ? list.size() : comma + 1;
      }
    }
  }
  if (model.empty()) {
    std::fprintf(stderr, "usage: %s --model <ggml model> [--cli <whisper-cli>] [--runs N]\n", argv[0]);
    return 2;
  }
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  std::printf("Whisper engine benchmark\n");
  std::printf("model: %s (%.1f MB)\n", model.c_str(), static_cast<double>(fs::file_size(model)) / 1e6);
  std::printf(
      "NOTE: synthetic weights; these figures measure engine overhead and inference cost,\n"
      "      not acoustic accuracy. Medians of %d runs; %u hardware threads.\n\n",
      runs, std::thread::hardware_concurrency());

  WhisperEngine engine;
  std::vector<double> loads;
  for (int r = 0; r < runs; ++r) {
    WhisperEngine fresh;
    const auto t0 = Clock::now();
    if (auto ok = fresh.load_model_with_params(model, {}); !ok) {
      std::fprintf(stderr, "load failed: %s\n", ok.error().display().c_str());
      return 1;
    }
    loads.push_back(seconds_since(t0));
  }
  std::printf("load time: %.1f ms (median)\n", median(loads) * 1e3);

  if (auto ok = engine.load_model_with_params(model, {}); !ok) return 1;
  // The reset brings the peak down to the current resident size, so the next reading shows the
  // memory in use with one model loaded, and any later rise comes from the reload.
  reset_peak_rss();
  const long before_reload = peak_rss_kib();
  if (auto ok = engine.load_model_with_params(model, {}); !ok) return 1;
  std::printf("peak RSS during a reload: %.1f MB (%.1f MB before)\n\n", peak_rss_kib() / 1024.0,
              before_reload / 1024.0);

  // The process id in the name keeps benchmarks that run at the same time out of each other's
  // files.
  const fs::path tmp = fs::temp_directory_path() / ("whisper-bench-" + std::to_string(::getpid()));
  fs::create_directories(tmp);

  std::printf("In this process, model loaded once:\n%8s %12s %8s %12s\n", "audio s", "transcribe", "RTF", "peak RSS");
  for (double seconds : lengths) {
    const auto pcm = make_pcm(seconds);
    std::vector<double> times;
    long peak = 0;
    for (int r = 0; r < runs; ++r) {
      // The samples are moved into the engine, so each run needs a fresh copy. It is made before
      // the clock starts, which keeps the conversion out of the time.
      auto samples = to_float(pcm);
      reset_peak_rss();
      const auto t0 = Clock::now();
      auto t = engine.transcribe_samples(std::move(samples), std::nullopt);
      times.push_back(seconds_since(t0));
      peak = std::max(peak, peak_rss_kib());
      if (!t) {
        std::fprintf(stderr, "transcription failed: %s\n", t.error().display().c_str());
        return 1;
      }
    }
    const double run = median(times);
    std::printf("%8.0f %9.1f ms %8.4f %9.1f MB\n", seconds, run * 1e3, run / seconds, peak / 1024.0);
  }

  if (!cli.empty()) {
    // Resolving the link gives the absolute path of the running program, so the child is the same
    // binary however this one was started.
    const std::string self = fs::canonical("/proc/self/exe").string();
    std::printf("\nWhole processes (start, load, read the WAV, transcribe), alternated, median of %d each:\n", runs);
    std::printf("%8s %14s %14s %10s %s\n", "audio s", "ours", "whisper-cli", "ours/peer", "same text");
    for (double seconds : lengths) {
      const fs::path wav = tmp / "audio.wav", ours_out = tmp / "ours.txt", cli_out = tmp / "cli.txt";
      write_wav(wav, make_pcm(seconds));
      const std::vector<std::string> ours_cmd{self, "transcribe", model.string(), wav.string()};
      // These flags have to match the engine's defaults, or the times and texts are no longer
      // comparable. -ng keeps the tool off the GPU, and -np limits its output to the results that
      // cli_text parses.
      const std::vector<std::string> cli_cmd{cli.string(), "-m",  model.string(), "-f", wav.string(), "-l",  "auto",
                                             "-bs",        "3",   "-bo",          "5",  "-nth",       "0.2", "-sns",
                                             "-nfa",       "-ng", "-np"};
      std::vector<double> ours_t, cli_t;
      bool same = true, failed = false;
      for (int r = 0; r < runs && !failed; ++r) {
        // Alternate which side goes first, so neither always follows the other.
        for (int k = 0; k < 2; ++k) {
          // Round 0 runs ours and then the tool, round 1 the tool and then ours, and so on.
          const bool ours_now = (r + k) % 2 == 0;
          const double t = ours_now ? run_process(ours_cmd, ours_out) : run_process(cli_cmd, cli_out);
          // The -1 is still added to the times below, but a failed length is skipped before any
          // median is taken.
          if (t < 0) failed = true;
          (ours_now ? ours_t : cli_t).push_back(t);
        }
        // One differing round is enough to make the whole length report "NO".
        same = same && file_text(ours_out) == cli_text(cli_out);
      }
      if (failed) {
        std::printf("%8.0f %14s\n", seconds, "a process failed");
        continue;
      }
      const double o = median(ours_t), c = median(cli_t);
      std::printf("%8.0f %11.1f ms %11.1f ms %10.3f %s (\"%.40s\")\n", seconds, o * 1e3, c * 1e3, o / c,
                  same ? "yes" : "NO", file_text(ours_out).c_str());
    }
    std::printf("ours/peer below 1 means our process is faster.\n");
  }
  fs::remove_all(tmp);
  return 0;
}
