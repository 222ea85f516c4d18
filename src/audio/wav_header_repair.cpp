/*
 * Makes the header of an interrupted WAV recording agree with the file's real length.
 * repair_wav_header() reads the head of the file, lets WavReader::parse() find the format and the
 * start of the samples, then derives the sizes from fstat instead of the header. It cuts a partial
 * frame first, rewrites the size fields if either differs, and flushes if anything changed. A file
 * that already agrees is not written to.
 */
#include "audio/wav_header_repair.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <vector>

#include <fmt/format.h>

#include "audio/wav_reader.h"
#include "platform/system/unique_fd.h"

namespace voxquill_lib::audio {
namespace {

// The header of every file this program writes is 44 bytes; other writers put a few chunks
// (LIST, fact) in front of the data, which a few KiB always cover.
constexpr std::size_t kHeadBytes = 64 * 1024;
constexpr std::uint32_t kPlaceholder = 0xFFFFFFFF;

// The error number is a parameter so that errno is read at the call, before the formatting can
// change it.
std::string failure(const char* what, const std::filesystem::path& path, int error) {
  return fmt::format("{} {}: {}", what, path.string(), std::strerror(error));
}

std::uint32_t u32_at(const std::uint8_t* at) {
  return static_cast<std::uint32_t>(at[0]) | (static_cast<std::uint32_t>(at[1]) << 8) |
         (static_cast<std::uint32_t>(at[2]) << 16) | (static_cast<std::uint32_t>(at[3]) << 24);
}

bool write_u32_at(int fd, std::uint32_t value, off_t at) {
  std::array<std::uint8_t, 4> bytes = {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
                                       static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
  return ::pwrite(fd, bytes.data(), bytes.size(), at) == static_cast<ssize_t>(bytes.size());
}

}  // namespace

std::expected<WavRepair, std::string> repair_wav_header(const std::filesystem::path& path) {
  platform::system::UniqueFd fd(::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW));
  if (!fd) return std::unexpected(failure("Cannot open", path, errno));
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return std::unexpected(failure("Cannot inspect", path, errno));
  if (!S_ISREG(info.st_mode)) return std::unexpected(fmt::format("Not a regular file: {}", path.string()));

  std::vector<std::uint8_t> head(std::min<std::size_t>(kHeadBytes, static_cast<std::size_t>(info.st_size)));
  ssize_t got = ::pread(fd.get(), head.data(), head.size(), 0);
  if (got < 0) return std::unexpected(failure("Cannot read", path, errno));
  head.resize(static_cast<std::size_t>(got));

  auto wav = WavReader::parse(head);
  if (!wav)
    return std::unexpected(fmt::format("Not a WAV file that can be repaired: {}: {}", path.string(), wav.error()));
  // data() is a view into head, so the pointer difference is the samples' offset in the file; head
  // must not be resized after parse().
  const std::uint64_t data_offset = static_cast<std::uint64_t>(wav->data().data() - head.data());
  // parse() refuses zero channels and zero bits, so the division below has a nonzero divisor.
  const std::uint64_t block_align = wav->spec().channels * wav->bytes_per_sample();
  const std::uint64_t on_disk = static_cast<std::uint64_t>(info.st_size) - data_offset;

  WavRepair repair;
  repair.sample_rate = wav->spec().sample_rate;
  repair.channels = wav->spec().channels;
  // With a 44-byte header, 16-bit mono and 1001 bytes after it, this gives 500 frames and
  // data_bytes 1000; the file is cut to 1044 bytes, the data field becomes 1000 and the RIFF field
  // 1036.
  repair.frames = on_disk / block_align;
  const std::uint64_t data_bytes = repair.frames * block_align;

  // A partial frame is what a write cut short leaves; no reader can use it.
  if (data_bytes != on_disk) {
    if (::ftruncate(fd.get(), static_cast<off_t>(data_offset + data_bytes)) != 0)
      return std::unexpected(failure("Cannot shorten", path, errno));
    repair.changed = true;
  }
  const std::uint64_t riff_bytes = data_offset - 8 + data_bytes;
  const std::uint32_t data_field = data_bytes > kPlaceholder ? kPlaceholder : static_cast<std::uint32_t>(data_bytes);
  const std::uint32_t riff_field = riff_bytes > kPlaceholder ? kPlaceholder : static_cast<std::uint32_t>(riff_bytes);
  // A chunk's size field is the 4 bytes right before its body. parse() has already read it from
  // head, so the comparison below stays in bounds.
  const off_t data_size_at = static_cast<off_t>(data_offset - 4);
  if (u32_at(head.data() + data_size_at) != data_field || u32_at(head.data() + 4) != riff_field) {
    // The data size first: a crash between the two writes leaves a file readers take as it is.
    if (!write_u32_at(fd.get(), data_field, data_size_at) || !write_u32_at(fd.get(), riff_field, 4))
      return std::unexpected(failure("Cannot write the header of", path, errno));
    repair.changed = true;
  }
  if (repair.changed && ::fsync(fd.get()) != 0) return std::unexpected(failure("Cannot flush", path, errno));
  return repair;
}

}  // namespace voxquill_lib::audio
