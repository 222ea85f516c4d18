// A long recording through the real capture path: one hour of audio (by default) fed through the
// PulseAudio pipe source in 20 ms fragments paced as a capture device delivers them (one fragment
// every 20 ms of wall time, on absolute deadlines so the pace does not drift), captured as 16 kHz
// mono F32 and written by the recorder's input callback into a session file. Prints resident
// memory along the way (it must stay flat) and the time each callback takes on the audio thread.
// Paced, it takes as long as the audio it records.
//
//   bench/recorder/run.sh [seconds of audio]      (starts its own PulseAudio daemon)
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/audio/pulse_audio_host.h"
#include "recorder/recorder.h"

namespace {

using Clock = std::chrono::steady_clock;

// Returns the current resident size, not the peak, or -1 if the line is not found. The number is
// read from just after the 6 characters of "VmRSS:".
long rss_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  return -1;
}

// An unset variable and an empty one both give an empty string, so main needs only one test for
// either.
std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

}  // namespace

int main(int argc, char** argv) {
  const long seconds = argc > 1 ? std::atol(argv[1]) : 3600;
  const std::string fifo = env("VOXQUILL_TEST_PULSE_FIFO");
  const std::string device_name = env("VOXQUILL_TEST_PULSE_PIPE_NAME");
  if (fifo.empty() || device_name.empty()) {
    std::fprintf(stderr, "no PulseAudio test daemon: run bench/recorder/run.sh\n");
    return 2;
  }
  constexpr std::uint32_t kRate = 16000;
  // The cast comes before the multiplication, so the product is formed in 64 bits. The default
  // hour gives 57,600,000 samples.
  const std::uint64_t total = static_cast<std::uint64_t>(seconds) * kRate;

  platform::audio::PulseAudioHost host;
  auto devices = host.devices();
  std::shared_ptr<platform::audio::AudioDevice> device;
  if (devices)
    for (auto& d : *devices)
      if (d->name() && *d->name() == device_name) device = d;
  if (!device) {
    std::fprintf(stderr, "device %s not found\n", device_name.c_str());
    return 1;
  }

  auto dir = std::filesystem::temp_directory_path() / ("voxquill-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  auto created = voxquill_lib::recorder::WavWriter::create(dir / "long.wav", kRate, 1);
  if (!created) return 1;
  // The writer is shared between the audio callback and main, and its mutex guards it.
  voxquill_lib::recorder::SharedWavWriter writer(std::move(*created));
  std::atomic<bool> recording{true};

  // Guards the sample count and the callback figures, which the callback writes while the feeding
  // loop runs in this thread.
  std::mutex mutex;
  std::condition_variable progressed;
  std::uint64_t received = 0;
  // Allocated and touched up front, so recording the figures does not itself grow RSS.
  std::vector<std::uint32_t> callback_ns(total / 160 + 1024, 0);
  // The number of filled entries in callback_ns. The array has room for one callback per 160
  // samples plus 1024, so 361,024 entries for an hour.
  std::size_t callbacks = 0;

  auto stream = device->build_input_stream(
      {1, kRate, std::nullopt}, platform::audio::SampleFormat::F32,
      [&](const platform::audio::InputBuffer& buffer, std::uint64_t first_frame) {
        const auto t0 = Clock::now();
        voxquill_lib::recorder::on_input_data(recording, writer, buffer, first_frame);
        // The time is taken before the lock below, so it covers the recorder's own work and not
        // this benchmark's bookkeeping or a wait for the mutex.
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - t0).count();
        // The span type must match the F32 format requested above; std::get throws for any other
        // alternative. With one channel, the span size is also the number of frames.
        const auto n = std::get<std::span<const float>>(buffer).size();
        {
          std::lock_guard lock(mutex);
          // Once the array is full, further timings are dropped, but their samples still count as
          // received. It never grows on the audio thread.
          if (callbacks < callback_ns.size()) callback_ns[callbacks++] = static_cast<std::uint32_t>(ns);
          received += n;
        }
        progressed.notify_all();
      },
      [](const std::string& error) { std::fprintf(stderr, "stream error: %s\n", error.c_str()); });
  if (!stream || !(*stream)->play()) {
    std::fprintf(stderr, "stream failed\n");
    return 1;
  }

  // Opening a FIFO for writing blocks until something has it open for reading.
  const int fd = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return 1;
  // 16000 / 50 is 320 samples, or 640 bytes of 16-bit audio in each fragment.
  constexpr std::size_t kFragment = kRate / 50;  // 20 ms
  std::vector<std::int16_t> fragment(kFragment);

  // The recorded samples are 4-byte floats although the pipe carries 16-bit ones, so an hour takes
  // 230.4 MB on disk.
  std::printf("recording %ld s of audio in 20 ms fragments, paced (%.1f MB of samples on disk)\n", seconds,
              total * 4 / 1e6);
  std::printf("%12s %12s %10s\n", "audio [s]", "wall [s]", "RSS [KiB]");
  // The baseline is read after the stream, the writer and the timing array exist, so their set-up
  // does not count as growth.
  const long rss_start = rss_kib();
  long rss_max = rss_start;
  const auto wall0 = Clock::now();
  std::uint64_t sent = 0;
  // Gives about twelve rows: every 300 s for an hour. Recordings shorter than 12 s report once per
  // second of audio, because the interval may not become 0.
  const std::uint64_t report_every = static_cast<std::uint64_t>(std::max<long>(seconds / 12, 1)) * kRate;
  std::uint64_t next_report = 0;
  double late_max_ms = 0;  // how far behind its deadline a fragment was written, at worst
  for (std::uint64_t n = 0; sent < total; ++n) {
    // Each deadline is counted from the start and not from the last wake-up, so one late fragment
    // does not delay the rest. Fragment 50 is due exactly 1 s after the start.
    const auto deadline = wall0 + std::chrono::milliseconds(20) * n;
    std::this_thread::sleep_until(deadline);
    late_max_ms = std::max(late_max_ms, std::chrono::duration<double, std::milli>(Clock::now() - deadline).count());
    {
      std::lock_guard lock(mutex);
      // Stops feeding when more than 160,000 samples, 10 s of audio, have been sent but not
      // received.
      if (sent - received > 10 * kRate) {
        std::fprintf(stderr, "capture stalled at %llu samples\n", static_cast<unsigned long long>(received));
        break;
      }
    }
    // A 440 Hz-ish sawtooth, continuous across fragments.
    for (std::size_t i = 0; i < kFragment; ++i)
      fragment[i] = static_cast<std::int16_t>(((sent + i) * 1310) % 65536 - 32768);
    const auto* bytes = reinterpret_cast<const char*>(fragment.data());
    std::size_t left = fragment.size() * 2;
    // A pipe may accept only part of a buffer, so the rest is written in further calls.
    while (left > 0) {
      const ssize_t w = ::write(fd, bytes, left);
      if (w <= 0) break;
      bytes += w;
      left -= static_cast<std::size_t>(w);
    }
    sent += kFragment;
    // The threshold starts at 0, so the first fragment already prints a row. It shows 0 s of audio
    // because 320 / 16000 is rounded down.
    if (sent >= next_report) {
      const long rss = rss_kib();
      rss_max = std::max(rss_max, rss);
      std::printf("%12llu %12.2f %10ld\n", static_cast<unsigned long long>(sent / kRate),
                  std::chrono::duration<double>(Clock::now() - wall0).count(), rss);
      std::fflush(stdout);
      next_report += report_every;
    }
  }
  ::close(fd);
  {
    std::unique_lock lock(mutex);
    // The last samples are still on their way through PulseAudio when the pipe is closed. The wait
    // ends when they have all arrived or after 30 s; the condition is checked under the lock, so a
    // callback that came earlier is not missed.
    progressed.wait_for(lock, std::chrono::seconds(30), [&] { return received >= sent; });
  }
  const double wall = std::chrono::duration<double>(Clock::now() - wall0).count();
  // The stream is destroyed before the file is finalized, because its callback uses the writer and
  // the counters by reference. The code below reads those counters without the mutex.
  stream->reset();
  recording = false;
  {
    std::lock_guard lock(writer.mutex);
    (void)writer.writer.finalize();
  }
  const long rss_end = rss_kib();
  rss_max = std::max(rss_max, rss_end);

  // Only the filled part is copied; the unused zeros at the end would pull every percentile down.
  std::vector<std::uint32_t> sorted(callback_ns.begin(), callback_ns.begin() + static_cast<std::ptrdiff_t>(callbacks));
  std::sort(sorted.begin(), sorted.end());
  auto pct = [&](double p) {
    // Picks an existing entry and rounds the index down: with 1001 timings, 0.99 gives index 990
    // and 1.0 the last one. The division turns nanoseconds into microseconds.
    return sorted.empty() ? 0.0 : sorted[static_cast<std::size_t>(p * (sorted.size() - 1))] / 1000.0;
  };
  double sum = 0;
  for (auto v : sorted) sum += v;

  std::printf("\nsamples sent %llu, received %llu, written %llu (%s)\n", static_cast<unsigned long long>(sent),
              static_cast<unsigned long long>(received),
              static_cast<unsigned long long>(writer.writer.samples_written()),
              writer.writer.samples_written() == sent ? "all" : "MISSING");
  std::printf("file size %ju bytes\n", static_cast<std::uintmax_t>(std::filesystem::file_size(dir / "long.wav")));
  std::printf("wall %.2f s for %ld s of audio; fragments written up to %.2f ms after their deadline\n", wall, seconds,
              late_max_ms);
  std::printf("RSS start %ld KiB, end %ld KiB, max %ld KiB (growth %ld KiB)\n", rss_start, rss_end, rss_max,
              rss_end - rss_start);
  std::printf("callbacks %zu, %.0f samples each on average\n", sorted.size(),
              sorted.empty() ? 0.0 : static_cast<double>(received) / sorted.size());
  std::printf("callback time [us]: mean %.2f, p50 %.2f, p99 %.2f, p99.9 %.2f, max %.2f\n",
              sorted.empty() ? 0.0 : sum / sorted.size() / 1000.0, pct(0.5), pct(0.99), pct(0.999), pct(1.0));
  // With 320 samples per callback, each one covers 20,000 us of audio, so a mean callback time of
  // 10 us is shown as 0.05 %.
  std::printf("audio time per callback at 16 kHz: %.0f us, so the callback uses %.4f %% of it on average\n",
              sorted.empty() ? 0.0 : 1e6 * received / sorted.size() / kRate,
              sorted.empty() ? 0.0 : 100.0 * (sum / sorted.size() / 1000.0) / (1e6 * received / sorted.size() / kRate));
  // The overload with an error code does not throw, so a failed clean-up leaves the result of the
  // run unchanged.
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
  // The exit status reflects completeness only: it is 0 when every sample sent was written,
  // whatever the memory and timing figures say.
  return writer.writer.samples_written() == sent ? 0 : 1;
}
