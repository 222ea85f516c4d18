/*
 * Passes audio through two temporary files: the input bytes are written to one, ffmpeg runs to its
 * end and fills the other, and that one is read back whole into memory. Each failing step returns
 * at once with its own message prefix, and a missing ffmpeg gets its own error kind so that
 * callers can tell it from unusable audio. Both file objects live until the function returns,
 * which keeps their paths valid during the run and the read.
 */
#include "audio/ffmpeg_converter.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "audio/ffmpeg_banner.h"
#include "audio/temp_file.h"
#include "platform/system/unique_fd.h"
#include "process/child_runner.h"
#include "text/utf8_text.h"

namespace voxquill_lib::audio {
namespace {

std::string errno_text(int err) {
  return std::strerror(err);
}

std::expected<std::vector<std::uint8_t>, std::string> read_file(const std::filesystem::path& path) {
  platform::system::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return std::unexpected(errno_text(errno));
  std::vector<std::uint8_t> bytes;
  std::size_t size = 0;
  for (;;) {
    // Keeps at least 65536 bytes free before each read: the buffer starts at 65536 and grows to
    // 131072 once anything has been read, doubling so that a long file needs few reallocations.
    if (bytes.size() - size < 65536) bytes.resize(std::max<std::size_t>(bytes.size() * 2, size + 65536));
    ssize_t n = ::read(fd.get(), bytes.data() + size, bytes.size() - size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno_text(errno));
    }
    if (n == 0) break;
    size += static_cast<std::size_t>(n);
  }
  // Cuts off the zero-filled spare room after the last byte read, which would otherwise pass for
  // file content.
  bytes.resize(size);
  return bytes;
}

}  // namespace

std::expected<std::vector<std::uint8_t>, DecodeError> convert_with_ffmpeg(std::span<const std::uint8_t> audio) {
  auto input = TempFile::create(".audio");
  if (!input) return std::unexpected(DecodeError::audio_read("Failed to create temp file: " + input.error()));
  if (auto w = input->write_all(audio); !w) {
    return std::unexpected(DecodeError::audio_read("Failed to write audio data: " + w.error()));
  }
  auto output = TempFile::create(".wav");
  if (!output) {
    return std::unexpected(DecodeError::audio_read("Failed to create output file: " + output.error()));
  }

  // Paths go to ffmpeg as the bytes they are; no shell ever sees them. Only its stderr is kept:
  // it explains a failed conversion.
  process::RunOptions options;
  options.stdout_cap = 0;
  // The output file already exists when ffmpeg starts, so -y is needed to overwrite it without a
  // prompt.
  auto run = process::run_process(
      "ffmpeg",
      {"-i", input->path().string(), "-ar", "16000", "-ac", "1", "-c:a", "pcm_s16le", "-y", output->path().string()},
      options);
  if (!run && run.error().os_error == ENOENT)
    return std::unexpected(DecodeError::ffmpeg_not_found(kFfmpegNotInstalled));
  if (!run) {
    const auto& error = run.error();
    return std::unexpected(DecodeError::audio_read("Failed to run ffmpeg: " +
                                                   (error.os_error != 0 ? errno_text(error.os_error) : error.text)));
  }
  if (run->exit_code != 0) {
    return std::unexpected(DecodeError::audio_read("FFmpeg conversion failed: " +
                                                   without_ffmpeg_banner(text::decode_utf8_lossy(run->stderr_bytes))));
  }

  auto bytes = read_file(output->path());
  if (!bytes) return std::unexpected(DecodeError::audio_read("Failed to read converted audio: " + bytes.error()));
  return std::move(*bytes);
}

}  // namespace voxquill_lib::audio
