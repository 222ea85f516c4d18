#pragma once
// The private PulseAudio daemon of the test run (tests/services/30-pulse.sh): its address, its
// FIFO-fed source and its sine source, from the environment. A capture test without the daemon
// fails; it never passes silently.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace pulse_test {

inline std::string env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

#define REQUIRE_PULSE()                                                                                   \
  do {                                                                                                    \
    if (pulse_test::env("VOXQUILL_TEST_PULSE_SERVER").empty() || pulse_test::env("PULSE_SERVER").empty()) \
      FAIL() << "no private PulseAudio daemon: run the tests through scripts/run-tests.sh";               \
  } while (0)

// s16le mono 16 kHz samples into the pipe source, exactly as given.
inline bool feed_fifo(const std::vector<std::int16_t>& samples) {
  const int fd = ::open(env("VOXQUILL_TEST_PULSE_FIFO").c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const auto* bytes = reinterpret_cast<const char*>(samples.data());
  std::size_t left = samples.size() * 2;
  while (left > 0) {
    const ssize_t n = ::write(fd, bytes, left);
    if (n <= 0) break;
    bytes += n;
    left -= static_cast<std::size_t>(n);
  }
  ::close(fd);
  return left == 0;
}

// As feed_fifo, without waiting for a reader: fails when nothing holds the FIFO open for reading
// or the pipe is full.
inline bool feed_fifo_nonblocking(const std::vector<std::int16_t>& samples) {
  const int fd = ::open(env("VOXQUILL_TEST_PULSE_FIFO").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  const auto size = static_cast<ssize_t>(samples.size() * 2);
  const bool written = ::write(fd, samples.data(), static_cast<std::size_t>(size)) == size;
  ::close(fd);
  return written;
}

// A recognisable signal: no run of equal samples, every value different from its neighbours.
inline std::vector<std::int16_t> pattern(std::size_t n, int seed = 1) {
  std::vector<std::int16_t> out(n);
  std::uint32_t x = 2463534242u + static_cast<std::uint32_t>(seed);
  for (auto& s : out) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    s = static_cast<std::int16_t>(x & 0xFFFF);
  }
  return out;
}

// Runs a command line through the shell with output captured; answers the exit status.
inline int run(const std::string& command, std::string* output = nullptr) {
  std::string out;
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return -1;
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  const int status = ::pclose(pipe);
  if (output) *output = out;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A source of its own for tests that unload it; unloaded by the destructor if still there.
class ExtraSineSource {
 public:
  explicit ExtraSineSource(const std::string& name) : name_(name) {
    std::string out;
    if (run("timeout 10 pactl load-module module-sine-source source_name=" + name +
                " rate=16000 frequency=300 source_properties=device.description=" + name,
            &out) == 0)
      module_ = out.substr(0, out.find_first_of("\r\n"));
  }
  ~ExtraSineSource() { unload(); }
  bool loaded() const { return !module_.empty(); }
  bool unload() {
    if (module_.empty()) return false;
    const bool ok = run("timeout 10 pactl unload-module " + module_) == 0;
    module_.clear();
    return ok;
  }

 private:
  std::string name_;
  std::string module_;
};

// A null output's monitor remapped as a microphone of its own format, fed without pause by a
// player of silence at a small latency (as live playback is): a timer-driven source that hands
// its audio over steadily. Everything is removed by the destructor.
class RemappedMonitor {
 public:
  RemappedMonitor(const std::string& name, const std::string& format, int rate, int channels) {
    std::string out;
    if (run("timeout 10 pactl load-module module-remap-source master=null.monitor source_name=" + name +
                " format=" + format + " rate=" + std::to_string(rate) + " channels=" + std::to_string(channels) +
                " source_properties=device.description=" + name,
            &out) == 0)
      module_ = out.substr(0, out.find_first_of("\r\n"));
    const std::string spec =
        "--format=" + format + " --rate=" + std::to_string(rate) + " --channels=" + std::to_string(channels);
    player_ = ::fork();
    if (player_ == 0) {
      ::execl("/bin/sh", "sh", "-c",
              ("exec pacat --playback -d null --raw --latency-msec=20 " + spec + " </dev/zero").c_str(),
              static_cast<char*>(nullptr));
      ::_exit(127);
    }
  }
  ~RemappedMonitor() {
    if (player_ > 0) {
      ::kill(player_, SIGTERM);
      ::waitpid(player_, nullptr, 0);
    }
    if (!module_.empty()) run("timeout 10 pactl unload-module " + module_);
  }
  bool loaded() const { return !module_.empty() && player_ > 0; }

 private:
  std::string module_;
  pid_t player_ = -1;
};

}  // namespace pulse_test
