#include "audio/ffmpeg_converter.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <algorithm>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include "audio/temp_file.h"
#include "command/utf8_text.h"

extern char** environ;

namespace voxquill_lib::transcription {
namespace {

std::string errno_text(int err) { return std::strerror(err); }

class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  Fd& operator=(Fd&& o) noexcept {
    if (this != &o) {
      reset();
      fd_ = std::exchange(o.fd_, -1);
    }
    return *this;
  }
  ~Fd() { reset(); }
  int get() const { return fd_; }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

struct Pipe {
  Fd read, write;
};

std::expected<Pipe, std::string> make_pipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(errno_text(errno));
  return Pipe{Fd(fds[0]), Fd(fds[1])};
}

struct SpawnActions {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  SpawnActions() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
  }
  ~SpawnActions() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
};

struct ProcessResult {
  int status = 0;
  std::string stderr_text;
};

// Reads both pipes until the child closes them, so a child that fills one never stalls on it.
void drain(Fd& out, Fd& err, std::string& err_text) {
  std::array<char, 65536> buf;
  pollfd fds[2] = {{out.get(), POLLIN, 0}, {err.get(), POLLIN, 0}};
  int open = 2;
  while (open > 0) {
    int r = ::poll(fds, 2, -1);
    if (r < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int k = 0; k < 2; ++k) {
      if (fds[k].fd < 0 || !(fds[k].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t n = ::read(fds[k].fd, buf.data(), buf.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        fds[k].fd = -1;
        --open;
        continue;
      }
      if (k == 1) err_text.append(buf.data(), static_cast<std::size_t>(n));
    }
  }
}

std::expected<std::vector<std::uint8_t>, std::string> read_file(const std::filesystem::path& path) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return std::unexpected(errno_text(errno));
  std::vector<std::uint8_t> bytes;
  std::size_t size = 0;
  for (;;) {
    if (bytes.size() - size < 65536) bytes.resize(std::max<std::size_t>(bytes.size() * 2, size + 65536));
    ssize_t n = ::read(fd.get(), bytes.data() + size, bytes.size() - size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno_text(errno));
    }
    if (n == 0) break;
    size += static_cast<std::size_t>(n);
  }
  bytes.resize(size);
  return bytes;
}

}  // namespace

std::expected<std::vector<std::uint8_t>, TranscriptionError> convert_with_ffmpeg(
    std::span<const std::uint8_t> audio) {
  auto input = TempFile::create(".audio");
  if (!input) return std::unexpected(TranscriptionError::audio_read("Failed to create temp file: " + input.error()));
  if (auto w = input->write_all(audio); !w) {
    return std::unexpected(TranscriptionError::audio_read("Failed to write audio data: " + w.error()));
  }
  auto output = TempFile::create(".wav");
  if (!output) {
    return std::unexpected(TranscriptionError::audio_read("Failed to create output file: " + output.error()));
  }

  auto out_pipe = make_pipe();
  auto err_pipe = out_pipe ? make_pipe() : std::expected<Pipe, std::string>(std::unexpected(out_pipe.error()));
  if (!out_pipe || !err_pipe) {
    return std::unexpected(TranscriptionError::audio_read(
        "Failed to run ffmpeg: " + (out_pipe ? err_pipe.error() : out_pipe.error())));
  }

  // Paths go to ffmpeg as the bytes they are; no shell ever sees them.
  std::string in_path = input->path().string();
  std::string out_path = output->path().string();
  std::array<const char*, 12> argv = {"ffmpeg", "-i", in_path.c_str(), "-ar", "16000", "-ac", "1",
                                      "-c:a", "pcm_s16le", "-y", out_path.c_str(), nullptr};

  SpawnActions sa;
  posix_spawn_file_actions_addopen(&sa.actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&sa.actions, out_pipe->write.get(), 1);
  posix_spawn_file_actions_adddup2(&sa.actions, err_pipe->write.get(), 2);
  // The child starts with default signal handling whatever this process ignores or blocks.
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGTERM);
  posix_spawnattr_setsigmask(&sa.attr, &none);
  posix_spawnattr_setsigdefault(&sa.attr, &defaults);
  posix_spawnattr_setflags(&sa.attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  pid_t pid = -1;
  int rc = ::posix_spawnp(&pid, "ffmpeg", &sa.actions, &sa.attr, const_cast<char* const*>(argv.data()), environ);
  out_pipe->write.reset();
  err_pipe->write.reset();
  if (rc == ENOENT) return std::unexpected(TranscriptionError::ffmpeg_not_found(kFfmpegNotInstalled));
  if (rc != 0) return std::unexpected(TranscriptionError::audio_read("Failed to run ffmpeg: " + errno_text(rc)));

  std::string err_text;
  drain(out_pipe->read, err_pipe->read, err_text);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      return std::unexpected(TranscriptionError::audio_read("Failed to run ffmpeg: " + errno_text(errno)));
    }
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return std::unexpected(TranscriptionError::audio_read("FFmpeg conversion failed: " + command::decode_utf8_lossy(err_text)));
  }

  auto bytes = read_file(output->path());
  if (!bytes) return std::unexpected(TranscriptionError::audio_read("Failed to read converted audio: " + bytes.error()));
  return std::move(*bytes);
}

}  // namespace voxquill_lib::transcription
